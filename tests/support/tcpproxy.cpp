/*
 * Forwards TCP connections from a loopback listener to one target, all on a single thread that
 * polls the listener, an eventfd used for wake-ups, and both ends of every link. partition()
 * raises a flag and bumps a counter. On its next pass the thread marks every link it holds silent,
 * and while the flag is up it accepts new clients without opening an upstream for them. Silent
 * links are still read and their bytes discarded, so a client closing its end is still seen. The
 * test thread reads the open and accepted counts as atomics. The destructor stops the thread
 * through the stopping flag and the eventfd, then closes the listener.
 */
#include "tcpproxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace hvi::test {

namespace {

// Writes all of data to a blocking socket; false when the peer is gone.
bool sendAll(int fd, const char *data, ssize_t size)
{
    while (size > 0) {
        // MSG_NOSIGNAL makes a write to a closed peer fail with an error instead of raising
        // SIGPIPE; a send of 0 bytes also counts as the peer being gone.
        const ssize_t sent = ::send(fd, data, size_t(size), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        data += sent;
        size -= sent;
    }
    return true;
}

} // namespace

struct TcpProxy::State
{
    // An end is -1 once closed; run() drops a link at the end of a pass when both ends are -1.
    struct Link
    {
        int client = -1;
        int upstream = -1;
        // Lived through a partition (or was accepted during one): never
        // forwards again.
        bool silent = false;
    };

    QString targetHost;
    int targetPort = 0;
    int listener = -1;
    int wake = -1;
    int port = 0;
    QString error;
    std::thread thread;
    std::atomic<bool> stopping{false};
    // Both the flag and the counter are needed: the flag makes accepts during the partition
    // silent, and the counter makes sure links that existed at partition() get marked even if
    // heal() clears the flag before the thread looks.
    std::atomic<bool> partitioned{false};
    // Bumped by partition(), so that the thread marks the links it holds.
    std::atomic<unsigned> partitions{0};
    // Counts client sockets only; closeClient() is the only place it goes down.
    std::atomic<int> open{0};
    std::atomic<int> accepted{0};

    // Opens a blocking IPv4 connection to the target; the host is parsed with inet_pton, so it is
    // taken as dotted IPv4 text.
    int connectUpstream() const
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return -1;
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(quint16(targetPort));
        ::inet_pton(AF_INET, targetHost.toLatin1().constData(), &address.sin_addr);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            ::close(fd);
            return -1;
        }
        // Nagle is turned off so small requests and replies are forwarded without added delay.
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        return fd;
    }

    void closeClient(Link &link)
    {
        // Checking for -1 makes a repeat call harmless, so open drops exactly once per client.
        if (link.client >= 0) {
            ::close(link.client);
            link.client = -1;
            --open;
        }
    }

    void run()
    {
        std::list<Link> links;
        unsigned partitionsSeen = partitions.load();
        // One recv of at most 64 KiB per ready socket per pass; a bigger burst is forwarded over
        // several passes.
        std::vector<char> buffer(65536);
        while (!stopping.load()) {
            const unsigned now = partitions.load();
            if (now != partitionsSeen) {
                partitionsSeen = now;
                for (Link &link : links)
                    link.silent = true;
            }
            // Slots 0 and 1 are always the listener and the eventfd; from slot 2 on, owners[i]
            // names the link and whether fds[i] is its client end.
            std::vector<pollfd> fds{{listener, POLLIN, 0}, {wake, POLLIN, 0}};
            std::vector<std::pair<Link *, bool>> owners{{nullptr, false}, {nullptr, false}};
            // The pointers taken here stay valid through the pass: std::list never moves its
            // elements on push_back, and links are removed only at the end of the pass.
            for (Link &link : links) {
                if (link.client >= 0) {
                    fds.push_back({link.client, POLLIN, 0});
                    owners.emplace_back(&link, true);
                }
                if (link.upstream >= 0) {
                    fds.push_back({link.upstream, POLLIN, 0});
                    owners.emplace_back(&link, false);
                }
            }
            // With the 200 ms timeout, stopping is checked at least that often even when no
            // wake-up is written.
            if (::poll(fds.data(), fds.size(), 200) < 0 && errno != EINTR)
                break;
            // Reading resets the eventfd's counter; otherwise it would stay readable and poll
            // would return at once on every pass.
            if (fds[1].revents) {
                quint64 ignored = 0;
                (void)::read(wake, &ignored, sizeof ignored);
            }
            if (fds[0].revents & POLLIN) {
                const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (client >= 0) {
                    ++accepted;
                    ++open;
                    Link link;
                    link.client = client;
                    // A connection made during the partition never gets
                    // through; the client's TCP handshake completes all the
                    // same, as far as the client can tell.
                    link.silent = partitioned.load();
                    if (!link.silent)
                        link.upstream = connectUpstream();
                    // A live link whose upstream cannot be reached loses its client at once; a
                    // silent link is kept with no upstream at all.
                    if (!link.silent && link.upstream < 0)
                        closeClient(link);
                    else
                        links.push_back(link);
                }
            }
            for (size_t i = 2; i < fds.size(); ++i) {
                if (!fds[i].revents)
                    continue;
                Link &link = *owners[i].first;
                const bool fromClient = owners[i].second;
                const int from = fromClient ? link.client : link.upstream;
                if (from < 0)
                    continue; // closed earlier in this pass
                const ssize_t got = ::recv(from, buffer.data(), buffer.size(), 0);
                if (got < 0 && (errno == EINTR || errno == EAGAIN))
                    continue;
                // A result of 0 is an orderly close. On a silent link the other end stays open, so
                // when the client closes, open goes down while the server's socket lingers until
                // the proxy stops.
                if (got <= 0) {
                    // An end closed. A silent link keeps the server's end open,
                    // as a dropped network would: the server never hears of it.
                    if (fromClient) {
                        closeClient(link);
                        if (!link.silent && link.upstream >= 0) {
                            ::close(link.upstream);
                            link.upstream = -1;
                        }
                    } else {
                        ::close(link.upstream);
                        link.upstream = -1;
                        if (!link.silent)
                            closeClient(link);
                    }
                    continue;
                }
                if (link.silent)
                    continue; // swallowed
                const int to = fromClient ? link.upstream : link.client;
                // If the other end is already closed, or the send fails, both ends are closed and
                // the link is removed at the end of the pass.
                if (to < 0 || !sendAll(to, buffer.data(), got)) {
                    closeClient(link);
                    if (link.upstream >= 0) {
                        ::close(link.upstream);
                        link.upstream = -1;
                    }
                }
            }
            // A silent link that still has one end open stays here until the thread stops.
            links.remove_if([](const Link &l) { return l.client < 0 && l.upstream < 0; });
        }
        // On stop every socket still held is closed, silent ones included.
        for (Link &link : links) {
            closeClient(link);
            if (link.upstream >= 0)
                ::close(link.upstream);
        }
    }
};

TcpProxy::TcpProxy(QString targetHost, int targetPort) : m(std::make_unique<State>())
{
    m->targetHost = std::move(targetHost);
    m->targetPort = targetPort;
}

TcpProxy::~TcpProxy()
{
    // Only a started proxy has a thread; writing the eventfd makes poll return at once instead of
    // after up to 200 ms.
    if (m->thread.joinable()) {
        m->stopping = true;
        const quint64 one = 1;
        (void)::write(m->wake, &one, sizeof one);
        m->thread.join();
    }
    if (m->listener >= 0)
        ::close(m->listener);
    if (m->wake >= 0)
        ::close(m->wake);
}

bool TcpProxy::start()
{
    m->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The eventfd is the thread's wake-up; a counter written to it makes it readable.
    m->wake = ::eventfd(0, EFD_CLOEXEC);
    if (m->listener < 0 || m->wake < 0) {
        m->error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const int on = 1;
    ::setsockopt(m->listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    // sin_port is left at 0, so the kernel picks a free port, which getsockname then reads back.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(m->listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(m->listener, 64) != 0
        || ::getsockname(m->listener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        m->error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    m->port = ntohs(address.sin_port);
    // The thread starts last, once listener, eventfd and port are all set.
    m->thread = std::thread([this] { m->run(); });
    return true;
}

int TcpProxy::port() const
{
    return m->port;
}

QString TcpProxy::errorString() const
{
    return m->error;
}

void TcpProxy::partition()
{
    // The wake-up makes the thread mark existing links silent promptly rather than at its next
    // timeout.
    m->partitioned = true;
    ++m->partitions;
    const quint64 one = 1;
    (void)::write(m->wake, &one, sizeof one);
}

void TcpProxy::heal()
{
    // Only new connections are affected; links already marked silent stay silent.
    m->partitioned = false;
}

int TcpProxy::openConnections() const
{
    return m->open.load();
}

int TcpProxy::acceptedConnections() const
{
    return m->accepted.load();
}

} // namespace hvi::test
