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

#include "countsamples.h"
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

private:
    enum class State { Unknown, Answering, Failing };

    void record(Monitor monitor, EventKind kind, const QString &value, const QString &limit, const QString &sound,
                EventDetail detail, const QStringList &detailArgs = {});
    // Records the start of a failure or a recovery when the state changes.
    void tickEnded(Monitor monitor, bool ok, const QString &value, EventDetail detail,
                   const QStringList &detailArgs = {});
    void publish();
    void sampleCount(CountQuantity quantity, const std::optional<qint64> &value);

    std::array<State, 3> m_state{State::Unknown, State::Unknown, State::Unknown};
    bool m_poolTicked = false;
    int m_sensorReadings = 0;
    bool m_sensorMetrics = true;
    MetricsSnapshot m_metrics;
    CountSampler m_counts;
    // The rows m_metrics.sensors were made from, in the same order.
    QList<ReadingRow> m_sensorRows;
    std::shared_ptr<MetricsBoard> m_board = std::make_shared<MetricsBoard>();
};

} // namespace hvi
