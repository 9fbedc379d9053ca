#pragma once
// What the monitor exports for Prometheus: the values the window shows, the
// switches, the alarm counters and the outcome of each monitor's last tick.
// A snapshot is plain data, kept by the event recorder; formatMetrics turns
// it into Prometheus' text exposition format, with no network involved.
// Nothing from the settings file is ever part of it.

#include "monitorevent.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QString>

#include <array>
#include <optional>

namespace hvi {

struct MonitorMetrics
{
    bool on = false;
    std::optional<bool> lastTickOk; // empty until the monitor's first tick
    QDateTime lastSuccess;          // invalid until a tick succeeds; the recorder's are in UTC
    quint64 alarms = 0;             // alarms sounded since the start
    bool alarmActive = false;       // a breach episode is under way
    // Told blind, as the tray tells it: from the blindTicks-th failing tick in
    // a row (at once for a stale watched sensor) to the first good tick or
    // the switch turned off.
    bool blind = false;
};

// The latest reading of one sensor in the list; values the list shows as
// something other than a number are empty.
struct SensorMetrics
{
    QString sensor;
    QDateTime time; // the recorder's are in UTC, which formatMetrics writes without a time-zone look-up
    std::optional<double> temperature;
    std::optional<double> temperatureDeviation;
    std::optional<double> humidity;
    std::optional<double> humidityDeviation;
    // Seconds from the reading's time to the sensor tick that last looked.
    std::optional<double> ageSeconds;
    bool watched = false; // one of the sensors the alarm check watches
};

// Whether a watched sensor's newest reading was older than the stale time at
// the last tick that read the list; a watched sensor missing from the list
// counts as stale.
struct SensorStaleness
{
    QString sensor;
    bool stale = false;
};

struct MetricsSnapshot
{
    std::array<MonitorMetrics, 3> monitors{};
    // The pool's fields; empty while they show -2 or nothing.
    std::optional<qint64> maxProcesses;
    std::optional<qint64> maxSessions;
    std::optional<qint64> currentProcesses;
    std::optional<qint64> currentSessions;
    std::optional<qint64> processAlarmLimit;
    // The pending count; empty while it shows "失败" or nothing.
    std::optional<qint64> pendingChecks;
    std::optional<qint64> pendingAlarmLimit;
    // One entry per sensor of the list, in the list's order.
    QList<SensorMetrics> sensors;
    // The N of the sensor ticks; empty while its text is no number.
    std::optional<qint64> readingsPerSensor;
    // The stale time in force (0: none) and, while there is one, every
    // watched sensor's staleness.
    std::optional<qint64> staleAfterSeconds;
    QList<SensorStaleness> staleness;
    // Whether the last alarm read the loudspeakers back at full volume;
    // empty until the first alarm.
    std::optional<bool> alarmLevelRaised;
    // The program's version; no build_info sample while empty.
    QString version;

    MonitorMetrics &monitor(Monitor m) { return monitors[size_t(m)]; }
    const MonitorMetrics &monitor(Monitor m) const { return monitors[size_t(m)]; }
};

// The snapshot in the text exposition format (version 0.0.4), every name
// prefixed "hvi_lab_". A family without a sample is left out.
[[nodiscard]] QByteArray formatMetrics(const MetricsSnapshot &snapshot);

// The Content-Type of formatMetrics' text.
inline constexpr char metricsContentType[] = "text/plain; version=0.0.4; charset=utf-8";

// A snapshot shared between the window's thread, which updates it, and the
// metrics server's, which reads it.
class MetricsBoard
{
public:
    void set(const MetricsSnapshot &snapshot);
    [[nodiscard]] MetricsSnapshot snapshot() const;

private:
    mutable QMutex m_mutex;
    MetricsSnapshot m_snapshot;
};

} // namespace hvi
