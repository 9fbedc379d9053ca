/*
 * Runs a private dbus-daemon from a configuration written into a temporary folder and reads the
 * bus address it prints. It connects to that bus under a fixed connection name and exports a
 * Manager as org.freedesktop.login1 at the logind object path. Manager's Inhibit records each
 * request. It then either answers with an access-denied error, or returns the write end of a new
 * pipe and counts a release once the read end reaches end of file. The constructor stops at the
 * first failing step and keeps the reason for error(). The destructor disconnects, has the Manager
 * deleted on its own thread, joins that thread and terminates the daemon.
 */
#include "logindstandin.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusUnixFileDescriptor>
#include <QDeadlineTimer>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>

#include <fcntl.h>
#include <unistd.h>

namespace hvi::test {

namespace {

const QString busName = QStringLiteral("hvi-test-logind");

class Manager : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    // These are atomic because Inhibit runs on the Manager's thread while the accessors read them
    // from the test's thread.
    std::atomic<int> taken{0};
    std::atomic<int> released{0};
    std::atomic<bool> refuse{false};
    // Guards requests, which the test's thread copies while Inhibit appends to it.
    mutable QMutex mutex;
    QStringList requests;

public Q_SLOTS:
    QDBusUnixFileDescriptor Inhibit(const QString &what, const QString &who, const QString &why,
                                    const QString &mode)
    {
        {
            QMutexLocker lock(&mutex);
            requests << QStringList{what, who, why, mode}.join(QLatin1Char('|'));
        }
        // The request is recorded before this check, so refused calls also appear in requests().
        if (refuse) {
            sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Permission denied"));
            return {};
        }
        // O_CLOEXEC keeps both ends of the pipe out of any program the test process executes.
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            sendErrorReply(QDBusError::Failed, QStringLiteral("pipe failed"));
            return {};
        }
        // The caller's end: the reply carries a copy; ours closes now.
        QDBusUnixFileDescriptor lock(fds[1]);
        ::close(fds[1]);
        ++taken;
        // Readable at the end of file: every copy of the other end closed.
        auto *closed = new QSocketNotifier(fds[0], QSocketNotifier::Read, this);
        // Bytes written into the caller's end are read and ignored. Only a read that returns zero
        // (end of file) or an error counts as a release, after which the notifier is disabled, the
        // read end is closed and released is raised once.
        connect(closed, &QSocketNotifier::activated, this, [this, closed, fd = fds[0]] {
            char byte = 0;
            if (::read(fd, &byte, 1) > 0)
                return;
            closed->setEnabled(false);
            closed->deleteLater();
            ::close(fd);
            ++released;
        });
        return lock;
    }
};

} // namespace

class LogindStandIn::Private
{
public:
    QTemporaryDir dir;
    QProcess daemon;
    QString address;
    QString error;
    QThread thread;
    Manager *manager = nullptr;
};

LogindStandIn::LogindStandIn() : d(std::make_unique<Private>())
{
    const QString config = d->dir.filePath(QStringLiteral("bus.conf"));
    {
        QFile f(config);
        if (!f.open(QIODevice::WriteOnly)) {
            d->error = f.errorString();
            return;
        }
        f.write(QStringLiteral(
                    "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                    " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                    "<busconfig>\n"
                    "  <type>session</type>\n"
                    "  <listen>unix:path=%1</listen>\n"
                    "  <auth>EXTERNAL</auth>\n"
                    "  <policy context=\"default\">\n"
                    "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                    "    <allow eavesdrop=\"true\"/>\n"
                    "    <allow own=\"*\"/>\n"
                    "  </policy>\n"
                    "</busconfig>\n")
                    .arg(d->dir.filePath(QStringLiteral("bus")))
                    .toUtf8());
    }
    // --nofork keeps the daemon a child of this QProcess, so terminate() in the destructor reaches
    // it. --print-address writes the bus address as the first line of its output.
    d->daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config,
                                                    QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    if (!d->daemon.waitForStarted(10000)) {
        d->error = QStringLiteral("dbus-daemon: %1").arg(d->daemon.errorString());
        return;
    }
    const QDeadlineTimer deadline(10000);
    // Waits in 100 ms steps for that line until ten seconds pass or the daemon exits. If the
    // address is still empty afterwards, the daemon's standard error is reported.
    while (!d->daemon.canReadLine() && !deadline.hasExpired() && d->daemon.state() == QProcess::Running)
        d->daemon.waitForReadyRead(100);
    d->address = QString::fromUtf8(d->daemon.readLine()).trimmed();
    if (d->address.isEmpty()) {
        d->error = QStringLiteral("dbus-daemon gave no address: %1")
                       .arg(QString::fromLocal8Bit(d->daemon.readAllStandardError()));
        return;
    }
    // The fixed connection name is what the destructor disconnects by.
    QDBusConnection bus = QDBusConnection::connectToBus(d->address, busName);
    if (!bus.isConnected()) {
        d->error = bus.lastError().message();
        return;
    }
    // Its calls are answered on a thread of its own: a caller on the test's
    // thread that waits for the answer still gets it.
    d->manager = new Manager;
    d->manager->moveToThread(&d->thread);
    d->thread.start();
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/login1"), d->manager,
                            QDBusConnection::ExportAllSlots)
        || !bus.registerService(QStringLiteral("org.freedesktop.login1"))) {
        d->error = bus.lastError().message();
        return;
    }
}

LogindStandIn::~LogindStandIn()
{
    QDBusConnection::disconnectFromBus(busName);
    if (d->manager) {
        // The Manager lives on d->thread, so its deletion is requested through that thread's event
        // loop instead of by deleting it here.
        QMetaObject::invokeMethod(d->manager, &QObject::deleteLater);
        d->thread.quit();
        d->thread.wait();
    }
    d->daemon.terminate();
    d->daemon.waitForFinished(5000);
}

bool LogindStandIn::ok() const
{
    // Both conditions are needed. If registration fails after the Manager was created, ok() is
    // still false because error is set.
    return d->error.isEmpty() && d->manager;
}

QString LogindStandIn::error() const
{
    return d->error;
}

QString LogindStandIn::address() const
{
    return d->address;
}

int LogindStandIn::taken() const
{
    // Each counter reads 0 when the constructor stopped before it created the Manager.
    return d->manager ? d->manager->taken.load() : 0;
}

int LogindStandIn::released() const
{
    return d->manager ? d->manager->released.load() : 0;
}

QStringList LogindStandIn::requests() const
{
    if (!d->manager)
        return {};
    QMutexLocker lock(&d->manager->mutex);
    return d->manager->requests;
}

// The flag is atomic, so the change applies to the next Inhibit call answered on the Manager's
// thread.
void LogindStandIn::setRefuse(bool refuse)
{
    if (d->manager)
        d->manager->refuse = refuse;
}

} // namespace hvi::test

#include "logindstandin.moc"
