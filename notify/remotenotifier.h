#pragma once
// Tells the lab's group chat about alarm episodes: at a breach's start, at a
// blind monitor's notice (after a few failed ticks, as the tray does), at the
// end of an episode that was told, and again every RepeatMinutes while it
// lasts, until it ends or an operator acknowledges it (which is told too).
//
// The messages are made on the window's thread (in the desk's language) and
// handed to a transport (notifyplugin.h) that sends them from a thread of its
// own: a target that hangs or fails never delays a monitor's tick.

#include "alarmepisode.h"
#include "eventhistory.h"
#include "notifymessage.h"
#include "notifyplugin.h"
#include "notifysettings.h"

#include <QHash>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace hvi {

// Leaves out the targets beyond maxNotifyTargets, with one line in the log
// (hvi.notify) naming their numbers; false when none were left out.
bool limitNotifyTargets(NotifySettings &settings);

class RemoteNotifier : public QObject
{
    Q_OBJECT
public:
    // The episode under way for a monitor and kind, as it stands now (for the
    // values of a repeat); the notifier keeps its own copy otherwise.
    using CurrentEpisode = std::function<std::optional<AlarmEpisode>(Monitor, EpisodeKind)>;

    RemoteNotifier(NotifySettings settings, std::unique_ptr<NotifyTransport> transport, QObject *parent = nullptr);
    // Deletes the transport, which waits for its thread.
    ~RemoteNotifier() override;

    void setCurrentEpisode(CurrentEpisode current) { m_current = std::move(current); }
    [[nodiscard]] const NotifySettings &settings() const { return m_settings; }
    // The lab's name in the messages.
    [[nodiscard]] QString lab() const;
    // Whether the episode of monitor and kind is told again later.
    [[nodiscard]] bool repeating(Monitor monitor, EpisodeKind kind) const;

    // Messages an earlier run could not deliver (takeUnsentMessages): those
    // of the last day go out first, in their order, each to the target of
    // the same number and kind; the others are dropped and counted in the
    // log. Call it before anything is told.
    void resend(const QList<UnsentMessage> &messages, const QDateTime &now = QDateTime::currentDateTime());
    // The desk closes: the requests under way are abandoned and nothing more
    // is sent; returns, within about waitMs, the messages not delivered,
    // for the history to keep. A sending thread that has not ended by then
    // is left to end by itself (counted among the stray threads).
    [[nodiscard]] QList<UnsentMessage> stop(int waitMs);

public Q_SLOTS:
    void episodeStarted(const hvi::AlarmEpisode &episode);
    void blindNoticed(const hvi::AlarmEpisode &episode);
    void episodeEnded(const hvi::AlarmEpisode &episode);
    void episodeAcknowledged(const hvi::AlarmEpisode &episode);
    // Episodes that a desk which stopped without a word (killed, crashed, a
    // power cut) left under way, ended at its next start: each is told as
    // over, saying so.
    void abandonedEpisodesClosed(const QList<hvi::AlarmEpisode> &episodes);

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
    std::unique_ptr<NotifyTransport> m_transport;
    bool m_stopped = false;
};

} // namespace hvi
