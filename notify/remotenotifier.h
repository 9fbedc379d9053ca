#pragma once
// Tells the lab's group chat about alarm episodes: at a breach's start, at a
// blind monitor's notice (after a few failed ticks, as the tray does), at the
// end of an episode that was told, and again every RepeatMinutes while it
// lasts, until it ends or an operator acknowledges it (which is told too).
//
// The messages are made on the window's thread (in the desk's language) and
// sent from a thread of their own (notifysender.h): a target that hangs or
// fails never delays a monitor's tick. Each target keeps a bounded queue
// across an outage and gets its messages in order once it answers again.

#include "alarmepisode.h"
#include "notifymessage.h"
#include "notifysettings.h"

#include <QHash>
#include <QObject>
#include <QThread>

#include <functional>
#include <optional>

class QTimer;

namespace hvi {

class NotifySender;

class RemoteNotifier : public QObject
{
    Q_OBJECT
public:
    // The episode under way for a monitor and kind, as it stands now (for the
    // values of a repeat); the notifier keeps its own copy otherwise.
    using CurrentEpisode = std::function<std::optional<AlarmEpisode>(Monitor, EpisodeKind)>;

    explicit RemoteNotifier(NotifySettings settings, QObject *parent = nullptr);
    // Waits for the sending thread; a message still queued is dropped.
    ~RemoteNotifier() override;

    void setCurrentEpisode(CurrentEpisode current) { m_current = std::move(current); }
    [[nodiscard]] const NotifySettings &settings() const { return m_settings; }
    // The lab's name in the messages.
    [[nodiscard]] QString lab() const;
    // Whether the episode of monitor and kind is told again later.
    [[nodiscard]] bool repeating(Monitor monitor, EpisodeKind kind) const;

public Q_SLOTS:
    void episodeStarted(const hvi::AlarmEpisode &episode);
    void blindNoticed(const hvi::AlarmEpisode &episode);
    void episodeEnded(const hvi::AlarmEpisode &episode);
    void episodeAcknowledged(const hvi::AlarmEpisode &episode);

Q_SIGNALS:
    // A message was handed to the sending thread (its text).
    void queued(const QString &text);

private:
    struct Tracked
    {
        AlarmEpisode episode;
        bool told = false;
        QTimer *repeat = nullptr;
    };

    static int keyOf(Monitor monitor, EpisodeKind kind) { return int(monitor) * 2 + int(kind); }
    void tell(const AlarmEpisode &episode, NotifyEvent event);
    void startRepeats(Tracked &tracked);
    void stopRepeats(Tracked &tracked);
    void repeat(int key);

    NotifySettings m_settings;
    CurrentEpisode m_current;
    QHash<int, Tracked> m_tracked;
    QThread m_thread;
    NotifySender *m_sender = nullptr;
};

} // namespace hvi
