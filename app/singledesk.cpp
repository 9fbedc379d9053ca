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
#endif

namespace hvi {

namespace {

const QString lockName = QStringLiteral("hvi-lab-monitor.lock");
const QString requestName = QStringLiteral("hvi-lab-monitor.show");

} // namespace

SingleDesk::SingleDesk(QObject *parent) : SingleDesk(sessionFolder(), parent) {}

SingleDesk::SingleDesk(const QString &folder, QObject *parent) : QObject(parent), m_folder(folder) {}

SingleDesk::~SingleDesk() = default;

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
    if (m_watcher)
        return;
    m_watcher = new QFileSystemWatcher(this);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &SingleDesk::takeRequest);
    m_watcher->addPath(m_folder);
    takeRequest();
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
