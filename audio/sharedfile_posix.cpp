#include "sharedfile.h"

#include <QDeadlineTimer>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

namespace hvi {

SharedFile::SharedFile(const QString &path)
{
    // No link is followed: in a folder every user writes into, a link would
    // let one user make another's desk write wherever he likes.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return;
    }
    // Whoever made it lets everyone read and write it, whatever his umask.
    if (st.st_uid == ::geteuid())
        (void)::fchmod(fd, 0666);
    m_handle = fd;
}

SharedFile::~SharedFile()
{
    if (m_handle < 0)
        return;
    if (m_locked)
        (void)::flock(int(m_handle), LOCK_UN);
    ::close(int(m_handle));
}

bool SharedFile::isOpen() const
{
    return m_handle >= 0;
}

bool SharedFile::lock(int timeoutMs)
{
    if (m_handle < 0)
        return false;
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (::flock(int(m_handle), LOCK_EX | LOCK_NB) == 0) {
            m_locked = true;
            return true;
        }
        if ((errno != EWOULDBLOCK && errno != EINTR) || deadline.hasExpired())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

QByteArray SharedFile::read()
{
    QByteArray content;
    if (m_handle < 0)
        return content;
    char buffer[4096];
    off_t offset = 0;
    for (;;) {
        const ssize_t got = ::pread(int(m_handle), buffer, sizeof buffer, offset);
        if (got <= 0 || content.size() > 1024 * 1024)
            break;
        content.append(buffer, qsizetype(got));
        offset += got;
    }
    return content;
}

bool SharedFile::write(const QByteArray &content)
{
    if (m_handle < 0 || ::ftruncate(int(m_handle), 0) != 0)
        return false;
    qsizetype done = 0;
    while (done < content.size()) {
        const ssize_t put = ::pwrite(int(m_handle), content.constData() + done, size_t(content.size() - done), done);
        if (put <= 0)
            return false;
        done += put;
    }
    return ::fsync(int(m_handle)) == 0;
}

bool makeSharedFolder(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), 01777) == 0)
        (void)::chmod(name.constData(), 01777); // past the umask
    struct stat st;
    // Not a link, and sticky if others may write into it: nobody removes
    // or replaces another's file there.
    return ::lstat(name.constData(), &st) == 0 && S_ISDIR(st.st_mode)
           && ((st.st_mode & S_IWOTH) == 0 || (st.st_mode & S_ISVTX) != 0);
}

qint64 currentProcessId()
{
    return qint64(::getpid());
}

QString processStartToken(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = stat.readAll();
    // The command name, in parentheses, may hold blanks: the fields are
    // counted from its end. The start time is the 22nd field.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return {};
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    return fields.size() > 19 ? QString::fromLatin1(fields.at(19)) : QString();
}

bool processRunning(qint64 pid, const QString &startToken)
{
    if (pid <= 0)
        return false;
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
        return false;
    const QString now = processStartToken(pid);
    return startToken.isEmpty() || now.isEmpty() || now == startToken;
}

} // namespace hvi
