#pragma once
// A periodic timer with the desktop-timer semantics the monitors are built on:
// setting a property to the value it already has does nothing, any other change
// restarts the countdown, an interval of 0 never ticks, and the first tick comes
// one whole interval after enabling. QTimer alone restarts on an unchanged
// interval and spins at interval 0, so it is wrapped here.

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

    QTimer m_timer;
    bool m_enabled = false;
    quint32 m_interval = 1000;
};

} // namespace hvi
