/*
 * Simulates the laboratory database in an SQLite file. A Laboratory holds its sensors and two
 * Drift counts, all driven by one seeded QRandomGenerator, so the same seed and the same calls
 * repeat a run. Callers run createSchema, then seedIfEmpty, then step repeatedly. Each step writes
 * the readings, then the pool views, then the pending lots, each in its own transaction. The
 * in-memory state behind each write, such as the last two eligibilities per sensor and the drift
 * values, also fills the StepReport, and each table is trimmed so it does not grow without end.
 */
#include "laboratory.h"

#include <QFile>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <optional>

namespace hvi::demo {

namespace {

// Whole seconds only: this text is stored in D_TIME and D_CREATED, and readers compare D_TIME with
// text in the same form.
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// Background processes of the instance; they never come and go.
constexpr int kBackgroundProcesses = 18;

// Readings kept per sensor: enough for any N the operator may try, small
// enough that the monitor's ranking statements stay fast over days.
constexpr int kKeptReadingsPerSensor = 500;
// Checked lots (N_ISCHECKED = 0) kept by writePending; only the newest by N_ID survive.
constexpr int kKeptCheckedLots = 500;

// The chance per step that a count starts surging past its limit, that a
// sensor starts a run of bad readings, and that a single reading is off.
constexpr double kSurgeChance = 0.012;
constexpr double kDisturbanceChance = 0.006;
constexpr double kOutlierChance = 0.04;

// An invalid QSqlError means success, so callers test isValid() rather than a separate flag.
QSqlError run(QSqlDatabase &db, const QString &sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql))
        return q.lastError();
    return {};
}

// Yields the first column of the first row. error must not be null; it is set whenever nullopt
// comes back, including when the statement ran but returned no row.
std::optional<qint64> scalar(QSqlDatabase &db, const QString &sql, QSqlError *error)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(sql) || !q.next()) {
        *error = q.lastError();
        return std::nullopt;
    }
    return q.value(0).toLongLong();
}

// Commits when the body succeeded, rolls back otherwise.
template <typename Body>
QSqlError inTransaction(QSqlDatabase &db, Body body)
{
    // If the transaction cannot begin, body never runs. The body reports failure through a valid
    // QSqlError, which triggers the rollback.
    if (!db.transaction())
        return db.lastError();
    QSqlError error = body();
    if (error.isValid()) {
        db.rollback();
        return error;
    }
    if (!db.commit())
        return db.lastError();
    return {};
}

} // namespace

QList<qint64> watchedSensorIds()
{
    return {65910101, 65910102, 65910103, 65910104, 65910105, 65910106};
}

QList<qint64> otherSensorIds()
{
    return {65910201, 65910202, 65910203, 65910204};
}

// 225 against 200 ± 20 gives diff 25 and excess 5, so stdDif is 0.5; 175 gives -0.5. A value of
// exactly 220 is still within tolerance, with stdDif 0.
Judgement judge(int valueTenths, int standardTenths, int toleranceTenths)
{
    const int diff = valueTenths - standardTenths;
    if (std::abs(diff) <= toleranceTenths)
        return {true, 0.0};
    const int excess = diff > 0 ? diff - toleranceTenths : diff + toleranceTenths;
    return {false, excess / 10.0};
}

QString schemaText()
{
    QFile file(QStringLiteral(":/demo/schema.sql"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// Every "--" starts a comment up to the line end and every ';' ends a statement, wherever they
// stand in the text. Empty pieces, such as the one after the final ';', are dropped.
QStringList splitStatements(const QString &script)
{
    QString text = script;
    text.remove(QRegularExpression(QStringLiteral("--[^\n]*")));
    QStringList statements;
    for (const QString &part : text.split(QLatin1Char(';'))) {
        const QString statement = part.trimmed();
        if (!statement.isEmpty())
            statements << statement;
    }
    return statements;
}

QString StepReport::statusLine() const
{
    QString line = time.toString(kTimeFormat);
    // The limit marks appear at or above the limit, the same threshold at which advance counts
    // surge steps.
    line += QStringLiteral("  processes %1%2").arg(processes).arg(processes >= kProcessLimit ? QStringLiteral(" (>= limit)") : QString());
    line += QStringLiteral("  sessions %1").arg(sessions);
    line += QStringLiteral("  pending %1%2").arg(pending).arg(pending >= kPendingLimit ? QStringLiteral(" (>= limit)") : QString());
    line += QStringLiteral("  readings +%1, %2 out of tolerance").arg(readings).arg(outOfTolerance);
    if (!alarming.isEmpty()) {
        QStringList ids;
        for (qint64 id : alarming)
            ids << QString::number(id);
        line += QStringLiteral("  sensor alarm: ") + ids.join(QLatin1Char(','));
    }
    return line;
}

Laboratory::Laboratory(QSqlDatabase db, quint32 seed)
    : m_db(std::move(db))
    , m_random(seed)
{
    // bounded's upper bound is exclusive, so the temperature bias lies in -6..6 tenths and the
    // moisture bias in -12..12. Both come from the seed, so the same seed gives the same rooms.
    for (qint64 id : watchedSensorIds() + otherSensorIds()) {
        Sensor s;
        s.id = id;
        s.watched = watchedSensorIds().contains(id);
        // Each room runs a little warm or cold, damp or dry.
        s.temperatureBias = m_random.bounded(-6, 7);
        s.moistureBias = m_random.bounded(-12, 13);
        m_sensors << s;
    }
    // Drift is filled in field order: value, target, low, high, limit, maxStep. Processes
    // therefore start still at 180 in a band of 165..195 with steps of up to 5, and pending lots
    // start at 20 in 12..26 with steps of up to 2.
    m_processes = {180, 180, 165, 195, kProcessLimit, 5, 0};
    m_pending = {20, 20, 12, 26, kPendingLimit, 2, 0};
}

QSqlError Laboratory::createSchema()
{
    // WAL lets the monitor read while the laboratory writes.
    if (QSqlError e = run(m_db, QStringLiteral("PRAGMA journal_mode=WAL")); e.isValid())
        return e;
    if (QSqlError e = run(m_db, QStringLiteral("PRAGMA synchronous=NORMAL")); e.isValid())
        return e;
    const QString schema = schemaText();
    // An empty text means the resource could not be opened or holds nothing.
    if (schema.isEmpty())
        return QSqlError(QStringLiteral("the embedded schema is missing"), {}, QSqlError::UnknownError);
    // One transaction for the whole schema, so a failing statement leaves none of it behind.
    return inTransaction(m_db, [&] {
        for (const QString &statement : splitStatements(schema)) {
            if (QSqlError e = run(m_db, statement); e.isValid())
                return e;
        }
        return QSqlError();
    });
}

QSqlError Laboratory::seedIfEmpty(const QDateTime &now, int historyReadings, int historySpacingSecs)
{
    QSqlError error;
    // A single reading in the table is enough to count the database as seeded.
    const auto readings = scalar(m_db, QStringLiteral("select count(*) from B_CTN_TEMPERATUREMOISTURE"), &error);
    if (!readings)
        return error;

    if (*readings > 0) {
        // A database seeded before: carry on from what it holds.
        const auto processes = scalar(m_db, QStringLiteral("select count(*) from \"v$process\""), &error);
        const auto sessions = scalar(m_db, QStringLiteral("select count(*) from \"v$session\""), &error);
        const auto pending = scalar(m_db, QStringLiteral("select count(*) from b_ctn_autolot where N_ISCHECKED=1"), &error);
        if (!processes || !sessions || !pending)
            return error;
        // Value and target are both set, so the drift starts at rest on the stored count. The
        // session surplus is clamped to the same 14..26 range that writePool keeps.
        m_processes.value = m_processes.target = int(*processes);
        m_pending.value = m_pending.target = int(*pending);
        m_sessionSurplus = std::clamp(int(*sessions - *processes), 14, 26);
        for (Sensor &s : m_sensors) {
            QSqlQuery q(m_db);
            q.setForwardOnly(true);
            if (!q.exec(QStringLiteral("select N_TEMPERATUREELIGIBLE, N_MOISTUREELIGIBLE from B_CTN_TEMPERATUREMOISTURE "
                                       "where N_SENSORID = %1 order by N_ID desc limit 2").arg(s.id)))
                return q.lastError();
            // Rows come newest first, so index 0 is the latest reading, matching how writeReadings
            // shifts the pair. A sensor with fewer than two rows keeps its default of true.
            for (int i = 0; i < 2 && q.next(); ++i) {
                s.lastTemperatureOk[i] = q.value(0).toInt() == 1;
                s.lastMoistureOk[i] = q.value(1).toInt() == 1;
            }
        }
        return {};
    }

    // The whole fresh seed is one transaction: parameters, pool rows, lots and readings appear
    // together or not at all.
    return inTransaction(m_db, [&] {
        const QStringList parameters = {
            QStringLiteral("('processes', '300')"),     QStringLiteral("('sessions', '472')"),
            QStringLiteral("('open_cursors', '300')"),  QStringLiteral("('db_name', 'HVIDB')"),
            QStringLiteral("('compatible', '11.2.0.4.0')"),
        };
        if (QSqlError e = run(m_db, QStringLiteral("insert or replace into \"v$parameter\" (name, value) values ")
                                        + parameters.join(QLatin1Char(',')));
            e.isValid())
            return e;
        if (QSqlError e = writePool(); e.isValid())
            return e;

        // A few days of lots already checked, then today's pending ones.
        QSqlQuery lot(m_db);
        lot.prepare(QStringLiteral("insert into b_ctn_autolot (C_LOTNO, D_CREATED, N_ISCHECKED) values (?, ?, ?)"));
        // With 20 pending this makes 320 lots, created 600 s apart and ending 600 s before now.
        // The first 300 get 0 (checked); the rest get 1, the value the pending count is taken
        // from.
        const int checked = 300;
        for (int i = 0; i < checked + m_pending.value; ++i) {
            const QDateTime created = now.addSecs(-qint64(checked + m_pending.value - i) * 600);
            lot.addBindValue(QStringLiteral("HVI%1-%2").arg(created.toString(QStringLiteral("yyMMdd"))).arg(i + 1, 4, 10, QLatin1Char('0')));
            lot.addBindValue(created.toString(kTimeFormat));
            lot.addBindValue(i < checked ? 0 : 1);
            if (!lot.exec())
                return lot.lastError();
        }

        // Let the history run out calm, so a fresh start does not open with an alarm.
        for (int i = historyReadings - 1; i >= 0; --i) {
            const QDateTime at = now.addSecs(-qint64(i) * historySpacingSecs);
            if (QSqlError e = writeReadings(at, i >= 2, nullptr); e.isValid())
                return e;
        }
        return QSqlError();
    });
}

QSqlError Laboratory::step(const QDateTime &now, StepReport *report)
{
    StepReport r;
    r.time = now;
    // The three transactions commit one by one. If a later one fails, the earlier ones stay
    // committed and report is left untouched.
    if (QSqlError e = inTransaction(m_db, [&] { return writeReadings(now, true, &r); }); e.isValid())
        return e;
    // Each count drifts before its table is written, so the rows follow the new value in the same
    // step.
    advance(m_processes);
    if (QSqlError e = inTransaction(m_db, [&] { return writePool(); }); e.isValid())
        return e;
    advance(m_pending);
    if (QSqlError e = inTransaction(m_db, [&] { return writePending(now); }); e.isValid())
        return e;

    r.processes = m_processes.value;
    r.sessions = m_processes.value + m_sessionSurplus;
    r.pending = m_pending.value;
    for (const Sensor &s : m_sensors) {
        // A quantity is bad only when both of the latest two readings were out of tolerance, so a
        // single outlier never alarms.
        const bool temperatureBad = !s.lastTemperatureOk[0] && !s.lastTemperatureOk[1];
        const bool moistureBad = !s.lastMoistureOk[0] && !s.lastMoistureOk[1];
        if (s.watched && (temperatureBad || moistureBad))
            r.alarming << s.id;
    }
    if (report)
        *report = r;
    return {};
}

// Every sensor with this id is set, and an unknown id changes nothing. The disturbance runs in
// writeReadings even when excursions are off, always upward in temperature.
void Laboratory::disturb(qint64 sensorId, int readings)
{
    for (Sensor &s : m_sensors) {
        if (s.id == sensorId) {
            s.disturbedReadings = readings;
            s.disturbsTemperature = true;
            s.disturbSign = 1;
        }
    }
}

// Each uniform term on (-1, 1) has variance 1/3, so the sum of three has standard deviation 1. Its
// range is ±3 × spread, e.g. ±15 tenths for spread 5.
int Laboratory::gaussianTenths(int spread)
{
    // The sum of three uniform values: bell-shaped, with standard deviation spread.
    double sum = 0;
    for (int i = 0; i < 3; ++i)
        sum += m_random.generateDouble() * 2.0 - 1.0;
    return int(std::lround(sum * spread));
}

QSqlError Laboratory::writeReadings(const QDateTime &time, bool allowExcursions, StepReport *report)
{
    QSqlQuery insert(m_db);
    insert.prepare(QStringLiteral(
        "insert into B_CTN_TEMPERATUREMOISTURE (D_TIME, N_TEMPERATURE, N_TEMPERATUREELIGIBLE, N_TEMPERATURESTDDIF, "
        "N_MOISTURE, N_MOISTUREELIGIBLE, N_MOISTURESTDDIF, N_SENSORID) values (?, ?, ?, ?, ?, ?, ?, ?)"));
    const QString timeText = time.toString(kTimeFormat);

    for (Sensor &s : m_sensors) {
        // Ordinary readings are clamped strictly inside the tolerance (181..219 tenths, 621..679
        // for humidity), so only the excursions below can be out of tolerance.
        int temperature = std::clamp(kTemperatureStandard + s.temperatureBias + gaussianTenths(5),
                                     kTemperatureStandard - kTemperatureTolerance + 1,
                                     kTemperatureStandard + kTemperatureTolerance - 1);
        int moisture = std::clamp(kMoistureStandard + s.moistureBias + gaussianTenths(8),
                                  kMoistureStandard - kMoistureTolerance + 1,
                                  kMoistureStandard + kMoistureTolerance - 1);

        // A new disturbance cannot start while one is running, and it lasts 2..5 readings (the
        // upper bound is exclusive).
        if (allowExcursions && s.disturbedReadings == 0 && m_random.generateDouble() < kDisturbanceChance) {
            // A door left open or a humidifier failing: several bad readings in a row.
            s.disturbedReadings = m_random.bounded(2, 6);
            s.disturbsTemperature = m_random.bounded(2) == 0;
            s.disturbSign = m_random.bounded(2) == 0 ? -1 : 1;
        }
        if (s.disturbedReadings > 0) {
            --s.disturbedReadings;
            if (s.disturbsTemperature)
                temperature = kTemperatureStandard + s.disturbSign * (kTemperatureTolerance + m_random.bounded(1, 21));
            else
                moisture = kMoistureStandard + s.disturbSign * (kMoistureTolerance + m_random.bounded(1, 31));
        } else if (allowExcursions && m_random.generateDouble() < kOutlierChance) {
            // A single off reading: temperature exceeds the tolerance by 1..12 tenths, humidity by
            // 1..20.
            const int sign = m_random.bounded(2) == 0 ? -1 : 1;
            if (m_random.bounded(2) == 0)
                temperature = kTemperatureStandard + sign * (kTemperatureTolerance + m_random.bounded(1, 13));
            else
                moisture = kMoistureStandard + sign * (kMoistureTolerance + m_random.bounded(1, 21));
        }

        const Judgement t = judge(temperature, kTemperatureStandard, kTemperatureTolerance);
        const Judgement m = judge(moisture, kMoistureStandard, kMoistureTolerance);
        // Bind order follows the column list of the prepared insert; the time goes in as text.
        insert.addBindValue(timeText);
        insert.addBindValue(temperature / 10.0);
        insert.addBindValue(t.eligible ? 1 : 0);
        insert.addBindValue(t.stdDif);
        insert.addBindValue(moisture / 10.0);
        insert.addBindValue(m.eligible ? 1 : 0);
        insert.addBindValue(m.stdDif);
        insert.addBindValue(s.id);
        if (!insert.exec())
            return insert.lastError();

        // Index 0 always holds the latest judgement and index 1 the one before, which step and
        // seedIfEmpty rely on.
        s.lastTemperatureOk[1] = s.lastTemperatureOk[0];
        s.lastTemperatureOk[0] = t.eligible;
        s.lastMoistureOk[1] = s.lastMoistureOk[0];
        s.lastMoistureOk[0] = m.eligible;
        if (report) {
            ++report->readings;
            if (!t.eligible || !m.eligible)
                ++report->outOfTolerance;
        }
    }

    // Rows are kept by N_ID over the whole table, not per sensor. With 10 sensors, 5,000 readings
    // stay: rows whose N_ID is more than 5,000 below the largest are deleted.
    const qint64 kept = qint64(kKeptReadingsPerSensor) * m_sensors.size();
    return run(m_db, QStringLiteral("delete from B_CTN_TEMPERATUREMOISTURE where N_ID <= "
                                    "(select max(N_ID) from B_CTN_TEMPERATUREMOISTURE) - %1").arg(kept));
}

void Laboratory::advance(Drift &d)
{
    // A surge counts down only on steps at or above the limit. Once its steps run out, the target
    // returns into the normal band.
    if (d.surgeSteps > 0) {
        // The surge lasts a number of steps at or above the limit.
        if (d.value >= d.limit && --d.surgeSteps == 0)
            d.target = int(m_random.bounded(d.low, d.high + 1));
    } else if (m_random.generateDouble() < kSurgeChance) {
        d.surgeSteps = int(m_random.bounded(6, 20));
        // For processes this gives a target of 210..220 (limit / 20 = 10, upper bound exclusive);
        // for pending lots, 32..33.
        d.target = d.limit + int(m_random.bounded(0, d.limit / 20 + 1));
    } else if (m_random.generateDouble() < 0.15) {
        d.target = int(m_random.bounded(d.low, d.high + 1));
    }

    const int gap = d.target - d.value;
    if (gap != 0) {
        // Moves by 1..maxStep toward the target without overshooting it.
        const int move = std::min(std::abs(gap), int(m_random.bounded(1, d.maxStep + 1)));
        d.value += gap > 0 ? move : -move;
    } else if (d.surgeSteps == 0 && m_random.generateDouble() < 0.3) {
        d.value += m_random.bounded(2) == 0 ? -1 : 1;
    }
    d.value = std::max(d.value, 0);
}

QSqlError Laboratory::writePool()
{
    // The session surplus takes a ±1 random walk on one step in five, held to 14..26.
    if (m_random.generateDouble() < 0.2)
        m_sessionSurplus = std::clamp(m_sessionSurplus + (m_random.bounded(2) == 0 ? -1 : 1), 14, 26);

    static const char *const background[kBackgroundProcesses] = {
        "PMON", "PSP0", "VKTM", "GEN0", "DIAG", "DBRM", "DIA0", "MMAN", "DBW0",
        "LGWR", "CKPT", "SMON", "RECO", "MMON", "MMNL", "QMNC", "CJQ0", "SMCO"};
    // At least one process row per background name, so the first 18 names are always written.
    const int processes = std::max(m_processes.value, kBackgroundProcesses);
    const int sessions = processes + m_sessionSurplus;

    QSqlError error;
    const auto haveProcesses = scalar(m_db, QStringLiteral("select count(*) from \"v$process\""), &error);
    const auto haveSessions = scalar(m_db, QStringLiteral("select count(*) from \"v$session\""), &error);
    if (!haveProcesses || !haveSessions)
        return error;

    QSqlQuery insertProcess(m_db);
    insertProcess.prepare(QStringLiteral("insert into \"v$process\" (program) values (?)"));
    // Rows are added from the current count upward. Row n below 18 takes the n-th background name,
    // and later rows take the generic program.
    for (qint64 n = *haveProcesses; n < processes; ++n) {
        insertProcess.addBindValue(n < kBackgroundProcesses
                                       ? QStringLiteral("oracle@hvidb (%1)").arg(QLatin1String(background[n]))
                                       : QStringLiteral("oracle@hvidb (TNS V1-V3)"));
        if (!insertProcess.exec())
            return insertProcess.lastError();
    }
    if (*haveProcesses > processes) {
        // Only rows with pid above kBackgroundProcesses are chosen for deletion, at random.
        if (QSqlError e = run(m_db, QStringLiteral("delete from \"v$process\" where pid in (select pid from \"v$process\" "
                                                   "where pid > %1 order by random() limit %2)")
                                        .arg(kBackgroundProcesses)
                                        .arg(*haveProcesses - processes));
            e.isValid())
            return e;
    }

    // INSUSER is listed three times, so it is picked for three of every five sessions.
    static const char *const users[] = {"INSUSER", "INSUSER", "INSUSER", "HVI", "LIMS"};
    static const char *const programs[] = {"HVI.exe", "hvi-lab-monitor", "JDBC Thin Client", "sqlplus", "LabReport.exe"};
    QSqlQuery insertSession(m_db);
    insertSession.prepare(QStringLiteral("insert into \"v$session\" (username, program) values (?, ?)"));
    for (qint64 n = *haveSessions; n < sessions; ++n) {
        if (n < kBackgroundProcesses) {
            // Background sessions get a NULL username, bound as a null QString variant.
            insertSession.addBindValue(QVariant(QMetaType::fromType<QString>()));
            insertSession.addBindValue(QStringLiteral("oracle@hvidb (%1)").arg(QLatin1String(background[n])));
        } else {
            insertSession.addBindValue(QLatin1String(users[m_random.bounded(5)]));
            insertSession.addBindValue(QLatin1String(programs[m_random.bounded(5)]));
        }
        if (!insertSession.exec())
            return insertSession.lastError();
    }
    if (*haveSessions > sessions) {
        return run(m_db, QStringLiteral("delete from \"v$session\" where sid in (select sid from \"v$session\" "
                                        "where sid > %1 order by random() limit %2)")
                             .arg(kBackgroundProcesses)
                             .arg(*haveSessions - sessions));
    }
    return {};
}

// Brings the pending lots (N_ISCHECKED = 1) to the drift's value and trims the checked lots.
QSqlError Laboratory::writePending(const QDateTime &time)
{
    QSqlError error;
    const auto have = scalar(m_db, QStringLiteral("select count(*) from b_ctn_autolot where N_ISCHECKED=1"), &error);
    if (!have)
        return error;

    // Lots keep flowing: some arrive and some get checked even when the count stands still.
    const int flow = m_random.bounded(2);
    // flow is 0 or 1 and is added to both sides, so lots can arrive and be checked even when the
    // count stays the same. With 30 pending and a value of 28, 0 or 1 arrive and 2 or 3 are
    // checked, a net change of -2.
    const int arrive = int(std::max<qint64>(0, m_pending.value - *have)) + flow;
    const int check = int(std::max<qint64>(0, *have - m_pending.value)) + flow;

    QSqlQuery lot(m_db);
    lot.prepare(QStringLiteral("insert into b_ctn_autolot (C_LOTNO, D_CREATED, N_ISCHECKED) values (?, ?, 1)"));
    for (int i = 0; i < arrive; ++i) {
        // The lot number is computed again for each insert, since every insert raises max(N_ID).
        const auto next = scalar(m_db, QStringLiteral("select coalesce(max(N_ID), 0) + 1 from b_ctn_autolot"), &error);
        if (!next)
            return error;
        lot.addBindValue(QStringLiteral("HVI%1-%2").arg(time.toString(QStringLiteral("yyMMdd"))).arg(*next, 4, 10, QLatin1Char('0')));
        lot.addBindValue(time.toString(kTimeFormat));
        if (!lot.exec())
            return lot.lastError();
    }
    if (check > 0) {
        // The oldest pending lots (lowest N_ID) are checked first.
        if (QSqlError e = run(m_db, QStringLiteral("update b_ctn_autolot set N_ISCHECKED=0 where N_ID in (select N_ID from "
                                                   "b_ctn_autolot where N_ISCHECKED=1 order by N_ID limit %1)")
                                        .arg(check));
            e.isValid())
            return e;
    }
    // Of the checked lots, only the newest kKeptCheckedLots by N_ID remain.
    return run(m_db, QStringLiteral("delete from b_ctn_autolot where N_ISCHECKED=0 and N_ID not in (select N_ID from "
                                    "b_ctn_autolot where N_ISCHECKED=0 order by N_ID desc limit %1)")
                         .arg(kKeptCheckedLots));
}

} // namespace hvi::demo
