/*
 * Keeps the alarm sound and the error boxes from stacking up: a request made while the same one is
 * still under way is dropped.
 */
#include "monitorguard.h"

#include "audio/funVolume.h"
#include "errors.h"

#include <QScopeGuard>

namespace hvi {

void MonitorGuard::playAlarm(const QString &soundName)
{
    if (m_alarmPlaying)
        return;
    m_alarmPlaying = true;
    // Cleared even when PlayAlarm throws.
    const auto done = qScopeGuard([this] { m_alarmPlaying = false; });
    PlayAlarm(soundName);
}

void MonitorGuard::report(std::exception_ptr error) noexcept
{
    const QString text = errorBoxText(exceptionMessage(error));
    if (m_openBoxes.contains(text))
        return;
    m_openBoxes.append(text);
    try {
        dialogs().errorBox(text);
    } catch (...) {
    }
    m_openBoxes.removeOne(text);
}

} // namespace hvi
