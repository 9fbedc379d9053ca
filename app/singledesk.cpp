#include "singledesk.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileSystemWatcher>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>

#ifdef Q_OS_WIN
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <QSocketNotifier>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace hvi {

namespace {

const QString lockName = QStringLiteral("hvi-lab-monitor.lock");
const QString requestName = QStringLiteral("hvi-lab-monitor.show");
#ifndef Q_OS_WIN
const QString wakeName = QStringLiteral("hvi-lab-monitor.wake");

// Wakes the desk that reads the pipe, if one does; a pipe that nobody reads
// (no desk, or one of an older version) or that is not one is left alone.
void wake(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat info = {};
    if (::fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode)) {
        const char byte = 1;
        (void)!::write(fd, &byte, 1);
    }
    ::close(fd);
}
#endif

} // namespace

SingleDesk::SingleDesk(QObject *parent) : SingleDesk(sessionFolder(), parent) {}

SingleDesk::SingleDesk(const QString &folder, QObject *parent) : QObject(parent), m_folder(folder) {}

SingleDesk::~SingleDesk()
{
#ifndef Q_OS_WIN
    // While the lock is still held: the next desk makes its own pipe.
    if (m_wakeFd >= 0) {
        delete m_wakeNotifier;
        ::close(m_wakeFd);
        QFile::remove(m_folder + QLatin1Char('/') + wakeName);
    }
#endif
}

QString SingleDesk::sessionFolder()
{
#ifdef Q_OS_WIN
    // The local application data is the user's on every session he opens.
    DWORD session = 0;
    if (!::ProcessIdToSessionId(::GetCurrentProcessId(), &session))
        session = 0;
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
           + QStringLiteral("/hvi-lab-monitor/session-%1").arg(session);
#else
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
#endif
}

bool SingleDesk::claim()
{
    if (m_lock)
        return true;
    QDir().mkpath(m_folder);
    auto lock = std::make_unique<QLockFile>(m_folder + QLatin1Char('/') + lockName);
    // Held for as long as the desk runs: never stale by its age, only when
    // the desk that made it has gone.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        // A lock file that cannot even be made (no runtime folder) stops no
        // desk: one that cannot tell is better than none.
        if (lock->error() == QLockFile::LockFailedError)
            return false;
        return true;
    }
    // A request left by a start that found no desk answering is old news.
    QFile::remove(m_folder + QLatin1Char('/') + requestName);
    m_lock = std::move(lock);
    return true;
}

qint64 SingleDesk::holder() const
{
    QLockFile lock(m_folder + QLatin1Char('/') + lockName);
    qint64 pid = 0;
    QString host;
    QString app;
    return lock.getLockInfo(&pid, &host, &app) ? pid : 0;
}

bool SingleDesk::askToShow(int timeoutMs)
{
    const QString path = m_folder + QLatin1Char('/') + requestName;
    QSaveFile request(path);
    if (!request.open(QIODevice::WriteOnly))
        return false;
    request.write(QByteArray::number(QCoreApplication::applicationPid()));
    if (!request.commit())
        return false;
#ifndef Q_OS_WIN
    wake(m_folder + QLatin1Char('/') + wakeName);
#endif
    // The desk takes it away once it has shown its window.
    const QDeadlineTimer deadline(timeoutMs);
    while (QFile::exists(path)) {
        if (deadline.hasExpired()) {
            QFile::remove(path);
            return false;
        }
        QThread::msleep(20);
    }
    return true;
}

void SingleDesk::serve()
{
    if (m_wakeFd >= 0 || m_watcher)
        return;
#ifdef Q_OS_WIN
    watchFolder();
#else
    // A named pipe wakes the desk rather than a watch on the folder: the
    // kernel's teardown of an inotify watch held the desk's exit for about
    // 13 ms, a fifth of a whole run from the start to the first paint and out.
    const QString path = m_folder + QLatin1Char('/') + wakeName;
    const QByteArray name = QFile::encodeName(path);
    QFile::remove(path); // one a killed desk left
    // Opened for writing too, so that it never reads as ended when an asker
    // closes it.
    if (::mkfifo(name.constData(), 0600) == 0
        && (m_wakeFd = ::open(name.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC)) >= 0) {
        m_wakeNotifier = new QSocketNotifier(m_wakeFd, QSocketNotifier::Read, this);
        connect(m_wakeNotifier, &QSocketNotifier::activated, this, [this] {
            char bytes[64];
            while (::read(m_wakeFd, bytes, sizeof bytes) > 0) {
            }
            takeRequest();
        });
    } else {
        // No pipe here (a folder that takes none): the folder is watched.
        watchFolder();
    }
#endif
    takeRequest();
}

void SingleDesk::watchFolder()
{
    m_watcher = new QFileSystemWatcher(this);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &SingleDesk::takeRequest);
    m_watcher->addPath(m_folder);
}

void SingleDesk::takeRequest()
{
    const QString path = m_folder + QLatin1Char('/') + requestName;
    if (!QFile::exists(path))
        return;
    QFile::remove(path);
    Q_EMIT showRequested();
}

} // namespace hvi
