#include "labdatabase.h"

#include "laboratory.h"

#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QUuid>

#include <algorithm>
#include <ctime>

namespace hvi::test {

namespace {

// "null", a whole number, any other number ("0.5", "1e308") as a double, or
// 'text' in single quotes as a text (SQLite keeps it as given).
QVariant parseValue(const QString &text)
{
    if (text == QLatin1String("null"))
        return {};
    if (text.size() >= 2 && text.startsWith(QLatin1Char('\'')) && text.endsWith(QLatin1Char('\'')))
        return text.mid(1, text.size() - 2);
    bool ok = false;
    const qlonglong n = text.toLongLong(&ok);
    if (ok)
        return n;
    const double d = text.toDouble(&ok);
    if (!ok)
        qFatal("Not a value of a reading: %s", qPrintable(text));
    return d;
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
    explicit Writer(const QString &path) : m_name(QUuid::createUuid().toString())
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        if (!db.open())
            qFatal("Cannot open %s: %s", qPrintable(path), qPrintable(db.lastError().text()));
    }
    ~Writer()
    {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    [[nodiscard]] QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }

private:
    QString m_name;
};

} // namespace

Reading &Reading::set(const QString &column, const QVariant &value)
{
    const QString c = column.toUpper();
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
    static const QRegularExpression item(QStringLiteral(R"(^([^:\s]+):([^/\s]+)/(\S+)$)"));
    QList<Reading> readings;
    for (const QString &token : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = item.match(token);
        if (!m.hasMatch())
            qFatal("Not a reading: %s", qPrintable(token));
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
    for (int id = 65910101; id <= 65910106; ++id)
        items.append(QStringLiteral("%1:%2").arg(id).arg(flags));
    return items.join(QLatin1Char(' '));
}

LabDatabase::LabDatabase() : m_dir(std::make_unique<QTemporaryDir>())
{
    m_path = m_dir->filePath(QStringLiteral("lab.db"));
    build();
}

LabDatabase::LabDatabase(QString path) : m_path(std::move(path))
{
    build();
}

void LabDatabase::build()
{
    // WAL: the test writes while the monitor's read-only connection may still
    // hold a result open, as the laboratory's writers do.
    exec(QStringList{QStringLiteral("PRAGMA journal_mode=WAL")} + schemaStatements()
         + QStringList{QStringLiteral("INSERT INTO \"v$parameter\" VALUES ('processes', '300'), ('sessions', '472')")});
}

ConnectionSettings LabDatabase::settings() const
{
    ConnectionSettings s;
    s.driver = QStringLiteral("QSQLITE");
    s.database = m_path;
    return s;
}

void LabDatabase::slowReadings(double msPerRow)
{
    // Each row hex-encodes a 64 KiB blob so many times that it costs msPerRow
    // of processor time on this machine (a loaded machine only makes the rows
    // slower still). One small blob many times over, not one large blob: the
    // cost per byte of a large one jumps with the caches and the allocator,
    // and a size found by measuring one was several times off.
    constexpr int blob = 64 << 10;
    constexpr int samples = 64;
    const auto encodings = [](qint64 times, const QString &vary) {
        return QStringLiteral("(with recursive n(k) as (select 1 union all select k + 1 from n where k < %1)"
                              " select sum(length(hex(zeroblob(%2 + (%3) %% 2)))) from n)")
            .arg(times)
            .arg(blob)
            .arg(vary)
            .replace(QLatin1String("%%"), QLatin1String("%"));
    };
    qint64 bestNs = 0;
    {
        Writer writer(m_path);
        QSqlQuery q(writer.db());
        for (int i = 0; i < 5; ++i) {
            const std::clock_t start = std::clock();
            if (!q.exec(QStringLiteral("select ") + encodings(samples, QStringLiteral("k"))) || !q.next()) {
                QTest::qFail(qPrintable(q.lastError().text()), __FILE__, __LINE__);
                m_ok = false;
                return;
            }
            const auto ns = qint64(double(std::clock() - start) * 1e9 / CLOCKS_PER_SEC) / samples;
            bestNs = i == 0 ? ns : std::min(bestNs, ns);
        }
    }
    const qint64 times = std::max<qint64>(1, qint64(msPerRow * 1e6 / double(std::max<qint64>(bestNs, 1))));
    // N_ID in the blob's size: the same blob for every row would be encoded
    // once for all of them.
    exec({QStringLiteral("alter table B_CTN_TEMPERATUREMOISTURE rename to B_CTN_READINGS_KEPT"),
          QStringLiteral("create view B_CTN_TEMPERATUREMOISTURE as select * from B_CTN_READINGS_KEPT where ")
              + encodings(times, QStringLiteral("k + N_ID")) + QStringLiteral(" > 0")});
}

void LabDatabase::fastReadings()
{
    exec({QStringLiteral("drop view B_CTN_TEMPERATUREMOISTURE"),
          QStringLiteral("alter table B_CTN_READINGS_KEPT rename to B_CTN_TEMPERATUREMOISTURE")});
}

void LabDatabase::exec(const QStringList &statements)
{
    Writer writer(m_path);
    QSqlQuery q(writer.db());
    for (const QString &s : statements) {
        if (!q.exec(s)) {
            m_ok = false;
            QFAIL(qPrintable(QStringLiteral("%1: %2").arg(s, q.lastError().text())));
        }
    }
}

namespace {
// n rows of 1..n into a counted table, through a recursive series.
QString fillStatement(const QString &table, const QString &columns, const QString &values, int n)
{
    return QStringLiteral("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < %1) "
                          "INSERT INTO %2 (%3) SELECT %4 FROM k WHERE %1 > 0")
        .arg(n)
        .arg(table, columns, values);
}
} // namespace

void LabDatabase::setProcesses(int n)
{
    exec({QStringLiteral("DELETE FROM \"v$process\""),
          fillStatement(QStringLiteral("\"v$process\""), QStringLiteral("pid, program"), QStringLiteral("i, 'oracle'"), n)});
}

void LabDatabase::setSessions(int n)
{
    exec({QStringLiteral("DELETE FROM \"v$session\""),
          fillStatement(QStringLiteral("\"v$session\""), QStringLiteral("sid, program"), QStringLiteral("i, 'oracle'"), n)});
}

void LabDatabase::setPendingChecks(int n)
{
    exec({QStringLiteral("DELETE FROM b_ctn_autolot"),
          QStringLiteral("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < %1) "
                         "INSERT INTO b_ctn_autolot SELECT i, 'LOT' || i, '2026-12-13', 1 FROM k WHERE %1 > 0")
              .arg(n),
          // Lots already checked never count.
          QStringLiteral("INSERT INTO b_ctn_autolot VALUES (100000, 'DONE', '2026-12-13', 0)")});
}

void LabDatabase::add(const QList<Reading> &readings)
{
    Writer writer(m_path);
    QSqlDatabase db = writer.db();
    db.transaction();
    QSqlQuery q(db);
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
