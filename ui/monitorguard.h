#pragma once
// What a monitor's tick does when it runs nested inside a modal box that the
// same monitor opened (an error box, or a volume message during its alarm):
// timer ticks are dispatched while such a box waits, so without care every
// tick would stack one more identical box or start one more alarm.
//
// - A failing tick always reaches the operator: its error opens a box, unless
//   a box of this monitor with the very same text is still open. Then the
//   open box already says it, and no second copy is stacked.
// - A tick nested inside this monitor's own alarm still polls and updates the
//   window, but does not start a second alarm: the pending one sounds as soon
//   as its box is dismissed.
// Once the field is mended the next tick simply succeeds; nothing has to be
// reset by hand.

#include "dialogs.h"

#include <QStringList>

#include <functional>

namespace hvi {

class MonitorGuard
{
public:
    // Runs fn; an escaping exception is shown as described above.
    template<typename Fn>
    void run(Fn &&fn) noexcept
    {
        try {
            fn();
        } catch (...) {
            showException(std::current_exception(), &m_openBoxes);
        }
    }

    // Sounds the monitor's alarm (PlayAlarm), unless this monitor's alarm is
    // already under way further up the stack.
    void playAlarm(const QString &soundName);

    // Called with the sound's name as an alarm starts (not for one that is
    // skipped because it is already under way): the event recorder's hook.
    std::function<void(const QString &soundName)> onAlarm;
    // Called with the sound's name whenever the check asks for the alarm,
    // also when it is skipped: the breach goes on (the alarm episode's hook).
    std::function<void(const QString &soundName)> onBreach;
    // Whether this monitor's alarm is under way further up the stack (a
    // tick now runs nested inside it).
    [[nodiscard]] bool alarmPlaying() const { return m_alarmPlaying; }

    // Texts of this monitor's error boxes now open (for tests).
    [[nodiscard]] const QStringList &openBoxes() const { return m_openBoxes; }

private:
    QStringList m_openBoxes;
    bool m_alarmPlaying = false;
};

} // namespace hvi
