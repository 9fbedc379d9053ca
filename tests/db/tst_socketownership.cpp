// Ending a hung call never shuts a socket that is not the call's own. A
// "connection" thread blocks in poll() on its socket and closes it at a random
// moment, as libpq does on a server error or a failed logon, then makes a new
// one; a bystander thread keeps opening sockets, which take the numbers the
// connection gives up; an ending thread keeps ending the connection's call,
// delayed 2 ms between its last check and the shutdown, as a busy desk
// deschedules it. Both ways the call is ended are tried: the socket the
// blocked thread waits on (QODBC, any logon), and the connection's socket
// read from the client's handle while the client may be closing it (QPSQL's
// PQsocket). No bystander may be shut, and the connection's calls must still
// be ended.
//
// HVI_SOCKET_HARNESS_SECONDS sets how long each case runs (default 3); a
// line per case gives the counts.

#include "hungcall.h"

#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <random>
#include <thread>

using namespace hvi;

namespace {

void twoMilliseconds()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// Whether someone shut fd down for reading: nobody writes to its peer, so a
// read that does not block finds nothing (EAGAIN) unless it was shut (0).
bool shutForReading(int fd)
{
    char byte = 0;
    return ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
}

struct Counts
{
    std::atomic<long> callsEnded{0};   // the connection's poll ended by a shutdown
    std::atomic<long> connections{0};  // sockets the connection made
    std::atomic<long> bystanders{0};   // sockets the bystander made
    std::atomic<long> bystandersShut{0};
};

// The connection: its socket, known to the ending thread as a client library
// would make it known (the number in its handle, the identity its logon
// recorded).
struct Connection
{
    std::atomic<qint64> tid{0};
    std::atomic<int> fd{-1};
    std::mutex mutex;
    SocketIds own;
};

} // namespace

class TestSocketOwnership : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void onlyTheCallsOwnSocketIsShut_data();
    void onlyTheCallsOwnSocketIsShut();
    void aPollsOtherDescriptorsAreLeftAlone();

private:
    int m_seconds = 3;
};

void TestSocketOwnership::initTestCase()
{
#ifndef Q_OS_LINUX
    QSKIP("a hung call is ended only on Linux");
#endif
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("HVI_SOCKET_HARNESS_SECONDS", &ok);
    if (ok && seconds > 0)
        m_seconds = seconds;
    setBeforeShutdownHook(&twoMilliseconds);
}

void TestSocketOwnership::cleanupTestCase()
{
    setBeforeShutdownHook(nullptr);
}

void TestSocketOwnership::onlyTheCallsOwnSocketIsShut_data()
{
    QTest::addColumn<QString>("way");
    QTest::newRow("the socket the blocked thread waits on") << QStringLiteral("blocked");
    QTest::newRow("the socket in the client's handle") << QStringLiteral("handle");
    // The harness itself: the bare number shut down after the same delay, as
    // the hung-call ending once did, shuts bystanders.
    QTest::newRow("the bare number (what the harness catches)") << QStringLiteral("bare");
}

void TestSocketOwnership::onlyTheCallsOwnSocketIsShut()
{
    QFETCH(QString, way);
    Counts counts;
    Connection connection;
    std::atomic<bool> stop{false};

    std::thread client([&] {
        connection.tid = currentThreadOsId();
        std::mt19937 random(1);
        // Mostly a moment, now and then long enough to be ended.
        std::uniform_int_distribution<int> waitMs(-8, 2);
        std::uniform_int_distribution<int> pauseUs(0, 1500);
        while (!stop.load()) {
            int pair[2];
            if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
                continue;
            {
                const std::lock_guard lock(connection.mutex);
                connection.own = {socketIdOf(pair[0])};
            }
            connection.fd = pair[0];
            ++counts.connections;
            // Blocked on its socket, until a shutdown ends the wait or the
            // client gives up on it by itself, at a random moment.
            pollfd p{pair[0], POLLIN, 0};
            const int wait = waitMs(random);
            if (::poll(&p, 1, wait < 0 ? 20 : wait) > 0 && shutForReading(pair[0]))
                ++counts.callsEnded;
            // Closed before the handle forgets the number, as libpq does;
            // its next logon comes a moment later.
            ::close(pair[0]);
            ::close(pair[1]);
            std::this_thread::sleep_for(std::chrono::microseconds(pauseUs(random)));
            connection.fd = -1;
            std::this_thread::sleep_for(std::chrono::microseconds(pauseUs(random)));
        }
    });

    std::thread bystander([&] {
        std::mt19937 random(2);
        std::uniform_int_distribution<int> holdUs(0, 300);
        while (!stop.load()) {
            int pair[2];
            if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
                continue;
            ++counts.bystanders;
            std::this_thread::sleep_for(std::chrono::microseconds(holdUs(random)));
            if (shutForReading(pair[0]) || shutForReading(pair[1]))
                ++counts.bystandersShut;
            ::close(pair[0]);
            ::close(pair[1]);
        }
    });

    std::thread ender([&] {
        while (!stop.load()) {
            SocketIds own;
            {
                const std::lock_guard lock(connection.mutex);
                own = connection.own;
            }
            if (way == QLatin1String("blocked")) {
                (void)interruptBlockedSockets(connection.tid.load(),
                                              [&own](const SocketId &id) { return own.contains(id); });
            } else if (way == QLatin1String("handle")) {
                if (!own.empty())
                    (void)shutdownHandleSocket([&connection] { return connection.fd.load(); }, *own.begin(),
                                               SHUT_RDWR);
            } else {
                const int fd = connection.fd.load();
                twoMilliseconds();
                if (fd >= 0)
                    (void)::shutdown(fd, SHUT_RDWR);
            }
        }
    });

    // The bare number is given time until it has shut a bystander.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < m_seconds * 1000
           || (way == QLatin1String("bare") && counts.bystandersShut.load() == 0 && clock.elapsed() < 60000))
        QThread::msleep(50);
    stop = true;
    client.join();
    bystander.join();
    ender.join();

    qInfo("%s, %lld s: %ld connection sockets, %ld of their calls ended; %ld bystander sockets, %ld of them shut",
          qPrintable(way), clock.elapsed() / 1000, counts.connections.load(), counts.callsEnded.load(), counts.bystanders.load(),
          counts.bystandersShut.load());
    if (way == QLatin1String("bare")) {
        QVERIFY(counts.bystandersShut.load() > 0);
        return;
    }
    QCOMPARE(counts.bystandersShut.load(), 0L);
    // The ending still works: the client's calls were ended.
    QVERIFY(counts.callsEnded.load() > 0);
    QVERIFY(counts.bystanders.load() > 0);
}

void TestSocketOwnership::aPollsOtherDescriptorsAreLeftAlone()
{
    // A client library that polls its connection together with a socket it
    // shares across the process (older than the logon).
    int shared[2];
    int own[2];
    QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, shared), 0);
    QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, own), 0);
    std::atomic<qint64> tid{0};
    std::atomic<bool> returned{false};
    std::thread blocked([&] {
        tid = currentThreadOsId();
        pollfd p[2] = {{shared[0], POLLIN, 0}, {own[0], POLLIN, 0}};
        (void)::poll(p, 2, 10000);
        returned = true;
    });
    QTRY_VERIFY(tid.load() != 0);
    QTest::qWait(100);

    // Which of two is the call's own cannot be told without knowing the
    // connection: neither is shut.
    QCOMPARE(interruptBlockedSockets(tid.load()), 0);
    const SocketIds ownSockets{socketIdOf(own[0])};
    QCOMPARE(interruptBlockedSockets(tid.load(), [&](const SocketId &id) { return ownSockets.contains(id); }), 1);
    QTRY_VERIFY_WITH_TIMEOUT(returned.load(), 2000);
    blocked.join();
    QVERIFY(shutForReading(own[0]));
    QVERIFY(!shutForReading(shared[0]));
    for (int fd : {shared[0], shared[1], own[0], own[1]})
        ::close(fd);
}

QTEST_GUILESS_MAIN(TestSocketOwnership)
#include "tst_socketownership.moc"
