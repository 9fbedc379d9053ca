// The Linux half of hungcall.h: /proc shows what a thread is blocked in.

#include "hungcall.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <vector>

namespace hvi {

namespace {

using PQsocketFn = int (*)(const void *);

std::atomic<void (*)()> beforeShutdown{nullptr};

void runBeforeShutdownHook()
{
    if (void (*hook)() = beforeShutdown.load())
        hook();
}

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

// Shuts down for reading the sockets that the thread is blocked on and that
// own accepts (every one when own is empty); single: only when it waits on
// just one socket.
int interruptSockets(qint64 threadOsId, const SocketFilter &own, bool single)
{
    if (threadOsId <= 0)
        return 0;
    const QByteArray call = blockedCall(threadOsId);
    if (call.isEmpty())
        return 0;
    // What each descriptor is, taken before the re-check: if the thread is
    // still in that very call afterwards, these were the sockets it waits on.
    std::vector<std::pair<int, SocketId>> sockets;
    int socketCount = 0;
    for (const int fd : waitedOn(call)) {
        const SocketId id = socketIdOf(fd);
        if (!id.valid())
            continue;
        ++socketCount;
        if (!own || own(id))
            sockets.emplace_back(fd, id);
    }
    // Which of several would be the call's own cannot be told then.
    if (sockets.empty() || (single && socketCount != 1) || blockedCall(threadOsId) != call)
        return 0;
    runBeforeShutdownHook();
    int done = 0;
    for (const auto &[fd, id] : sockets) {
        // For reading only: a client that writes to the socket afterwards
        // gets no SIGPIPE, whatever flags it writes with.
        if (shutdownIfSame(fd, id, SHUT_RD))
            ++done;
    }
    return done;
}

} // namespace

qint64 currentThreadOsId()
{
    return qint64(::gettid());
}

SocketId socketIdOf(int fd)
{
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode))
        return {};
    return SocketId{quint64(st.st_dev), quint64(st.st_ino)};
}

SocketIds openSockets()
{
    SocketIds sockets;
    DIR *dir = ::opendir("/proc/self/fd");
    if (!dir)
        return sockets;
    while (const dirent *entry = ::readdir(dir)) {
        bool number = false;
        const int fd = QByteArray(entry->d_name).toInt(&number);
        if (number && fd != ::dirfd(dir)) {
            if (const SocketId id = socketIdOf(fd); id.valid())
                sockets.insert(id);
        }
    }
    ::closedir(dir);
    return sockets;
}

SocketId postgresSocketId(void *pgconn)
{
    const PQsocketFn socketOf = pqSocket();
    if (!socketOf || !pgconn)
        return {};
    return socketIdOf(socketOf(pgconn));
}

bool shutdownIfSame(int fd, const SocketId &expected, int how)
{
    if (fd < 0 || !expected.valid())
        return false;
    // The duplicate holds on to whatever fd names now: if that is the socket
    // expected, shutting the duplicate down shuts that socket, even should fd
    // be closed and its number taken by another socket meanwhile.
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return false;
    const bool done = socketIdOf(copy) == expected && ::shutdown(copy, how) == 0;
    ::close(copy);
    return done;
}

bool shutdownHandleSocket(const std::function<int()> &socketOf, const SocketId &own, int how)
{
    if (!own.valid())
        return false;
    // The client may be closing this very number as it is read:
    // shutdownIfSame shuts it only while it is still the connection's socket.
    const int fd = socketOf();
    runBeforeShutdownHook();
    return shutdownIfSame(fd, own, how);
}

bool shutdownPostgresSocket(void *pgconn, const SocketId &own)
{
    const PQsocketFn socketOf = pqSocket();
    if (!socketOf || !pgconn)
        return false;
    // libpq writes with MSG_NOSIGNAL: a write after the shutdown fails
    // without a SIGPIPE.
    return shutdownHandleSocket([socketOf, pgconn] { return socketOf(pgconn); }, own, SHUT_RDWR);
}

int interruptBlockedSockets(qint64 threadOsId, const SocketFilter &own)
{
    return interruptSockets(threadOsId, own, false);
}

int interruptBlockedSockets(qint64 threadOsId)
{
    return interruptSockets(threadOsId, SocketFilter(), true);
}

void setBeforeShutdownHook(void (*hook)())
{
    beforeShutdown = hook;
}

} // namespace hvi
