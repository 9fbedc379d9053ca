/*
 * Builds the laboratory database file a test uses and writes sensor readings into it.
 * LabDatabase's constructor switches the file to WAL and creates the demo schema. Its exec and add
 * methods each open a Writer, a uniquely named SQLite connection that lives only for that one
 * batch. parseReadings turns the compact "sensor:T/M" text into Reading rows whose other columns
 * keep their defaults, Reading::set overrides one column by its table name, and add inserts the
 * rows in list order inside a single transaction. Malformed readings, unknown columns and a file
 * that will not open end the run with qFatal; SQL errors fail the current test with QFAIL.
 */
#include "labdatabase.h"

#include "laboratory.h"

#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QUuid>

namespace hvi::test {

namespace {

// Maps the literal "null" to an invalid QVariant, which binds as SQL NULL. Any other text must be
// a whole number: "65910101" gives 65910101 as a qlonglong, while "x" ends the run.
QVariant parseValue(const QString &text)
{
    if (text == QLatin1String("null"))
        return {};
    bool ok = false;
    const qlonglong n = text.toLongLong(&ok);
    if (!ok)
        qFatal("Not a number in a reading: %s", qPrintable(text));
    return n;
}

// The schema as SQLite takes it: one statement per exec.
QStringList schemaStatements()
{
    const QStringList statements = demo::splitStatements(demo::schemaText());
    if (statements.isEmpty())
        qFatal("The demo schema is missing");
    return statements;
}

// Opens a writing connection for the scope of one batch.
class Writer
{
public:
    // A fresh UUID as the connection name keeps each batch's connection apart from every other
    // connection in the process, so addDatabase never replaces one that is still in use.
    explicit Writer(const QString &path) : m_name(QUuid::createUuid().toString())
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        if (!db.open())
            qFatal("Cannot open %s: %s", qPrintable(path), qPrintable(db.lastError().text()));
    }
    // Closes the connection, then removes it. In exec and add the Writer is declared before the
    // QSqlQuery and QSqlDatabase handles, so those handles are destroyed first and no longer refer
    // to the connection when removeDatabase runs.
    ~Writer()
    {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    // Passes open=false because the constructor has already opened the connection; this only looks
    // it up by name.
    [[nodiscard]] QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }

private:
    QString m_name;
};

} // namespace

Reading &Reading::set(const QString &column, const QVariant &value)
{
    const QString c = column.toUpper();
    // Names are compared after upper-casing, so set("d_time", v) writes time. It returns the same
    // Reading so that calls can be chained.
    QVariant *field = c == QLatin1String("N_SENSORID")              ? &sensor
                      : c == QLatin1String("D_TIME")                ? &time
                      : c == QLatin1String("N_TEMPERATURE")         ? &temperature
                      : c == QLatin1String("N_TEMPERATUREELIGIBLE") ? &temperatureEligible
                      : c == QLatin1String("N_TEMPERATURESTDDIF")   ? &temperatureDeviation
                      : c == QLatin1String("N_MOISTURE")            ? &moisture
                      : c == QLatin1String("N_MOISTUREELIGIBLE")    ? &moistureEligible
                      : c == QLatin1String("N_MOISTURESTDDIF")      ? &moistureDeviation
                                                                    : nullptr;
    if (!field)
        qFatal("No such column: %s", qPrintable(column));
    *field = value;
    return *this;
}

QList<Reading> parseReadings(const QString &text)
{
    // A token has three word groups: the sensor before the colon and the two flags on either side
    // of the slash. A '-' or '.' does not match \w, so a negative or decimal flag is rejected
    // here, before parseValue sees it.
    static const QRegularExpression item(QStringLiteral(R"(^(\w+):(\w+)/(\w+)$)"));
    QList<Reading> readings;
    // SkipEmptyParts lets several blanks separate two readings; an empty or all-blank text gives
    // an empty list.
    for (const QString &token : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = item.match(token);
        if (!m.hasMatch())
            qFatal("Not a reading: %s", qPrintable(token));
        // Only the sensor and the two eligibility flags come from the text. Time, measured values
        // and deviations keep the struct's defaults.
        Reading r;
        r.sensor = parseValue(m.captured(1));
        r.temperatureEligible = parseValue(m.captured(2));
        r.moistureEligible = parseValue(m.captured(3));
        readings.append(r);
    }
    return readings;
}

QString everyWatchedSensor(const QString &flags)
{
    QStringList items;
    // Six consecutive ids share the same flags. For example, flags "0/1" gives "65910101:0/1
    // 65910102:0/1 … 65910106:0/1", ready for parseReadings.
    for (int id = 65910101; id <= 65910106; ++id)
        items.append(QStringLiteral("%1:%2").arg(id).arg(flags));
    return items.join(QLatin1Char(' '));
}

LabDatabase::LabDatabase(QString path) : m_path(std::move(path))
{
    // WAL: the test writes while the monitor's read-only connection may still
    // hold a result open, as the laboratory's writers do.
    exec(QStringList{QStringLiteral("PRAGMA journal_mode=WAL")} + schemaStatements());
}

void LabDatabase::exec(const QStringList &statements)
{
    // All statements share one connection and one query. QFAIL returns from exec at the first
    // failing statement, so the statements after it are not run.
    Writer writer(m_path);
    QSqlQuery q(writer.db());
    for (const QString &s : statements) {
        if (!q.exec(s))
            QFAIL(qPrintable(QStringLiteral("%1: %2").arg(s, q.lastError().text())));
    }
}

void LabDatabase::add(const QList<Reading> &readings)
{
    Writer writer(m_path);
    QSqlDatabase db = writer.db();
    // The inserts run in one transaction and are committed at the end, so a reader sees the whole
    // batch at once rather than row by row.
    db.transaction();
    QSqlQuery q(db);
    // The statement is prepared once and re-bound for each reading. Positions 0 to 7 follow this
    // column list, so the values array below must keep the same order, with sensor last.
    q.prepare(QStringLiteral(
        "INSERT INTO B_CTN_TEMPERATUREMOISTURE (D_TIME, N_TEMPERATURE, N_TEMPERATUREELIGIBLE,"
        " N_TEMPERATURESTDDIF, N_MOISTURE, N_MOISTUREELIGIBLE, N_MOISTURESTDDIF, N_SENSORID)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
    for (const Reading &r : readings) {
        const QVariant values[] = {r.time,     r.temperature,      r.temperatureEligible, r.temperatureDeviation,
                                   r.moisture, r.moistureEligible, r.moistureDeviation,   r.sensor};
        for (int i = 0; i < 8; ++i)
            q.bindValue(i, values[i]);
        if (!q.exec())
            QFAIL(qPrintable(q.lastError().text()));
    }
    db.commit();
}

} // namespace hvi::test
