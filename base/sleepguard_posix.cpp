/*
 * Keeps a Linux machine from idle sleep by asking logind, over the system bus, for a sleep:idle
 * inhibitor lock and keeping the descriptor it returns. LogindSleepGuard sends the request without
 * waiting. It keeps the answer's descriptor only if hold() is still wanted when the answer
 * arrives, and release() drops both the wish and the descriptor. Each guard logs a refusal once.
 * trySystemSleepGuard makes the same request blocking for a one-off check and lets the lock go
 * with its answer.
 */
#include "sleepguard.h"

#include "logging.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QPointer>

#include <utility>

namespace hvi {

namespace {

// How long logind may take to answer before the hold counts as refused.
constexpr int inhibitTimeoutMs = 10000;

QDBusMessage inhibitCall()
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    // Inhibit's arguments in order are what, who, why and mode; "block" holds sleep off for as
    // long as the descriptor stays open, rather than only delaying it.
    call << QStringLiteral("sleep:idle") << QStringLiteral("HVI Lab Monitor")
         << QStringLiteral("the laboratory's monitors are watching") << QStringLiteral("block");
    return call;
}

QString noBus()
{
    return QCoreApplication::translate("hvi::Sleep", "no system bus");
}

QString refusal(const QDBusError &error)
{
    // Name and message are joined and trimmed, so an empty message leaves no trailing space.
    return QCoreApplication::translate("hvi::Sleep", "logind refused the lock: %1")
        .arg(QStringLiteral("%1 %2").arg(error.name(), error.message()).trimmed());
}

QString noDescriptor()
{
    return QCoreApplication::translate("hvi::Sleep", "logind gave no lock");
}

// The lock is asked for without waiting for logind's answer: a logind that
// hangs never freezes the window. A release that comes before the answer closes the
// lock as soon as it arrives.
class LogindSleepGuard final : public QObject, public SleepGuard
{
public:
    ~LogindSleepGuard() override { release(); }

    void hold() override
    {
        m_wanted = true;
        // m_wanted is set before this return, so hold(), release(), hold() while a request is
        // pending still keeps the coming lock.
        if (m_lock.isValid() || m_pending)
            return;
        QDBusConnection bus = QDBusConnection::systemBus();
        if (!bus.isConnected()) {
            unavailable(QStringLiteral("%1 (%2)").arg(noBus(), bus.lastError().message()));
            return;
        }
        // The watcher is the guard's child and goes with it; m_pending, a QPointer, reads null
        // once the watcher is deleted.
        m_pending = new QDBusPendingCallWatcher(bus.asyncCall(inhibitCall(), inhibitTimeoutMs), this);
        connect(m_pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
            // deleteLater rather than delete, since the watcher is still emitting this signal.
            call->deleteLater();
            m_pending = nullptr;
            const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *call;
            if (reply.isError()) {
                unavailable(refusal(reply.error()));
                return;
            }
            if (!reply.value().isValid()) {
                unavailable(noDescriptor());
                return;
            }
            if (!m_wanted)
                return; // released meanwhile: the answer's descriptor closes with it
            m_lock = reply.value();
            // std::exchange returns the old flag, so the info line is written only on the first
            // grant.
            if (!std::exchange(m_heldOnce, true))
                qCInfo(lcDesk) << "the machine is kept from idle sleep while a monitor watches (logind)";
        });
    }

    void release() override
    {
        m_wanted = false;
        // Closing the last copy of the descriptor ends logind's lock.
        m_lock = QDBusUnixFileDescriptor();
    }

    [[nodiscard]] bool held() const override { return m_lock.isValid(); }

private:
    void unavailable(const QString &why)
    {
        // Each guard warns once; later failures are silent.
        if (std::exchange(m_told, true))
            return;
        qCWarning(lcDesk).noquote() << QStringLiteral("the machine cannot be kept from idle sleep while the "
                                                      "monitors watch: %1; it sleeps by its own power settings")
                                           .arg(why);
    }

    // Whether hold() came after the last release(); the pending answer is kept only then.
    bool m_wanted = false;
    bool m_told = false;
    bool m_heldOnce = false;
    QPointer<QDBusPendingCallWatcher> m_pending;
    QDBusUnixFileDescriptor m_lock;
};

} // namespace

std::unique_ptr<SleepGuard> systemSleepGuard()
{
    return std::make_unique<LogindSleepGuard>();
}

bool trySystemSleepGuard(QString *how, QString *why, int timeoutMs)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        *why = noBus();
        return false;
    }
    // Blocks this thread for up to timeoutMs; a timeout comes back as an error message and is
    // reported as a refusal.
    const QDBusMessage answer = bus.call(inhibitCall(), QDBus::Block, timeoutMs);
    if (answer.type() != QDBusMessage::ReplyMessage) {
        *why = refusal(QDBusError(answer));
        return false;
    }
    const QList<QVariant> args = answer.arguments();
    if (args.isEmpty() || !args.first().value<QDBusUnixFileDescriptor>().isValid()) {
        *why = noDescriptor();
        return false;
    }
    // The lock ends with the answer's descriptor, closed here.
    *how = QCoreApplication::translate("hvi::Sleep", "logind's sleep:idle inhibitor lock");
    return true;
}

} // namespace hvi
