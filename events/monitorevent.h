#pragma once
// The words the monitor's additions speak about what happened: which monitor,
// what kind of event, and the event itself with the values the window showed.
// The history file, the log, the metrics, the tray and the command line all
// use these; none of them needs to know how the others store or show them.
//
// An event holds no sentence in any language: its kind, its values and its
// detail are names and arguments, put into words (in the language of the
// desk) only where they are shown. So a history written at one desk reads in
// the language of another.

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace hvi {

enum class Monitor { Pool, Sampling, Sensors };
inline constexpr std::array<Monitor, 3> allMonitors{Monitor::Pool, Monitor::Sampling, Monitor::Sensors};

// LevelRestored: a start found the loudspeakers left at full volume by a desk
// that ended in the middle of an alarm, and put their level back.
// EpisodeStart, EpisodeEnd: an alarm episode (alarmepisode.h) began or ended.
enum class EventKind { Alarm, Failure, Recovery, SwitchOn, SwitchOff, LevelRestored, EpisodeStart, EpisodeEnd };
inline constexpr std::array<EventKind, 8> allEventKinds{EventKind::Alarm,        EventKind::Failure,
                                                        EventKind::Recovery,     EventKind::SwitchOn,
                                                        EventKind::SwitchOff,    EventKind::LevelRestored,
                                                        EventKind::EpisodeStart, EventKind::EpisodeEnd};

// "pool", "sampling", "sensors": the names of the file, the log and the
// command line.
[[nodiscard]] QString monitorName(Monitor monitor);
[[nodiscard]] std::optional<Monitor> monitorFromName(const QString &name);
// "alarm", "failure", "recovery", "switch-on", "switch-off", "level-restored",
// "episode-start", "episode-end".
[[nodiscard]] QString eventKindName(EventKind kind);
[[nodiscard]] std::optional<EventKind> eventKindFromName(const QString &name);

// What an event's detail says: what its value is, or what failed.
enum class EventDetail {
    None,              // none, or the words of HistoryEvent::detail
    Switch,            // the caption of the monitor's switch
    CurrentProcesses,  // the value is the current process count
    PoolFieldsFailed,  // arguments: the captions of the fields showing -2
    PendingChecks,     // the value is the pending count
    PendingUnreadable, // the pending count shows "失败"
    ListRows,          // the value is the number of rows in the readings list
    ListUnreadable,    // the readings list could not be read
    PoolAlarm,         // current processes >= their limit
    SamplingAlarm,     // pending checks >= their limit
    SensorAlarm,       // argument: the readings checked per sensor
    LevelPutBack,      // the value is the level put back
    LevelPutBackMuted, // the same, and the loudspeakers muted again
    BreachEpisode,     // arguments: the episode's fields (alarmepisode.h)
    BlindEpisode,      // the same, of a monitor that could not see
    InvalidLimit,      // the value is a limit's text that is no number
    InvalidReadings,   // the value is the text of N that is no number
    StaleReadings,     // arguments: the watched sensors whose newest reading is stale
    DeskAsleep,        // the machine slept while the monitor's switch was on
};

// "switch", "pool-alarm", ...: the names of the history file.
[[nodiscard]] QString eventDetailName(EventDetail detail);
[[nodiscard]] std::optional<EventDetail> eventDetailFromName(const QString &name);

struct HistoryEvent
{
    QDateTime time;
    Monitor monitor = Monitor::Pool;
    EventKind kind = EventKind::Alarm;
    QString value;  // the value the window showed
    QString limit;  // the limit it was compared with, when there is one
    QString sound;  // the alarm's sound file
    QString detail; // words, as earlier versions stored the detail; shown as they stand
    EventDetail detailCode = EventDetail::None;
    QStringList detailArgs = {};

    bool operator==(const HistoryEvent &other) const = default;
};

// The monitor whose alarm plays sound ("jcs.wav": the pool...).
[[nodiscard]] std::optional<Monitor> monitorOfSound(const QString &sound);

// The desk's words for a monitor ("pool", 连结池) and an event kind
// ("alarm", 报警), in the language in force.
[[nodiscard]] QString monitorCaption(Monitor monitor);
[[nodiscard]] QString eventKindCaption(EventKind kind);
// The caption of a monitor's switch in the window (连结池监测): the
// window's own, the same in every language.
[[nodiscard]] QString switchCaption(Monitor monitor);
// The heads of an event table: time, monitor, event, value, limit, sound,
// detail; in the language in force.
[[nodiscard]] QStringList historyColumnCaptions();

// The detail in words, in the language in force. Words stored by earlier
// versions are translated where they are the words that version wrote for
// a detail, and shown as they stand otherwise.
[[nodiscard]] QString eventDetailText(const HistoryEvent &event);
// The same in the program's own words (English), whatever the language.
[[nodiscard]] QString eventDetailSourceText(const HistoryEvent &event);

// The event as one line of the log, the same at every desk, e.g.
// "alarm monitor=pool value=215 limit=210 sound=jcs.wav detail=\"current processes >= limit\"".
[[nodiscard]] QString eventLogLine(const HistoryEvent &event);

} // namespace hvi

Q_DECLARE_METATYPE(hvi::HistoryEvent)
