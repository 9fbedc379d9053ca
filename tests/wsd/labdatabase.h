#pragma once
// A laboratory database file for one test: the demo schema, and the sensor
// readings the test adds. It writes through a connection of its own, opened
// only while writing, so the monitor's read-only connection sees every change.

#include <QList>
#include <QString>
#include <QVariant>

namespace hvi::test {

// One row of B_CTN_TEMPERATUREMOISTURE; N_ID is given by the order of
// insertion (a later reading gets a higher N_ID). An invalid QVariant is NULL.
struct Reading
{
    QVariant sensor;
    QVariant time = QStringLiteral("2015-03-07 14:05:09");
    QVariant temperature = 21.5;
    QVariant temperatureEligible = 1;
    QVariant temperatureDeviation = 0;
    QVariant moisture = 65.0;
    QVariant moistureEligible = 1;
    QVariant moistureDeviation = 0;

    // Sets the value of a column given by its name in the table.
    Reading &set(const QString &column, const QVariant &value);
};

// Readings written compactly, in order of insertion, separated by blanks:
// "sensor:T/M" with the temperature and humidity eligibility flags, "null"
// for a NULL, e.g. "65910101:0/1 65910101:null/0 null:0/0".
[[nodiscard]] QList<Reading> parseReadings(const QString &text);

// The readings "id:flags" for each of the six watched sensors.
[[nodiscard]] QString everyWatchedSensor(const QString &flags);

class LabDatabase
{
public:
    // Creates the file at path with the demo schema.
    explicit LabDatabase(QString path);

    [[nodiscard]] const QString &path() const { return m_path; }

    void add(const QList<Reading> &readings);
    void add(const Reading &reading) { add(QList<Reading>{reading}); }
    // Runs statements one after the other; fails the test on an error.
    void exec(const QStringList &statements);

private:
    QString m_path;
};

} // namespace hvi::test
