#pragma once
// A laboratory database file for one test: the demo schema, the pool
// parameters, and the rows the test adds. It writes through a connection of
// its own, opened only while writing, so the monitor's read-only connection
// sees every change. Shared by the data-layer and the window tests.

#include "connectionsettings.h"

#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>

#include <memory>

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
// for a NULL, e.g. "65910101:0/1 65910101:null/0 null:0/0". A value may also
// be a fraction or exponent ("0.5", "1e308") or a quoted text ("'abc'"), as
// damaged rows hold.
[[nodiscard]] QList<Reading> parseReadings(const QString &text);

// The readings "id:flags" for each of the six watched sensors.
[[nodiscard]] QString everyWatchedSensor(const QString &flags);

class LabDatabase
{
public:
    // Creates lab.db in a temporary folder of its own, removed with it.
    LabDatabase();
    // Creates the file at path.
    explicit LabDatabase(QString path);

    [[nodiscard]] const QString &path() const { return m_path; }
    // False when building the file failed (the failure was reported).
    [[nodiscard]] bool ok() const { return m_ok; }
    // Settings that point the monitor at this file.
    [[nodiscard]] ConnectionSettings settings() const;

    void add(const QList<Reading> &readings);
    void add(const Reading &reading) { add(QList<Reading>{reading}); }
    // Runs statements one after the other; fails the test on an error.
    void exec(const QStringList &statements);
    void exec(const QString &statement) { exec(QStringList{statement}); }

    // Makes each row of the readings table take about msPerRow to read, to
    // the statements as to anything else: the table becomes a view over
    // itself that hex-encodes a large blob for every row it passes on. A
    // read that streams its rows gets them one by one over the whole time;
    // one in time order gets them all at once at the end. fastReadings()
    // puts the table back.
    void slowReadings(double msPerRow);
    void fastReadings();

    // Replaces the rows that the pool and sampling statements count with n.
    void setProcesses(int n);
    void setSessions(int n);
    void setPendingChecks(int n);

private:
    void build();

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
    bool m_ok = true;
};

} // namespace hvi::test
