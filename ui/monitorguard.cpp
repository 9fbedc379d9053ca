/*
 * onBreach runs on every request; onAlarm and PlayAlarm only when no alarm is under way, the flag
 * cleared on any exit.
 */
#include "monitorguard.h"

#include "funVolume.h"

#include <QScopeGuard>

namespace hvi {

void MonitorGuard::playAlarm(const QString &soundName)
{
    if (onBreach)
        onBreach(soundName);
    if (m_alarmPlaying)
        return;
    m_alarmPlaying = true;
    const auto done = qScopeGuard([this] { m_alarmPlaying = false; });
    if (onAlarm)
        onAlarm(soundName);
    PlayAlarm(soundName);
}

} // namespace hvi
