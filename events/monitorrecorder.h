#pragma once
// Turns what the monitor handlers see into history events and metrics. The
// handlers call it with what they have just shown; it keeps each monitor's
// failing or answering state, so that only the start of a failure and its
// recovery become events, not every failing tick, and keeps the metrics
// snapshot up to date.
//
// A tick fails when:
// - pool: a field it wrote shows -2 (the maxima are written by the first
//   tick only, so only that tick counts them; a -2 left there by it stays in
//   the window but is not held against the later ticks);
// - sampling: the count shows "失败";
// - sensors: the readings statement could not be opened (the list could not
//   be read).
//
// Every hook is noexcept and only queues: recording never changes what a
// handler does or how long it takes.
//
// It also keeps each monitor's alarm episodes (alarmepisode.h): a breach
// starts at the first tick whose check breaches and ends at the first tick
// that does not (tickDone() without breached() since the last one), or when
// the switch goes off; a blind episode runs from a failure to its recovery.
// Their start and end rows go out through episodeRecorded(). A breach is
// told (its start row, episodeStarted()) once the alarm of its first tick is
// counted, so that its first message counts that alarm; a breach whose
// alarm does not sound (one already under way) is told when its tick ends.
// Lengths are measured on the monotonic clock; the wall clock only stamps.
//
// A sensor tick that reads its list also looks at the newest reading of each
// watched sensor: one older than the stale time (or none at all) makes the
// monitor blind, told at once, as a sensor that stops reporting would
// otherwise only ever show its last readings, however old.

#include "alarmepisode.h"
#include "countsamples.h"
#include "deskclock.h"
#include "metricsboard.h"
#include "monitorevent.h"
#include "readingrow.h"

#include <QList>
#include <QObject>

#include <array>
#include <memory>

namespace hvi {

class MonitorRecorder : public QObject
{
    Q_OBJECT
public:
    explicit MonitorRecorder(QObject *parent = nullptr);

    // The clocks that stamp and measure the episodes; the system's unless
    // set (tests). Not owned; it outlives the recorder.
    void setClock(const DeskClock *clock) noexcept { m_clock = clock ? clock : &DeskClock::system(); }

    // A switch was clicked: on is whether it is ticked now.
    void switched(Monitor monitor, bool on) noexcept;
    // A pool tick wrote its fields; limit is the text of the limit field.
    void poolShown(const QString &maxProcesses, const QString &maxSessions, const QString &currentProcesses,
                   const QString &currentSessions, const QString &limit) noexcept;
    // A sampling tick ended with count in its field.
    void samplingShown(const QString &count, const QString &limit) noexcept;
    // A sensor tick refreshed the list, which now shows rows; listRead is
    // whether its statement could be opened; readings is the N of the alarm
    // check that follows.
    void sensorsShown(bool listRead, const QList<ReadingRow> &rows, int readings) noexcept;
    // Whether the latest reading of each sensor is worked out for the
    // metrics at every sensor tick (on unless switched off). It walks the
    // whole list, so start-up switches it off while no metrics are served.
    void setSensorMetrics(bool on) noexcept { m_sensorMetrics = on; }

    // A check found its limit crossed, whether or not its alarm sounds now
    // (it does not while the monitor's own alarm is still under way); value
    // and limit as the window shows them; sensors: the watched sensors out
    // of tolerance.
    void breached(Monitor monitor, const QString &value, const QString &limit,
                  const QStringList &sensors = {}) noexcept;
    // A tick of the monitor's timer has ended (after its alarm check).
    void tickDone(Monitor monitor) noexcept;
    // A sensor tick is about to read N from text: a text that is no number
    // makes the monitor blind until it is mended.
    void sensorReadingsText(const QString &text) noexcept;
    // The machine has woken from a sleep of ms: each monitor whose switch is
    // on (and not blind already) was blind for that long: an episode that
    // ended now (reason DeskAsleep), told at once.
    void deskSlept(qint64 ms) noexcept;
    // The desk is closing: every episode under way ends here, so that the
    // history does not show it as lasting for ever.
    void deskClosing() noexcept;
    // The operator acknowledged the episodes under way (of monitor and kind,
    // or every one when not given) that were not acknowledged yet: each gets
    // the time and user, a row in the history (episodeRecorded) and
    // episodeAcknowledged(). Nothing else changes: a breaching tick sounds
    // its alarm as before. Returns how many were acknowledged.
    int acknowledge(const QString &user, std::optional<Monitor> monitor = std::nullopt,
                    std::optional<EpisodeKind> kind = std::nullopt) noexcept;
    // Whether an episode is under way that is not acknowledged yet.
    [[nodiscard]] bool unacknowledged() const;
    // The episode of the kind under way for the monitor, if any, with its
    // length so far.
    [[nodiscard]] std::optional<AlarmEpisode> episode(Monitor monitor, EpisodeKind kind) const;
    // Failed ticks in a row after which a blind monitor is told.
    static constexpr int blindTicks = 3;
    // How old the newest reading of a watched sensor may be: seconds, 0
    // for no limit, staleDefault for three sensor intervals. No limit unless
    // set (the desk sets it from its settings).
    static constexpr int staleDefault = -1;
    void setStaleAfter(int seconds) noexcept { m_staleAfter = seconds; }
    // The sensor timer's interval, of which the default stale time is made.
    void sensorInterval(qint64 ms) noexcept { m_sensorIntervalMs = ms; }
    // The stale time in force in seconds; 0: none.
    [[nodiscard]] qint64 staleAfterSeconds() const;

    // The check button is about to run the alarm check with one reading.
    void sensorCheck(int readings) noexcept;
    // An alarm starts sounding, with the value and limit the window shows.
    void alarm(Monitor monitor, const QString &value, const QString &limit, const QString &sound) noexcept;
    // The sensor alarm starts while the list shows rows: its value is the
    // number of rows shown in red, its limit the N of the check.
    void sensorAlarm(const QList<ReadingRow> &rows, const QString &sound) noexcept;
    // The start put back the loudspeakers' level (percent, e.g. "30 %"),
    // left at full volume by a desk that ended during the alarm of sound;
    // muted: they were muted again too.
    void levelRestored(const QString &sound, const QString &level, bool muted) noexcept;

    // An alarm raised the loudspeakers and read them back: at full volume
    // (raised) or not.
    void alarmLevel(bool raised) noexcept;

    // The program's version, for the metrics' build_info.
    void setVersion(const QString &version) noexcept;

    [[nodiscard]] const MetricsSnapshot &metrics() const { return m_metrics; }
    // The snapshot as the metrics server reads it, from any thread.
    [[nodiscard]] std::shared_ptr<MetricsBoard> board() const { return m_board; }
    [[nodiscard]] bool failing(Monitor monitor) const { return m_state[size_t(monitor)] == State::Failing; }

Q_SIGNALS:
    void eventRecorded(const hvi::HistoryEvent &event);
    // A successful tick's count to keep in the history (countsamples.h).
    void countSampled(const hvi::CountSample &sample);
    // The metrics snapshot was brought up to date (a tick, a switch).
    void metricsPublished();
    // The history row of an episode's start or end (episodeEvent()), for the
    // history beside the events of eventRecorded().
    void episodeRecorded(const hvi::HistoryEvent &row);
    // An alarm episode started or ended (after its row).
    void episodeStarted(const hvi::AlarmEpisode &episode);
    void episodeEnded(const hvi::AlarmEpisode &episode);
    // A monitor has been blind for blindTicks ticks in a row: told as loudly
    // as a breach (without sound).
    void blindNoticed(const hvi::AlarmEpisode &episode);
    // An episode under way was acknowledged (after its row).
    void episodeAcknowledged(const hvi::AlarmEpisode &episode);

private:
    enum class State { Unknown, Answering, Failing };

    void record(Monitor monitor, EventKind kind, const QString &value, const QString &limit, const QString &sound,
                EventDetail detail, const QStringList &detailArgs = {});
    // Records the start of a failure or a recovery when the state changes.
    void tickEnded(Monitor monitor, bool ok, const QString &value, EventDetail detail,
                   const QStringList &detailArgs = {});
    void publish();
    std::optional<AlarmEpisode> &open(Monitor monitor, EpisodeKind kind);
    // tell: its start row and episodeStarted() now; else once its first
    // alarm is counted (tellStart()).
    void startEpisode(AlarmEpisode episode, bool tell = true);
    void tellStart(Monitor monitor);
    // The episode under way as it stands now: its length so far.
    [[nodiscard]] AlarmEpisode current(Monitor monitor, EpisodeKind kind) const;
    void endEpisode(Monitor monitor, EpisodeKind kind, EpisodeEnd cause);
    void sampleCount(CountQuantity quantity, const std::optional<qint64> &value);
    // The episodes' and the blind state's flags in the snapshot.
    void updateStates();

    std::array<State, 3> m_state{State::Unknown, State::Unknown, State::Unknown};
    bool m_poolTicked = false;
    int m_sensorReadings = 0;
    bool m_sensorMetrics = true;
    MetricsSnapshot m_metrics;
    CountSampler m_counts;
    // The rows m_metrics.sensors were made from, in the same order.
    QList<ReadingRow> m_sensorRows;
    std::shared_ptr<MetricsBoard> m_board = std::make_shared<MetricsBoard>();
    // Per monitor: the breach and the blind episode under way.
    std::array<std::array<std::optional<AlarmEpisode>, 2>, 3> m_episodes;
    std::array<bool, 3> m_breachedThisTick{false, false, false};
    // Per monitor and kind: the monotonic clock at the episode's start.
    std::array<std::array<qint64, 2>, 3> m_startMs{};
    // Per monitor: a breach begun whose start is not told yet.
    std::array<bool, 3> m_startUntold{false, false, false};
    const DeskClock *m_clock = &DeskClock::system();
    std::array<int, 3> m_failedTicks{0, 0, 0};
    // Per monitor: blindNoticed() was emitted for its failing ticks.
    std::array<bool, 3> m_blindTold{false, false, false};
    int m_staleAfter = 0;
    qint64 m_sensorIntervalMs = 0;
};

} // namespace hvi
