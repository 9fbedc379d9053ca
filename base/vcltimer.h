#pragma once
// A periodic timer with the desktop-timer semantics the monitors are built on:
// setting a property to the value it already has does nothing, any other change
// restarts the countdown, an interval of 0 never ticks, and the first tick comes
// one whole interval after enabling, never early. QTimer alone restarts on an
// unchanged interval and spins at interval 0, so it is wrapped here.
//
// Each tick is handed on through a queued call, so the QTimer's own activation
// has ended when the handler runs: Qt never re-enters a timer whose slot is
// still on the stack, but the monitors must go on ticking inside a modal box
// that their own handler opened. A tick that falls due while the thread is
// busy, or while it waits for the database or the sound (TickHold), is
// delivered once afterwards; ticks never pile up.

#include <QObject>
#include <QTimer>

namespace hvi {

class VclTimer : public QObject
{
    Q_OBJECT
public:
    explicit VclTimer(QObject *parent = nullptr);

    [[nodiscard]] bool enabled() const { return m_enabled; }
    [[nodiscard]] quint32 interval() const { return m_interval; }

    // Raises ResourceError "Not enough timers available" when the system
    // refuses the timer; the flag is then kept but nothing ticks.
    void setEnabled(bool enabled);
    void setInterval(quint32 milliseconds);

    // True while a countdown runs (enabled, interval > 0, timer granted).
    [[nodiscard]] bool isActive() const { return m_timer.isActive(); }

    // The largest interval QTimer can hold.
    static constexpr quint32 maxInterval = 0x7fffffffu;

Q_SIGNALS:
    void timeout();

private:
    void update();
    void fire();
    void deliver(quint64 generation);

    QTimer m_timer;
    quint64 m_generation = 0;
    bool m_queued = false;
    bool m_held = false;
    bool m_enabled = false;
    quint32 m_interval = 1000;
};

} // namespace hvi
