/*
 * Turns the handlers' reports of each tick into history events, alarm episodes and a metrics
 * snapshot. Each hook stores what it was shown in m_metrics. tickEnded() then moves the monitor
 * between answering and failing, which opens or closes its blind episode. breached(), alarm() and
 * tickDone() open, announce and close its breach episode. A new breach's start row waits in
 * m_startUntold until tellStart() runs, at the first counted alarm, the tick's end, an
 * acknowledgement or its end. Hooks that do work catch every exception, and most end with
 * publish(), which refreshes the flags, hands the snapshot to the shared board and emits
 * metricsPublished().
 */
#include "monitorrecorder.h"

#include "Un_WSDMonitor.h"
#include "errors.h"
#include "formats.h"

#include <QDateTime>
#include <QHash>

#include <algorithm>

namespace hvi {

namespace {

// The text a pool field shows for a failed read. It is compared before parsing, because it would
// otherwise parse as a real -2.
const QString failedScalar = QStringLiteral("-2");
// The whole text of a sampling count that could not be read. It is matched by equality only.
const QString failedCount = QStringLiteral("失败");

// Gives the integer, or nothing for failedScalar or any text TryStrToInt rejects. The int result
// is widened to qint64 for the metrics.
std::optional<qint64> shownInt(const QString &text)
{
    int value = 0;
    if (text == failedScalar || !TryStrToInt(text, &value))
        return std::nullopt;
    return value;
}

std::optional<double> shownNumber(const QString &text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

// A value of the list as the metrics give it: the number its text shows.
std::optional<double> shownNumber(const ReadingRow &row, int column)
{
    // An integer column converts its stored value directly, which skips parsing its text.
    if (row.kind(column) == ReadingRow::Kind::Integer)
        return row.value(column).toDouble();
    return shownNumber(row.text(column));
}

// The latest reading of each sensor of the list, in the list's order: the
// row with the latest time text ("yyyy-MM-dd[ HH:mm:ss]" sorts as it reads),
// the first of equals. The list can hold a hundred thousand rows, sorted by
// sensor, so a sensor is looked up only where it changes from the row
// before, and rows are compared by their values where those sort as their
// texts; only the chosen rows are converted, and only when they differ from
// those of the previous tick (*rows holds those, and gets the chosen ones).
QList<SensorMetrics> latestReadings(const QList<ReadingRow> &list, QList<ReadingRow> *rows,
                                    const QList<SensorMetrics> &previous, const QStringList &watched)
{
    constexpr int sensor = ReadingRow::Sensor;
    constexpr int time = ReadingRow::Time;
    QList<qsizetype> latest; // row index per sensor, in order of first appearance
    QHash<QString, qsizetype> sensorIndex;
    // Index into latest for the current run of one sensor. It carries over rows with the same
    // sensor text, so the hash is consulted only where the sensor changes.
    qsizetype slot = -1;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const ReadingRow &row = list.at(i);
        // Sorting by sensor is not required for correctness: a run A,A,B,A looks A up again and
        // finds its slot.
        if (i == 0 || !ReadingRow::sameText(row, list.at(i - 1), sensor)) {
            const QString caption = row.text(sensor);
            const auto found = sensorIndex.constFind(caption);
            if (found == sensorIndex.constEnd()) {
                slot = latest.size();
                sensorIndex.insert(caption, slot);
                // A sensor's first row is its latest so far; continue skips comparing it with
                // itself.
                latest.append(i);
                continue;
            }
            slot = *found;
        }
        // Only a strictly later time replaces the kept row, so of rows 3 and 7 with equal times
        // row 3 stays.
        if (ReadingRow::compareShown(row, list.at(latest[slot]), time) > 0)
            latest[slot] = i;
    }
    QList<SensorMetrics> out;
    out.reserve(latest.size());
    QList<ReadingRow> chosen;
    chosen.reserve(latest.size());
    for (qsizetype i : std::as_const(latest)) {
        const ReadingRow &row = list.at(i);
        // Reuse is by position: a sensor new to this tick shifts every later position, and those
        // entries are then rebuilt.
        const qsizetype k = chosen.size();
        chosen.append(row);
        // The previous tick's metrics at the same position are reused when the chosen row's values
        // match the row they were made from.
        if (k < rows->size() && k < previous.size() && rows->at(k).sameValues(row)) {
            out.append(previous.at(k));
            continue;
        }
        SensorMetrics s;
        s.sensor = row.text(sensor);
        s.watched = watched.contains(s.sensor);
        // In UTC, looked up once here: every scrape writes it as seconds since
        // the epoch, and a local time would consult the time zone each time.
        s.time = (row.kind(time) == ReadingRow::Kind::DateTime ? row.shownDateTime(time)
                                                               : parseIsoDateTime(row.text(time)))
                     .toUTC();
        // An empty or unparseable reading leaves its field empty rather than zero.
        s.temperature = shownNumber(row, ReadingRow::Temperature);
        s.temperatureDeviation = shownNumber(row, ReadingRow::TemperatureDeviation);
        s.humidity = shownNumber(row, ReadingRow::Moisture);
        s.humidityDeviation = shownNumber(row, ReadingRow::MoistureDeviation);
        out.append(s);
    }
    *rows = std::move(chosen);
    return out;
}

// Split once on the first call from the comma-separated WatchedSensors, dropping empty parts, so
// "a,,b" gives a and b.
const QStringList &watchedSensors()
{
    static const QStringList list = WatchedSensors.split(QLatin1Char(','), Qt::SkipEmptyParts);
    return list;
}

} // namespace

// Registration lets signals carry these types over queued connections.
MonitorRecorder::MonitorRecorder(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<hvi::HistoryEvent>();
    qRegisterMetaType<hvi::AlarmEpisode>();
}

void MonitorRecorder::switched(Monitor monitor, bool on) noexcept
{
    try {
        // A repeated click with the same state records nothing.
        if (m_metrics.monitor(monitor).on == on)
            return;
        m_metrics.monitor(monitor).on = on;
        // Switching off clears the failure count and the told flag and ends both episodes. m_state
        // is kept, so a monitor still failing when switched back on records no second Failure
        // event.
        if (!on) {
            m_failedTicks[size_t(monitor)] = 0;
            m_blindTold[size_t(monitor)] = false;
            endEpisode(monitor, EpisodeKind::Breach, EpisodeEnd::SwitchedOff);
            endEpisode(monitor, EpisodeKind::Blind, EpisodeEnd::SwitchedOff);
        }
        // The switch event is recorded even when no episode was open.
        record(monitor, on ? EventKind::SwitchOn : EventKind::SwitchOff, {}, {}, {}, EventDetail::Switch);
        publish();
    } catch (...) {
    }
}

void MonitorRecorder::deskClosing() noexcept
{
    try {
        // Uses endEpisode(), so an untold breach is first told and then ended. Only breach ends
        // publish here.
        for (Monitor monitor : allMonitors) {
            endEpisode(monitor, EpisodeKind::Breach, EpisodeEnd::DeskClosed);
            endEpisode(monitor, EpisodeKind::Blind, EpisodeEnd::DeskClosed);
        }
    } catch (...) {
    }
}

void MonitorRecorder::deskSlept(qint64 ms) noexcept
{
    try {
        // The start is now minus ms, so ms = 600000 puts it ten minutes back.
        const QDateTime now = QDateTime::currentDateTime();
        for (Monitor monitor : allMonitors) {
            // A monitor already blind stays in its episode, which the sleep
            // only lengthened.
            if (!m_metrics.monitor(monitor).on || open(monitor, EpisodeKind::Blind))
                continue;
            // Over when it is told: both rows at once.
            AlarmEpisode asleep;
            asleep.monitor = monitor;
            asleep.kind = EpisodeKind::Blind;
            asleep.start = now.addMSecs(-ms);
            asleep.reason = EventDetail::DeskAsleep;
            Q_EMIT episodeRecorded(episodeEvent(asleep, false));
            Q_EMIT episodeStarted(asleep);
            Q_EMIT blindNoticed(asleep);
            asleep.end = now;
            asleep.endCause = EpisodeEnd::Cleared;
            Q_EMIT episodeRecorded(episodeEvent(asleep, true));
            Q_EMIT episodeEnded(asleep);
        }
    } catch (...) {
    }
}

void MonitorRecorder::poolShown(const QString &maxProcesses, const QString &maxSessions,
                                const QString &currentProcesses, const QString &currentSessions,
                                const QString &limit) noexcept
{
    try {
        // The maxima are written by the first tick only, so only that tick may fail on them.
        const bool firstTick = !m_poolTicked;
        m_poolTicked = true;
        QStringList failed;
        if (firstTick && maxProcesses == failedScalar)
            failed << QStringLiteral("最大进程数");
        if (firstTick && maxSessions == failedScalar)
            failed << QStringLiteral("最大会话数");
        if (currentProcesses == failedScalar)
            failed << QStringLiteral("当前进程数");
        if (currentSessions == failedScalar)
            failed << QStringLiteral("当前会话数");

        // A failed or non-numeric field becomes an empty value in the snapshot.
        m_metrics.maxProcesses = shownInt(maxProcesses);
        m_metrics.maxSessions = shownInt(maxSessions);
        m_metrics.currentProcesses = shownInt(currentProcesses);
        m_metrics.currentSessions = shownInt(currentSessions);
        m_metrics.processAlarmLimit = shownInt(limit);
        int limitValue = 0;
        // A failed field takes precedence; a non-integer limit fails the tick only when every
        // field was read.
        if (failed.isEmpty() && !TryStrToInt(limit, &limitValue))
            tickEnded(Monitor::Pool, false, limit, EventDetail::InvalidLimit);
        else if (failed.isEmpty()) {
            // Counts are sampled only on a successful tick, so failed reads never enter the count
            // history.
            tickEnded(Monitor::Pool, true, currentProcesses, EventDetail::CurrentProcesses);
            sampleCount(CountQuantity::Processes, m_metrics.currentProcesses);
            sampleCount(CountQuantity::Sessions, m_metrics.currentSessions);
        } else
            tickEnded(Monitor::Pool, false, failedScalar, EventDetail::PoolFieldsFailed, failed);
        publish();
    } catch (...) {
    }
}

void MonitorRecorder::sampleCount(CountQuantity quantity, const std::optional<qint64> &value)
{
    if (!value)
        return;
    if (const auto sample = m_counts.offer(quantity, *value, QDateTime::currentMSecsSinceEpoch()))
        Q_EMIT countSampled(*sample);
}

void MonitorRecorder::samplingShown(const QString &count, const QString &limit) noexcept
{
    try {
        // Other non-numeric counts also give no value, but unlike failedCount they still count as
        // a successful tick.
        m_metrics.pendingChecks = count == failedCount ? std::nullopt : shownInt(count);
        m_metrics.pendingAlarmLimit = shownInt(limit);
        if (count == failedCount)
            tickEnded(Monitor::Sampling, false, count, EventDetail::PendingUnreadable);
        else
            tickEnded(Monitor::Sampling, true, count, EventDetail::PendingChecks);
        sampleCount(CountQuantity::PendingChecks, m_metrics.pendingChecks);
        publish();
    } catch (...) {
    }
}

qint64 MonitorRecorder::staleAfterSeconds() const
{
    // The default is three sensor intervals, in whole seconds: 20000 ms gives 60. An interval
    // under about 334 ms truncates to 0, which means no limit.
    if (m_staleAfter == staleDefault)
        return 3 * m_sensorIntervalMs / 1000;
    // Any other negative setting is clamped to 0, meaning no limit.
    return std::max(0, m_staleAfter);
}

void MonitorRecorder::sensorsShown(bool listRead, const QList<ReadingRow> &rows, int readings) noexcept
{
    try {
        m_sensorReadings = readings;
        m_metrics.readingsPerSensor = readings;
        const qint64 staleAfter = staleAfterSeconds();
        m_metrics.staleAfterSeconds = staleAfter;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // Without metrics or a stale limit the list is not walked, and m_metrics.sensors keeps its
        // older contents.
        if (m_sensorMetrics || staleAfter > 0) {
            m_metrics.sensors = latestReadings(rows, &m_sensorRows, m_metrics.sensors, watchedSensors());
            // Worked out at every tick, reused readings included: the age grows
            // while a sensor sends nothing new.
            const qint64 nowMs = now.toMSecsSinceEpoch();
            for (SensorMetrics &sm : m_metrics.sensors) {
                if (sm.time.isValid())
                    sm.ageSeconds = double(nowMs - sm.time.toMSecsSinceEpoch()) / 1000.0;
                else
                    sm.ageSeconds.reset();
            }
        }
        QStringList stale;
        // With no limit nothing is reported stale, so an earlier staleness list is dropped.
        if (staleAfter <= 0)
            m_metrics.staleness.clear();
        // The stale check runs only on a list that was read; an unread list leaves staleness as it
        // stood.
        if (listRead && staleAfter > 0) {
            // A watched sensor missing from the list has no reading at all.
            const QDateTime oldest = now.addSecs(-staleAfter);
            QList<SensorStaleness> staleness;
            for (const QString &sensor : watchedSensors()) {
                const auto found = std::find_if(m_metrics.sensors.cbegin(), m_metrics.sensors.cend(),
                                                [&](const SensorMetrics &s) { return s.sensor == sensor; });
                // With staleAfter 60, a reading 90 s old is before oldest and stale; so is a
                // watched sensor absent or without a valid time.
                const bool old = found == m_metrics.sensors.cend() || !found->time.isValid() || found->time < oldest;
                if (old)
                    stale << sensor;
                staleness.append({sensor, old});
            }
            m_metrics.staleness = std::move(staleness);
        }
        if (listRead && !stale.isEmpty()) {
            // The stale count becomes the value, and the stale sensors become the detail
            // arguments.
            tickEnded(Monitor::Sensors, false, QString::number(stale.size()), EventDetail::StaleReadings, stale);
            // The tick itself worked: the list was read.
            MonitorMetrics &mm = m_metrics.monitor(Monitor::Sensors);
            // tickEnded() set lastTickOk to false, so it is overridden here.
            mm.lastTickOk = true;
            mm.lastSuccess = QDateTime::currentDateTimeUtc();
        } else if (listRead)
            tickEnded(Monitor::Sensors, true, QString::number(rows.size()), EventDetail::ListRows);
        else
            tickEnded(Monitor::Sensors, false, {}, EventDetail::ListUnreadable);
        publish();
    } catch (...) {
    }
}

void MonitorRecorder::sensorReadingsText(const QString &text) noexcept
{
    try {
        int n = 0;
        // A valid number changes nothing; readingsPerSensor is restored by the next
        // sensorsShown().
        if (TryStrToInt(text, &n))
            return;
        m_metrics.readingsPerSensor.reset();
        tickEnded(Monitor::Sensors, false, text, EventDetail::InvalidReadings);
        publish();
    } catch (...) {
    }
}

void MonitorRecorder::breached(Monitor monitor, const QString &value, const QString &givenLimit,
                               const QStringList &sensors) noexcept
{
    try {
        // tickDone() reads this flag to decide whether the breach goes on.
        m_breachedThisTick[size_t(monitor)] = true;
        // The sensor check is compared with its N.
        const QString limit = monitor == Monitor::Sensors && givenLimit.isEmpty() ? QString::number(m_sensorReadings)
                                                                                   : givenLimit;
        // A breach begun by an earlier check whose alarm did not sound.
        tellStart(monitor);
        // A breach under way only updates last, limit, peak and sensors; its start stays.
        std::optional<AlarmEpisode> &breach = open(monitor, EpisodeKind::Breach);
        if (!breach) {
            AlarmEpisode a;
            a.monitor = monitor;
            a.kind = EpisodeKind::Breach;
            a.start = m_clock->now();
            a.peak = value;
            a.last = value;
            a.limit = limit;
            a.sensors = sensors;
            // Told once the alarm this check asks for is counted.
            startEpisode(a, false);
            return;
        }
        breach->last = value;
        breach->limit = limit;
        const auto now = shownNumber(value);
        const auto peak = shownNumber(breach->peak);
        // Only a numeric value beats the peak: peak "12" with value "15" gives "15", while value
        // "abc" leaves it. A numeric value replaces a non-numeric peak.
        if (now && (!peak || *now > *peak))
            breach->peak = value;
        // Sensors accumulate without duplicates, in order of first appearance.
        for (const QString &sensor : sensors) {
            if (!breach->sensors.contains(sensor))
                breach->sensors.append(sensor);
        }
    } catch (...) {
    }
}

void MonitorRecorder::tickDone(Monitor monitor) noexcept
{
    try {
        tellStart(monitor);
        // The exchange clears the flag for the next tick; a tick with no breached() call ends the
        // breach as Cleared.
        if (!std::exchange(m_breachedThisTick[size_t(monitor)], false))
            endEpisode(monitor, EpisodeKind::Breach, EpisodeEnd::Cleared);
    } catch (...) {
    }
}

int MonitorRecorder::acknowledge(const QString &user, std::optional<Monitor> monitor,
                                 std::optional<EpisodeKind> kind) noexcept
{
    int count = 0;
    try {
        const QDateTime now = m_clock->now();
        // Pending breach starts are told first, so each acknowledgement row follows its episode's
        // start row.
        for (Monitor m : allMonitors)
            tellStart(m);
        for (Monitor m : allMonitors) {
            for (EpisodeKind k : {EpisodeKind::Breach, EpisodeKind::Blind}) {
                std::optional<AlarmEpisode> &episode = open(m, k);
                // Already acknowledged episodes and those outside the given monitor or kind are
                // skipped.
                if (!episode || episode->acknowledged.isValid() || (monitor && *monitor != m) || (kind && *kind != k))
                    continue;
                episode->acknowledged = now;
                episode->acknowledgedBy = user;
                ++count;
                HistoryEvent row = acknowledgementEvent(*episode);
                markStartRow(&row, m_startMs[size_t(m)][size_t(k)],
                             k == EpisodeKind::Breach || m_blindTold[size_t(m)]);
                Q_EMIT episodeRecorded(row);
                Q_EMIT episodeAcknowledged(current(m, k));
            }
        }
    } catch (...) {
    }
    // Episodes acknowledged before an exception are still counted.
    return count;
}

bool MonitorRecorder::unacknowledged() const
{
    // Checks both the breach and the blind slot of every monitor.
    for (const auto &kinds : m_episodes) {
        for (const std::optional<AlarmEpisode> &episode : kinds) {
            if (episode && !episode->acknowledged.isValid())
                return true;
        }
    }
    return false;
}

std::optional<AlarmEpisode> MonitorRecorder::episode(Monitor monitor, EpisodeKind kind) const
{
    if (!m_episodes[size_t(monitor)][size_t(kind)])
        return std::nullopt;
    // current() dereferences its slot, so the emptiness test must come first.
    return current(monitor, kind);
}

AlarmEpisode MonitorRecorder::current(Monitor monitor, EpisodeKind kind) const
{
    AlarmEpisode a = *m_episodes[size_t(monitor)][size_t(kind)];
    // Length is monotonic now minus the start; clamped to 0 so it is never negative.
    a.lengthMs = std::max<qint64>(0, m_clock->monotonicMs() - m_startMs[size_t(monitor)][size_t(kind)]);
    return a;
}

std::optional<AlarmEpisode> &MonitorRecorder::open(Monitor monitor, EpisodeKind kind)
{
    // A reference to the slot: assigning starts an episode, reset() ends it.
    return m_episodes[size_t(monitor)][size_t(kind)];
}

void MonitorRecorder::startEpisode(AlarmEpisode episode, bool tell)
{
    // Replaces whatever episode of the kind was in the slot.
    open(episode.monitor, episode.kind) = episode;
    m_startMs[size_t(episode.monitor)][size_t(episode.kind)] = m_clock->monotonicMs();
    if (episode.kind == EpisodeKind::Breach) {
        // A breach start is marked pending; when tell is false it stays pending until tellStart().
        m_startUntold[size_t(episode.monitor)] = true;
        if (tell)
            tellStart(episode.monitor);
        return;
    }
    // A blind start row goes out at once, marked not told; tickEnded() sends it again as told once
    // blindNoticed() fires.
    HistoryEvent row = episodeEvent(episode, false);
    markStartRow(&row, m_startMs[size_t(episode.monitor)][size_t(episode.kind)], false);
    Q_EMIT episodeRecorded(row);
    Q_EMIT episodeStarted(episode);
}

void MonitorRecorder::tellStart(Monitor monitor)
{
    // The exchange clears the pending flag, so a start is told at most once.
    if (!std::exchange(m_startUntold[size_t(monitor)], false))
        return;
    const std::optional<AlarmEpisode> &breach = open(monitor, EpisodeKind::Breach);
    if (!breach)
        return;
    // Copied before emitting, so handlers receive the start as it stands.
    const AlarmEpisode started = *breach;
    HistoryEvent row = episodeEvent(started, false);
    markStartRow(&row, m_startMs[size_t(monitor)][size_t(EpisodeKind::Breach)], true);
    Q_EMIT episodeRecorded(row);
    Q_EMIT episodeStarted(started);
    // A breach starts and ends between the ticks' own publishing.
    publish();
}

void MonitorRecorder::endEpisode(Monitor monitor, EpisodeKind kind, EpisodeEnd cause)
{
    // An untold breach is told before it ends, so its end row never precedes its start row.
    if (kind == EpisodeKind::Breach)
        tellStart(monitor);
    std::optional<AlarmEpisode> &episode = open(monitor, kind);
    if (!episode)
        return;
    // Taken before the reset, because current() needs the slot to measure the length.
    AlarmEpisode ended = current(monitor, kind);
    episode.reset();
    ended.end = m_clock->now();
    // A wall clock set back meanwhile would put the end before the start:
    // the start's clock then tells the end.
    if (ended.end < ended.start)
        ended.end = ended.start.addMSecs(ended.lengthMs);
    ended.endCause = cause;
    Q_EMIT episodeRecorded(episodeEvent(ended, true));
    Q_EMIT episodeEnded(ended);
    // Blind ends publish through the hooks that call this.
    if (kind == EpisodeKind::Breach)
        publish();
}

void MonitorRecorder::sensorCheck(int readings) noexcept
{
    // Only sets N, which breached() and sensorAlarm() use as the sensor limit.
    m_sensorReadings = readings;
}

void MonitorRecorder::alarm(Monitor monitor, const QString &value, const QString &limit,
                            const QString &sound) noexcept
{
    try {
        // The monitor's alarm total in the metrics counts every alarm, including those within one
        // breach.
        ++m_metrics.monitor(monitor).alarms;
        if (!open(monitor, EpisodeKind::Breach))
            breached(monitor, value, limit);
        open(monitor, EpisodeKind::Breach)->alarms += 1;
        open(monitor, EpisodeKind::Breach)->sound = sound;
        // The breach is told with this alarm counted, before its event.
        tellStart(monitor);
        record(monitor, EventKind::Alarm, value, limit, sound,
               monitor == Monitor::Pool ? EventDetail::PoolAlarm : EventDetail::SamplingAlarm);
        publish();
    } catch (...) {
    }
}

void MonitorRecorder::sensorAlarm(const QList<ReadingRow> &rows, const QString &sound) noexcept
{
    try {
        const qsizetype red = std::count_if(rows.cbegin(), rows.cend(), deviates);
        ++m_metrics.monitor(Monitor::Sensors).alarms;
        if (!open(Monitor::Sensors, EpisodeKind::Breach))
            breached(Monitor::Sensors, QString::number(red), QString::number(m_sensorReadings));
        open(Monitor::Sensors, EpisodeKind::Breach)->alarms += 1;
        open(Monitor::Sensors, EpisodeKind::Breach)->sound = sound;
        tellStart(Monitor::Sensors);
        // The value is the number of rows for which deviates() holds.
        record(Monitor::Sensors, EventKind::Alarm, QString::number(red), QString::number(m_sensorReadings), sound,
               EventDetail::SensorAlarm, {QString::number(m_sensorReadings)});
        publish();
    } catch (...) {
    }
}

void MonitorRecorder::levelRestored(const QString &sound, const QString &level, bool muted) noexcept
{
    try {
        // A sound that maps to no monitor is recorded under Pool.
        record(monitorOfSound(sound).value_or(Monitor::Pool), EventKind::LevelRestored, level, {}, sound,
               muted ? EventDetail::LevelPutBackMuted : EventDetail::LevelPutBack);
    } catch (...) {
    }
}

void MonitorRecorder::record(Monitor monitor, EventKind kind, const QString &value, const QString &limit,
                             const QString &sound, EventDetail detail, const QStringList &detailArgs)
{
    // Stamped with the settable clock, so tests control event times.
    Q_EMIT eventRecorded(
        HistoryEvent{m_clock->now(), monitor, kind, value, limit, sound, {}, detail, detailArgs});
}

void MonitorRecorder::tickEnded(Monitor monitor, bool ok, const QString &value, EventDetail detail,
                                const QStringList &detailArgs)
{
    MonitorMetrics &mm = m_metrics.monitor(monitor);
    mm.lastTickOk = ok;
    if (ok)
        mm.lastSuccess = QDateTime::currentDateTimeUtc();
    State &state = m_state[size_t(monitor)];
    const State now = ok ? State::Answering : State::Failing;
    // Opens a blind episode for a newly failing monitor, or for one still failing whose episode
    // was ended by a switch-off.
    if (now == State::Failing && (state != State::Failing || !open(monitor, EpisodeKind::Blind))) {
        // Still failing when its switch comes back on: a new episode, but the
        // failure's start was recorded already.
        if (state != State::Failing)
            record(monitor, EventKind::Failure, value, {}, {}, detail, detailArgs);
        AlarmEpisode blind;
        blind.monitor = monitor;
        blind.kind = EpisodeKind::Blind;
        blind.start = m_clock->now();
        blind.last = value;
        blind.reason = detail;
        blind.reasonArgs = detailArgs;
        startEpisode(blind);
    } else if (now == State::Answering && state == State::Failing) {
        record(monitor, EventKind::Recovery, value, {}, {}, detail, detailArgs);
        endEpisode(monitor, EpisodeKind::Blind, EpisodeEnd::Cleared);
    } else if (now == State::Failing) {
        if (std::optional<AlarmEpisode> &blind = open(monitor, EpisodeKind::Blind)) {
            blind->last = value;
            // Every sensor that went stale during it is named.
            if (blind->reason == detail && detail == EventDetail::StaleReadings) {
                for (const QString &arg : detailArgs) {
                    if (!blind->reasonArgs.contains(arg))
                        blind->reasonArgs.append(arg);
                }
            }
        }
    }
    state = now;
    int &failed = m_failedTicks[size_t(monitor)];
    // Consecutive failures; any good tick resets the count to 0.
    failed = ok ? 0 : failed + 1;
    bool &told = m_blindTold[size_t(monitor)];
    if (ok)
        told = false;
    // Stale readings have waited several intervals already: told at once.
    if ((failed >= blindTicks || detail == EventDetail::StaleReadings) && failed > 0 && !told) {
        told = true;
        // The told flag is set even if no blind episode is open.
        if (open(monitor, EpisodeKind::Blind)) {
            // Its start row again, now told: a desk that stops during it
            // tells the chat at its next start that it is over.
            HistoryEvent row = episodeEvent(*open(monitor, EpisodeKind::Blind), false);
            markStartRow(&row, m_startMs[size_t(monitor)][size_t(EpisodeKind::Blind)], true);
            Q_EMIT episodeRecorded(row);
            Q_EMIT blindNoticed(current(monitor, EpisodeKind::Blind));
        }
    }
}

void MonitorRecorder::alarmLevel(bool raised) noexcept
{
    try {
        m_metrics.alarmLevelRaised = raised;
        publish();
    } catch (...) {
    }
}

void MonitorRecorder::setVersion(const QString &version) noexcept
{
    try {
        m_metrics.version = version;
        publish();
    } catch (...) {
    }
}

void MonitorRecorder::updateStates()
{
    for (Monitor m : allMonitors) {
        MonitorMetrics &mm = m_metrics.monitor(m);
        mm.alarmActive = open(m, EpisodeKind::Breach).has_value();
        // Blind shows only once told, so the first two failing ticks do not mark the monitor
        // blind.
        mm.blind = m_blindTold[size_t(m)];
    }
}

void MonitorRecorder::publish()
{
    // Flags are refreshed before the snapshot goes to the board, which readers on other threads
    // see.
    updateStates();
    m_board->set(m_metrics);
    Q_EMIT metricsPublished();
}

} // namespace hvi
