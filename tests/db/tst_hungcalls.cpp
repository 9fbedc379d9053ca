// Calls that hang, as the database layer meets them: a thread blocked in a
// client library on its socket is ended from outside (in a read, a poll, a
// select or an epoll wait), a thread blocked on anything else is left
// alone; a database call made inside another call's wait is refused; and
// every database thread that is retired is gone for good, its thread object
// included.

#include "dbworker.h"
#include "errors.h"
#include "hungcall.h"
#include "sqlobjects.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <poll.h>
#include <sys/epoll.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

using namespace hvi;

namespace {

// A thread blocked in one system call on fd, as a client library blocks on
// its connection.
class BlockedThread
{
public:
    BlockedThread(const QString &how, int fd)
    {
        m_thread = std::thread([this, how, fd] {
            m_tid = currentThreadOsId();
            char byte = 0;
            if (how == QLatin1String("read")) {
                (void)::read(fd, &byte, 1);
            } else if (how == QLatin1String("recv")) {
                (void)::recv(fd, &byte, 1, 0);
            } else if (how == QLatin1String("poll")) {
                pollfd p{fd, POLLIN, 0};
                (void)::poll(&p, 1, -1);
            } else if (how == QLatin1String("select")) {
                fd_set set;
                FD_ZERO(&set);
                FD_SET(fd, &set);
                (void)::select(fd + 1, &set, nullptr, nullptr, nullptr);
            } else if (how == QLatin1String("epoll")) {
                const int ep = ::epoll_create1(0);
                epoll_event e{};
                e.events = EPOLLIN;
                e.data.fd = fd;
                ::epoll_ctl(ep, EPOLL_CTL_ADD, fd, &e);
                epoll_event out{};
                (void)::epoll_wait(ep, &out, 1, -1);
                ::close(ep);
            }
            m_returned = true;
        });
        // Until it has reached its call.
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 2000) {
            QFile call(QStringLiteral("/proc/self/task/%1/syscall").arg(m_tid.load()));
            if (m_tid.load() && call.open(QIODevice::ReadOnly) && !call.readAll().startsWith("running"))
                break;
            QThread::msleep(5);
        }
        QThread::msleep(50);
    }
    ~BlockedThread() { m_thread.join(); }

    [[nodiscard]] qint64 tid() const { return m_tid.load(); }
    [[nodiscard]] bool returned() const { return m_returned.load(); }

private:
    std::thread m_thread;
    std::atomic<qint64> m_tid{0};
    std::atomic<bool> m_returned{false};
};

} // namespace

class TestHungCalls : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void blockedOnASocketIsEnded_data();
    void blockedOnASocketIsEnded();
    void blockedOnSomethingElseIsLeftAlone();
    void callInsideAnotherCallsWaitIsRefused();
    void retiredThreadsAreGoneForGood();
};

void TestHungCalls::blockedOnASocketIsEnded_data()
{
    QTest::addColumn<QString>("how");
    for (const char *how : {"read", "recv", "poll", "select", "epoll"})
        QTest::newRow(how) << QString::fromLatin1(how);
}

void TestHungCalls::blockedOnASocketIsEnded()
{
#ifndef Q_OS_LINUX
    QSKIP("a hung call is ended only on Linux");
#endif
    QFETCH(QString, how);
    int pair[2];
    QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    {
        BlockedThread blocked(how, pair[0]);
        QVERIFY(!blocked.returned());
        QCOMPARE(interruptBlockedSockets(blocked.tid()), 1);
        QTRY_VERIFY_WITH_TIMEOUT(blocked.returned(), 2000);
    }
    ::close(pair[0]);
    ::close(pair[1]);
}

void TestHungCalls::blockedOnSomethingElseIsLeftAlone()
{
    int ends[2];
    QCOMPARE(::pipe(ends), 0);
    {
        BlockedThread blocked(QStringLiteral("read"), ends[0]);
        QCOMPARE(interruptBlockedSockets(blocked.tid()), 0);
        QTest::qWait(200);
        QVERIFY(!blocked.returned());
        // The pipe's own writer ends it.
        QCOMPARE(::write(ends[1], "x", 1), 1);
        QTRY_VERIFY(blocked.returned());
    }
    ::close(ends[0]);
    ::close(ends[1]);
    // Nothing happens for a thread that is not there.
    QCOMPARE(interruptBlockedSockets(0), 0);
}

void TestHungCalls::callInsideAnotherCallsWaitIsRefused()
{
    QTemporaryDir dir;
    ConnectionSettings settings;
    settings.driver = QStringLiteral("QSQLITE");
    settings.database = dir.filePath(QStringLiteral("x.db"));
    settings.queryTimeout = 10;
    TSQLConnection connection;
    connection.configure(settings);
    QString nestedError;
    bool nestedRan = false;
    // Something that runs during the wait (as a handler would, were it let)
    // makes a call of its own.
    QTimer::singleShot(100, [&] {
        try {
            connection.run([&nestedRan](DbSession &) { nestedRan = true; });
        } catch (const DatabaseError &e) {
            nestedError = e.message();
        }
    });
    connection.run([](DbSession &) { QThread::msleep(500); });
    QVERIFY(!nestedRan);
    QCOMPARE(nestedError, QStringLiteral("A database call was made while another one waits"));
    // Outside the wait, calls go on as usual.
    bool ran = false;
    connection.run([&ran](DbSession &) { ran = true; });
    QVERIFY(ran);
}

void TestHungCalls::retiredThreadsAreGoneForGood()
{
    ConnectionSettings settings;
    settings.driver = QStringLiteral("QSQLITE");
    settings.database = QStringLiteral(":memory:");
    // Retired at once, most of them before their thread has even started its
    // loop: each thread ends and its object is deleted all the same.
    for (int i = 0; i < 50; ++i)
        (new DbWorker(settings))->retire(false);
    QTRY_COMPARE_WITH_TIMEOUT(DbWorker::threadCount(), 0, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(DbWorker::threadObjectCount(), 0, 5000);
}

QTEST_GUILESS_MAIN(TestHungCalls)
#include "tst_hungcalls.moc"
