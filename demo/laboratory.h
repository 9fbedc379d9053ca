#pragma once
// A simulated HVI laboratory database for demonstrations and tests.
//
// The laboratory writes, into an SQLite file, what the monitor reads from the
// real Oracle database: the pool views v$parameter, v$process and v$session,
// the automatic lots of b_ctn_autolot and the sensor readings of
// B_CTN_TEMPERATUREMOISTURE. Every step adds one reading per sensor and lets
// the process count and the pending-check count drift; now and then they
// climb past the monitor's default limits for a while, and now and then a
// sensor leaves its tolerance for a few readings in a row.

#include <QDateTime>
#include <QList>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>

namespace hvi::demo {

// The monitor's default limits, which the drifting counts cross now and then.
inline constexpr int kProcessLimit = 210;
inline constexpr int kPendingLimit = 32;

// Temperature 20 ± 2 °C and humidity 65 ± 3 %, in tenths.
inline constexpr int kTemperatureStandard = 200;
inline constexpr int kTemperatureTolerance = 20;
inline constexpr int kMoistureStandard = 650;
inline constexpr int kMoistureTolerance = 30;

// The sensors the monitor watches, then some it shows but does not watch. No
// unwatched identifier is part of the text of the watched list, which the
// monitor searches as one string.
[[nodiscard]] QList<qint64> watchedSensorIds();
[[nodiscard]] QList<qint64> otherSensorIds();

struct Judgement
{
    bool eligible = true;
    double stdDif = 0.0; // 0 within tolerance, else the signed excess beyond it
};

// Judges a value in tenths against standard ± tolerance (also in tenths).
[[nodiscard]] Judgement judge(int valueTenths, int standardTenths, int toleranceTenths);

// The schema the monitor reads, as embedded in the program.
[[nodiscard]] QString schemaText();

// The schema text cut into single statements (comments dropped).
[[nodiscard]] QStringList splitStatements(const QString &script);

struct StepReport
{
    QDateTime time;
    int processes = 0;
    int sessions = 0;
    int pending = 0;
    int readings = 0;
    int outOfTolerance = 0;
    // Watched sensors whose latest two readings are all out of tolerance for
    // temperature, or all for humidity: those the monitor alarms on.
    QList<qint64> alarming;

    [[nodiscard]] QString statusLine() const;
};

class Laboratory
{
public:
    // db must be an open QSQLITE connection; the laboratory does not own it.
    Laboratory(QSqlDatabase db, quint32 seed);

    // Creates the tables if they are missing and switches the file to WAL.
    [[nodiscard]] QSqlError createSchema();

    // Seeds an empty database with history up to now; picks up the counts of
    // a database seeded before.
    [[nodiscard]] QSqlError seedIfEmpty(const QDateTime &now, int historyReadings = 48,
                                        int historySpacingSecs = 60);

    // One step of laboratory life at time now. Each table is written in its
    // own short transaction.
    [[nodiscard]] QSqlError step(const QDateTime &now, StepReport *report);

    // Makes a sensor leave its temperature tolerance for the next readings;
    // lets tests provoke an alarm without waiting for chance.
    void disturb(qint64 sensorId, int readings);

private:
    struct Sensor
    {
        qint64 id = 0;
        bool watched = false;
        int temperatureBias = 0;
        int moistureBias = 0;
        int disturbedReadings = 0;
        bool disturbsTemperature = true;
        int disturbSign = 1;
        bool lastTemperatureOk[2] = {true, true};
        bool lastMoistureOk[2] = {true, true};
    };

    // A count that wanders in a normal band and sometimes surges past a limit.
    struct Drift
    {
        int value = 0;
        int target = 0;
        int low = 0;
        int high = 0;
        int limit = 0;
        int maxStep = 1;
        int surgeSteps = 0;
    };

    [[nodiscard]] QSqlError writeReadings(const QDateTime &time, bool allowExcursions, StepReport *report);
    [[nodiscard]] QSqlError writePool();
    [[nodiscard]] QSqlError writePending(const QDateTime &time);
    void advance(Drift &drift);
    [[nodiscard]] int gaussianTenths(int spread);

    QSqlDatabase m_db;
    QRandomGenerator m_random;
    QList<Sensor> m_sensors;
    Drift m_processes;
    Drift m_pending;
    int m_sessionSurplus = 20;
};

} // namespace hvi::demo
