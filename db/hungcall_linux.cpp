// The Linux half of hungcall.h: /proc shows what a thread is blocked in.

#include "hungcall.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <vector>

namespace hvi {

namespace {

using PQsocketFn = int (*)(const void *);

// libpq as the QPSQL plugin loaded it; never loaded here.
PQsocketFn pqSocket()
{
    static const PQsocketFn fn = [] {
        void *lib = ::dlopen("libpq.so.5", RTLD_LAZY | RTLD_NOLOAD);
        return lib ? reinterpret_cast<PQsocketFn>(::dlsym(lib, "PQsocket")) : nullptr;
    }();
    return fn;
}

// "nr arg0 arg1 ..." of the system call the thread is blocked in; empty when
// it is running or not in a system call.
QByteArray blockedCall(qint64 tid)
{
    QFile file(QStringLiteral("/proc/self/task/%1/syscall").arg(tid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = file.readAll().trimmed();
    if (line.isEmpty() || line == "running" || line.startsWith('-'))
        return {};
    return line;
}

// Reads size bytes of this process's memory at address; false where nothing
// is mapped (the blocked thread may have moved on meanwhile).
bool readOwnMemory(quint64 address, void *into, size_t size)
{
    const int mem = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    if (mem < 0)
        return false;
    const ssize_t got = ::pread(mem, into, size, off_t(address));
    ::close(mem);
    return got == ssize_t(size);
}

std::set<int> epollTargets(int epfd)
{
    std::set<int> fds;
    QFile info(QStringLiteral("/proc/self/fdinfo/%1").arg(epfd));
    if (!info.open(QIODevice::ReadOnly))
        return fds;
    for (const QByteArray &line : info.readAll().split('\n')) {
        if (line.startsWith("tfd:"))
            fds.insert(line.mid(4).trimmed().split(' ').value(0).toInt());
    }
    return fds;
}

// The file descriptors that the blocked system call waits on.
std::set<int> waitedOn(const QByteArray &call)
{
    const QList<QByteArray> words = call.split(' ');
    if (words.size() < 4)
        return {};
    const long nr = words[0].toLong();
    quint64 a[3];
    for (int i = 0; i < 3; ++i)
        a[i] = words[i + 1].toULongLong(nullptr, 16);
    std::set<int> fds;
    switch (nr) {
    case SYS_read:
    case SYS_readv:
    case SYS_recvfrom:
    case SYS_recvmsg:
    case SYS_recvmmsg:
    case SYS_connect:
        fds.insert(int(a[0]));
        break;
#ifdef SYS_poll
    case SYS_poll:
#endif
    case SYS_ppoll: {
        const quint64 count = std::min<quint64>(a[1], 64);
        std::vector<pollfd> polled(size_t(count), pollfd{});
        if (count > 0 && readOwnMemory(a[0], polled.data(), size_t(count) * sizeof(pollfd))) {
            for (const pollfd &p : polled)
                fds.insert(p.fd);
        }
        break;
    }
#ifdef SYS_select
    case SYS_select:
#endif
    case SYS_pselect6: {
        const int count = int(std::min<quint64>(a[0], FD_SETSIZE));
        for (const quint64 set : {a[1], a[2]}) {
            fd_set bits;
            if (set == 0 || !readOwnMemory(set, &bits, sizeof bits))
                continue;
            for (int fd = 0; fd < count; ++fd) {
                if (FD_ISSET(fd, &bits))
                    fds.insert(fd);
            }
        }
        break;
    }
#ifdef SYS_epoll_wait
    case SYS_epoll_wait:
#endif
    case SYS_epoll_pwait:
#ifdef SYS_epoll_pwait2
    case SYS_epoll_pwait2:
#endif
        fds = epollTargets(int(a[0]));
        break;
    default:
        break;
    }
    return fds;
}

bool isSocket(int fd)
{
    struct stat st;
    return fd >= 0 && ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

} // namespace

qint64 currentThreadOsId()
{
    return qint64(::gettid());
}

bool shutdownPostgresSocket(void *pgconn)
{
    const PQsocketFn socketOf = pqSocket();
    if (!socketOf || !pgconn)
        return false;
    const int fd = socketOf(pgconn);
    // libpq writes with MSG_NOSIGNAL: a write after the shutdown fails
    // without a SIGPIPE.
    return fd >= 0 && ::shutdown(fd, SHUT_RDWR) == 0;
}

int interruptBlockedSockets(qint64 threadOsId)
{
    if (threadOsId <= 0)
        return 0;
    const QByteArray call = blockedCall(threadOsId);
    if (call.isEmpty())
        return 0;
    const std::set<int> fds = waitedOn(call);
    // Only while the thread is still in that very call: the descriptors it
    // named are then still its own.
    if (fds.empty() || blockedCall(threadOsId) != call)
        return 0;
    int done = 0;
    for (const int fd : fds) {
        // For reading only: a client that writes to the socket afterwards
        // gets no SIGPIPE, whatever flags it writes with.
        if (isSocket(fd) && ::shutdown(fd, SHUT_RD) == 0)
            ++done;
    }
    return done;
}

} // namespace hvi
