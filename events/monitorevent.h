#pragma once
// The words the monitor's additions speak about what happened: which monitor,
// what kind of event, and the event itself with the values the window showed.
// The history file, the log, the metrics, the tray and the command line all
// use these; none of them needs to know how the others store or show them.

#include <QDateTime>
#include <QLoggingCategory>
#include <QMetaType>
#include <QString>

#include <array>
#include <optional>

namespace hvi {

// "hvi.events": one info line per event, one warning when the history fails.
Q_DECLARE_LOGGING_CATEGORY(lcEvents)

enum class Monitor { Pool, Sampling, Sensors };
inline constexpr std::array<Monitor, 3> allMonitors{Monitor::Pool, Monitor::Sampling, Monitor::Sensors};

enum class EventKind { Alarm, Failure, Recovery, SwitchOn, SwitchOff };

// "pool", "sampling", "sensors": the names of the file, the log and the
// command line.
[[nodiscard]] QString monitorName(Monitor monitor);
[[nodiscard]] std::optional<Monitor> monitorFromName(const QString &name);
// "alarm", "failure", "recovery", "switch-on", "switch-off".
[[nodiscard]] QString eventKindName(EventKind kind);
[[nodiscard]] std::optional<EventKind> eventKindFromName(const QString &name);

struct HistoryEvent
{
    QDateTime time;
    Monitor monitor = Monitor::Pool;
    EventKind kind = EventKind::Alarm;
    QString value;  // the value the window showed
    QString limit;  // the limit it was compared with, when there is one
    QString sound;  // the alarm's sound file
    QString detail; // a short note: what the value is, what failed

    bool operator==(const HistoryEvent &other) const = default;
};

// The event as one line of the log, e.g.
// "alarm monitor=pool value=215 limit=210 sound=jcs.wav".
[[nodiscard]] QString eventLogLine(const HistoryEvent &event);

} // namespace hvi

Q_DECLARE_METATYPE(hvi::HistoryEvent)
