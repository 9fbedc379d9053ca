#include "remotenotifier.h"

#include <QSysInfo>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace hvi {

RemoteNotifier::RemoteNotifier(NotifySettings settings, std::unique_ptr<NotifyTransport> transport, QObject *parent)
    : QObject(parent), m_settings(std::move(settings)), m_transport(std::move(transport))
{
    setObjectName(QStringLiteral("remoteNotifier"));
}

RemoteNotifier::~RemoteNotifier() = default;

QString RemoteNotifier::lab() const
{
    return m_settings.lab.isEmpty() ? QSysInfo::machineHostName() : m_settings.lab;
}

bool RemoteNotifier::repeating(Monitor monitor, EpisodeKind kind) const
{
    const auto found = m_tracked.constFind(keyOf(monitor, kind));
    return found != m_tracked.constEnd() && found->repeat && found->repeat->isActive();
}

void RemoteNotifier::episodeStarted(const AlarmEpisode &episode)
{
    Tracked &tracked = m_tracked[keyOf(episode.monitor, episode.kind)];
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
    Tracked &tracked = m_tracked[keyOf(episode.monitor, episode.kind)];
    if (tracked.told)
        return;
    tracked.episode = episode;
    tracked.told = true;
    tell(episode, NotifyEvent::Start);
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
        if (found != m_tracked.constEnd() && found->episode.start == episode.start)
            continue;
        tell(episode, NotifyEvent::End);
    }
}

void RemoteNotifier::tell(const AlarmEpisode &episode, NotifyEvent event)
{
    if (m_settings.targets.isEmpty() || !m_transport)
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
    if (m_settings.repeatMs <= 0)
        return;
    if (!tracked.repeat) {
        const int key = keyOf(tracked.episode.monitor, tracked.episode.kind);
        tracked.repeat = new QTimer(this);
        tracked.repeat->setObjectName(QStringLiteral("tmrNotifyRepeat"));
        connect(tracked.repeat, &QTimer::timeout, this, [this, key] { repeat(key); });
    }
    tracked.repeat->start(int(std::min<qint64>(m_settings.repeatMs, std::numeric_limits<int>::max())));
}

void RemoteNotifier::stopRepeats(Tracked &tracked)
{
    if (tracked.repeat) {
        tracked.repeat->stop();
        tracked.repeat->deleteLater();
        tracked.repeat = nullptr;
    }
}

void RemoteNotifier::repeat(int key)
{
    const auto found = m_tracked.constFind(key);
    if (found == m_tracked.constEnd())
        return;
    AlarmEpisode episode = found->episode;
    if (m_current) {
        if (const std::optional<AlarmEpisode> now = m_current(episode.monitor, episode.kind))
            episode = *now;
    }
    if (episode.acknowledged.isValid())
        return;
    tell(episode, NotifyEvent::Repeat);
}

} // namespace hvi
