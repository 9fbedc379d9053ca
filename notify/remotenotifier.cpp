/*
 * Turns alarm-episode events into group-chat messages and hands them to a transport, keeping one
 * Tracked entry per monitor and kind in m_tracked. A breach start or a blind notice is told and
 * arms a repeat timer. An acknowledgement stops the repeats. An end stops them and is told only if
 * the start was. Every message goes through tell(), which builds one body per target and enqueues
 * them together. resend() maps stored undelivered messages to target indexes, and stop() maps the
 * transport's leftovers back; after stop(), nothing more is told or resent.
 */
#include "remotenotifier.h"

#include "quit.h"

#include <QLoggingCategory>
#include <QSysInfo>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace hvi {

namespace {
// The sending plug-in's category, for what the program's side has to say of
// the chat.
Q_LOGGING_CATEGORY(lcNotifyDesk, "hvi.notify")

// Kept messages older than this are not sent at the next start: news of a
// day ago is no alarm.
constexpr qint64 keptForMs = 24LL * 60 * 60 * 1000;
} // namespace

// Names the left-out targets by number, at most ten and then "..."; with fourteen extra targets
// the log lists ten numbers followed by "...".
bool limitNotifyTargets(NotifySettings &settings)
{
    if (settings.targets.size() <= maxNotifyTargets)
        return false;
    QStringList numbers;
    for (qsizetype i = maxNotifyTargets; i < settings.targets.size(); ++i) {
        if (numbers.size() == 10) {
            numbers << QStringLiteral("...");
            break;
        }
        const int number = settings.targets.at(i).number;
        // A target without a positive number is named by its 1-based position, the same fallback
        // stop() uses when it turns notices back into messages.
        numbers << QString::number(number > 0 ? number : int(i) + 1);
    }
    qCWarning(lcNotifyDesk).noquote()
        << QStringLiteral("[Notify] names %1 targets; only the first %2 are told, the other %3 are left out "
                          "(numbers %4)")
               .arg(settings.targets.size())
               .arg(maxNotifyTargets)
               .arg(settings.targets.size() - maxNotifyTargets)
               .arg(numbers.join(QStringLiteral(", ")));
    // Keeps the first targets in their order; those past the limit are dropped from the settings
    // themselves.
    settings.targets.resize(maxNotifyTargets);
    return true;
}

// The transport may be null; tell(), resend() and stop() then do nothing.
RemoteNotifier::RemoteNotifier(NotifySettings settings, std::unique_ptr<NotifyTransport> transport, QObject *parent)
    : QObject(parent), m_settings(std::move(settings)), m_transport(std::move(transport))
{
    setObjectName(QStringLiteral("remoteNotifier"));
    // The transport sends to as many; limitNotifyTargets() said so.
    if (m_settings.targets.size() > maxNotifyTargets)
        m_settings.targets.resize(maxNotifyTargets);
}

RemoteNotifier::~RemoteNotifier() = default;

void RemoteNotifier::resend(const QList<UnsentMessage> &messages, const QDateTime &now)
{
    // After stop() or without a transport nothing is resent and nothing is logged.
    if (messages.isEmpty() || m_stopped || !m_transport)
        return;
    QList<PendingNotice> notices;
    int old = 0;
    int unknown = 0;
    for (const UnsentMessage &message : messages) {
        // A message queued 25 hours before now gives 90,000,000 ms, more than 86,400,000, and is
        // dropped; one without a valid time is counted with them.
        if (!message.queued.isValid() || message.queued.msecsTo(now) > keptForMs) {
            ++old;
            continue;
        }
        // The same target: its number and its kind (the body is made for
        // that kind of robot).
        const auto found = std::find_if(m_settings.targets.cbegin(), m_settings.targets.cend(),
                                        [&message](const NotifyTarget &t) {
                                            // If two targets share a number and kind, the first of
                                            // them takes the message.
                                            return t.number == message.target
                                                   && notifyKindName(t.kind) == message.kind;
                                        });
        if (found == m_settings.targets.cend()) {
            ++unknown;
            continue;
        }
        // The target's position in m_settings.targets is what the transport's notices refer to;
        // stop() maps it back the same way.
        notices.append({int(found - m_settings.targets.cbegin()), message.body, message.queued.toMSecsSinceEpoch()});
    }
    // Called even when every message was dropped, with an empty list.
    m_transport->resend(notices);
    qCInfo(lcNotifyDesk).noquote()
        << QStringLiteral("%1 messages for the group chat that the last run could not deliver: %2 are sent now, "
                          "%3 older than a day are dropped, %4 whose target is no longer set are dropped")
               .arg(messages.size())
               .arg(notices.size())
               .arg(old)
               .arg(unknown);
}

// A second call returns nothing, since m_stopped is already set.
QList<UnsentMessage> RemoteNotifier::stop(int waitMs)
{
    if (m_stopped || !m_transport)
        return {};
    m_stopped = true;
    // Timers are stopped before the transport, so none fires into tell() while the sending thread
    // is being taken down.
    for (Tracked &tracked : m_tracked)
        stopRepeats(tracked);
    bool ended = false;
    const QList<PendingNotice> notices = m_transport->stop(waitMs, &ended);
    if (!ended) {
        // Still in Qt's network code: it ends by itself, or with the process.
        StrayThreads::add();
        (void)m_transport.release();
        qCWarning(lcNotifyDesk).noquote()
            << QStringLiteral("the sending to the group chat did not end within %1 ms; the desk closes without "
                              "it")
                   .arg(waitMs);
    }
    QList<UnsentMessage> unsent;
    for (const PendingNotice &notice : notices) {
        // Notices naming a target outside the current list are skipped.
        if (notice.target < 0 || notice.target >= m_settings.targets.size())
            continue;
        const NotifyTarget &target = m_settings.targets.at(notice.target);
        unsent.append({target.number > 0 ? target.number : notice.target + 1, notifyKindName(target.kind),
                       notice.body, QDateTime::fromMSecsSinceEpoch(notice.queuedMs)});
    }
    return unsent;
}

QString RemoteNotifier::lab() const
{
    // Falls back to the machine's host name when no lab name is set.
    return m_settings.lab.isEmpty() ? QSysInfo::machineHostName() : m_settings.lab;
}

bool RemoteNotifier::repeating(Monitor monitor, EpisodeKind kind) const
{
    const auto found = m_tracked.constFind(keyOf(monitor, kind));
    // True only while the entry's timer exists and is running; an acknowledged or ended episode
    // has none.
    return found != m_tracked.constEnd() && found->repeat && found->repeat->isActive();
}

void RemoteNotifier::episodeStarted(const AlarmEpisode &episode)
{
    Tracked &tracked = m_tracked[keyOf(episode.monitor, episode.kind)];
    // A new episode of the same monitor and kind replaces the old entry; its timer is stopped
    // first so it does not keep firing.
    stopRepeats(tracked);
    tracked = Tracked{episode};
    // A blind monitor is told once it has stayed blind (blindNoticed).
    if (episode.kind == EpisodeKind::Breach) {
        tracked.told = true;
        tell(episode, NotifyEvent::Start);
        startRepeats(tracked);
    }
}

void RemoteNotifier::blindNoticed(const AlarmEpisode &episode)
{
    // Creates the entry if episodeStarted did not; a second notice for the same entry is ignored
    // through told.
    Tracked &tracked = m_tracked[keyOf(episode.monitor, episode.kind)];
    if (tracked.told)
        return;
    tracked.episode = episode;
    tracked.told = true;
    tell(episode, NotifyEvent::Start);
    // An episode already acknowledged is told once but not repeated.
    if (!episode.acknowledged.isValid())
        startRepeats(tracked);
}

void RemoteNotifier::episodeEnded(const AlarmEpisode &episode)
{
    const auto found = m_tracked.find(keyOf(episode.monitor, episode.kind));
    if (found == m_tracked.end())
        return;
    stopRepeats(*found);
    const bool told = found->told;
    // The entry goes whether or not anything was told, so a blind episode that ends before its
    // notice disappears silently.
    m_tracked.erase(found);
    // Cut short by the desk's end, it is not over: no "over" is told.
    if (told && episode.endCause != EpisodeEnd::DeskClosed)
        tell(episode, NotifyEvent::End);
}

void RemoteNotifier::episodeAcknowledged(const AlarmEpisode &episode)
{
    const auto found = m_tracked.find(keyOf(episode.monitor, episode.kind));
    if (found == m_tracked.end())
        return;
    // Repeats stop even for an episode never told; only a told one sends the acknowledgement.
    stopRepeats(*found);
    found->episode = episode;
    if (found->told)
        tell(episode, NotifyEvent::Acknowledged);
}

void RemoteNotifier::abandonedEpisodesClosed(const QList<AlarmEpisode> &episodes)
{
    for (const AlarmEpisode &episode : episodes) {
        // An episode of this run's own is never among them.
        const auto found = m_tracked.constFind(keyOf(episode.monitor, episode.kind));
        // An episode matching a tracked entry's monitor, kind and start is this run's own and is
        // skipped; every other one is told as ended, told before or not.
        if (found != m_tracked.constEnd() && found->episode.start == episode.start)
            continue;
        tell(episode, NotifyEvent::End);
    }
}

void RemoteNotifier::tell(const AlarmEpisode &episode, NotifyEvent event)
{
    // When nothing is sent, the queued signal is not emitted either.
    if (m_settings.targets.isEmpty() || !m_transport || m_stopped)
        return;
    const QString name = lab();
    const QString text = notifyText(episode, event, name);
    QList<QByteArray> bodies;
    for (const NotifyTarget &target : std::as_const(m_settings.targets))
        bodies << notifyBody(target.kind, episode, event, name, text);
    m_transport->enqueue(bodies);
    Q_EMIT queued(text);
}

void RemoteNotifier::startRepeats(Tracked &tracked)
{
    // A repeatMs of zero or less turns repeats off.
    if (m_settings.repeatMs <= 0)
        return;
    if (!tracked.repeat) {
        const int key = keyOf(tracked.episode.monitor, tracked.episode.kind);
        tracked.repeat = new QTimer(this);
        tracked.repeat->setObjectName(QStringLiteral("tmrNotifyRepeat"));
        // The lambda captures the key, not the Tracked reference, because entries in the QHash may
        // move when it grows.
        connect(tracked.repeat, &QTimer::timeout, this, [this, key] { repeat(key); });
    }
    // QTimer takes an int, so repeatMs is clamped: 3,000,000,000 becomes 2,147,483,647.
    tracked.repeat->start(int(std::min<qint64>(m_settings.repeatMs, std::numeric_limits<int>::max())));
}

void RemoteNotifier::stopRepeats(Tracked &tracked)
{
    if (tracked.repeat) {
        tracked.repeat->stop();
        // Stopped at once so no further timeout arrives; the event loop deletes it, and the
        // cleared pointer lets startRepeats make a fresh one.
        tracked.repeat->deleteLater();
        tracked.repeat = nullptr;
    }
}

void RemoteNotifier::repeat(int key)
{
    const auto found = m_tracked.constFind(key);
    // The entry may have been removed since the timer fired.
    if (found == m_tracked.constEnd())
        return;
    AlarmEpisode episode = found->episode;
    if (m_current) {
        // The current episode, when the callback gives one, replaces the stored copy so the repeat
        // carries up-to-date values.
        if (const std::optional<AlarmEpisode> now = m_current(episode.monitor, episode.kind))
            episode = *now;
    }
    // An acknowledged episode sends no repeat; the timer is not stopped here.
    if (episode.acknowledged.isValid())
        return;
    tell(episode, NotifyEvent::Repeat);
}

} // namespace hvi
