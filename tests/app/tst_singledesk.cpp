// One desk per user session, on the real lock and request files: a second
// desk of the session is refused and names the first, which takes its
// request to show its window; desks of other sessions run side by side; a
// desk that was killed leaves no lock that keeps the next one out, nor
// anything that keeps the next one from being asked.

#include "singledesk.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <thread>

using namespace hvi;

class TestSingleDesk : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void secondDeskOfASessionAsksTheFirst();
    void desksOfOtherSessionsRunSideBySide();
    void aKilledDeskLeavesNoLock();
};

void TestSingleDesk::secondDeskOfASessionAsksTheFirst()
{
    QTemporaryDir session;
    SingleDesk first(session.path());
    QVERIFY(first.claim());
    QSignalSpy shown(&first, &SingleDesk::showRequested);
    first.serve();

    SingleDesk second(session.path());
    QVERIFY(!second.claim());
    QCOMPARE(second.holder(), QCoreApplication::applicationPid());
    // The second start waits for its answer while the desk's event loop runs.
    std::atomic<int> answered{-1};
    std::thread asking([&] { answered = second.askToShow(5000) ? 1 : 0; });
    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 1, 5000);
    asking.join();
    QCOMPARE(answered.load(), 1);
}

void TestSingleDesk::desksOfOtherSessionsRunSideBySide()
{
    QTemporaryDir one;
    QTemporaryDir other;
    SingleDesk a(one.path());
    SingleDesk b(other.path());
    QVERIFY(a.claim());
    QVERIFY(b.claim());
}

void TestSingleDesk::aKilledDeskLeavesNoLock()
{
    QTemporaryDir session;
    QProcess desk;
    desk.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--desk"), session.path()});
    QVERIFY(desk.waitForStarted());
    QVERIFY(desk.waitForReadyRead(10000));
    QCOMPARE(desk.readAllStandardOutput().trimmed(), QByteArray("claimed"));
    {
        SingleDesk next(session.path());
        QVERIFY(!next.claim());
        QCOMPARE(next.holder(), desk.processId());
    }
    desk.kill();
    QVERIFY(desk.waitForFinished());
    SingleDesk next(session.path());
    QVERIFY(next.claim());
    // What the killed desk left to be woken through does not keep the next
    // one from being asked.
    QSignalSpy shown(&next, &SingleDesk::showRequested);
    next.serve();
    SingleDesk second(session.path());
    std::atomic<int> answered{-1};
    std::thread asking([&] { answered = second.askToShow(5000) ? 1 : 0; });
    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 1, 5000);
    asking.join();
    QCOMPARE(answered.load(), 1);
}

int main(int argc, char **argv)
{
    // The desk of aKilledDeskLeavesNoLock: claims, says so, and waits.
    if (argc == 3 && qstrcmp(argv[1], "--desk") == 0) {
        QCoreApplication app(argc, argv);
        SingleDesk desk(QString::fromLocal8Bit(argv[2]));
        std::printf("%s\n", desk.claim() ? "claimed" : "refused");
        desk.serve();
        std::fflush(stdout);
        QThread::sleep(60);
        return 0;
    }
    QCoreApplication app(argc, argv);
    TestSingleDesk test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_singledesk.moc"
