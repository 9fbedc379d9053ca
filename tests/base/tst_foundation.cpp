// The small rules every part of the monitor is built on: the integer
// conversion of field texts, the error-box text, timestamps and the timer,
// waiting, and calls given up on.

#include "boundedcall.h"
#include "dialogs.h"
#include "errors.h"
#include "formats.h"
#include "quit.h"
#include "vcltimer.h"
#include "waiting.h"
#include "recordingdialogs.h"
#include "schedulingnoise.h"
#include "scopedstate.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QSemaphore>
#include <QTimer>

#include <atomic>
#include <mutex>
#include <thread>
#include <QSignalSpy>
#include <QTest>

using namespace hvi;
using namespace hvi::test;

class TestFoundation : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void strToInt_data();
    void strToInt();
    void errorBoxText_data();
    void errorBoxText();
    void dateTimeToStr_data();
    void dateTimeToStr();
    void varToStr_data();
    void varToStr();
    void applicationTitle_data();
    void applicationTitle();
    void timerSameValueChangesNothing();
    void timerChangeRestartsCountdown();
    void timerZeroNeverTicks();
    void timerFirstTickOneIntervalAfterEnabling();
    void timerTicksInsideABoxItsOwnHandlerOpened();
    void timerHoldsTicksWhileWaitingAndDeliversOne();
    void waitReturnsWhenWorkEndsOrTimesOut_data();
    void waitReturnsWhenWorkEndsOrTimesOut();
    void quitEndsWaitsAndIsNoTimeOut();
    void whatWouldWaitRunsOnceAfterTheWait();
    void errorBoxDuringAWaitOpensAfterIt();
    void callGivenUpCountsUntilItReturns();
    void callsGoOnInOrderBehindAHungOne();
    void endAllEndsHungCallsThroughTheirHook();
};

void TestFoundation::strToInt_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("value");
    QTest::newRow("plain") << "210" << true << 210;
    QTest::newRow("leading blanks") << "   60" << true << 60;
    QTest::newRow("plus sign") << "+5" << true << 5;
    QTest::newRow("minus sign") << "-2" << true << -2;
    QTest::newRow("blanks then sign") << "  -7" << true << -7;
    QTest::newRow("leading zeros") << "007" << true << 7;
    QTest::newRow("zero") << "0" << true << 0;
    QTest::newRow("int max") << "2147483647" << true << 2147483647;
    QTest::newRow("int min") << "-2147483648" << true << int(-2147483648LL);
    QTest::newRow("above int max") << "2147483648" << false << 0;
    QTest::newRow("below int min") << "-2147483649" << false << 0;
    QTest::newRow("huge") << "99999999999999999999" << false << 0;
    QTest::newRow("trailing blank") << "60 " << false << 0;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("blanks only") << "   " << false << 0;
    QTest::newRow("sign only") << "-" << false << 0;
    QTest::newRow("blank after sign") << "- 5" << false << 0;
    QTest::newRow("letters") << "abc" << false << 0;
    QTest::newRow("digits then letter") << "12a" << false << 0;
    QTest::newRow("fraction") << "12.5" << false << 0;
    QTest::newRow("tab") << "\t5" << false << 0;
    QTest::newRow("full-width digits") << QString::fromUtf16(u"１２") << false << 0;
}

void TestFoundation::strToInt()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(int, value);
    if (valid) {
        QCOMPARE(StrToInt(text), value);
        return;
    }
    try {
        (void)StrToInt(text);
        QFAIL("no conversion error");
    } catch (const ConvertError &e) {
        QCOMPARE(e.message(), QStringLiteral("'%1' is not a valid integer value").arg(text));
    }
}

void TestFoundation::errorBoxText_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("conversion error") << "'abc' is not a valid integer value"
                                      << "'abc' is not a valid integer value.";
    QTest::newRow("ends in dot") << "Done." << "Done.";
    QTest::newRow("ends in bang") << "Stop!" << "Stop!";
    QTest::newRow("ends in paren") << "failed (x)" << "failed (x)";
    QTest::newRow("ends in quote") << "value 'x'" << "value 'x'";  // "'" sorts before "."
    QTest::newRow("ends in slash") << "a/b/" << "a/b/.";
    QTest::newRow("ends in digit") << "code 42" << "code 42.";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("chinese") << QStringLiteral("失败") << QStringLiteral("失败.");
}

void TestFoundation::errorBoxText()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(hvi::errorBoxText(message), shown);
}

void TestFoundation::dateTimeToStr_data()
{
    QTest::addColumn<QDateTime>("value");
    QTest::addColumn<QString>("text");
    const QDate d(2015, 3, 7);
    QTest::newRow("morning with fraction") << QDateTime(d, QTime(8, 5, 9, 250)) << "2015-03-07 08:05:09";
    QTest::newRow("afternoon") << QDateTime(d, QTime(14, 5, 9)) << "2015-03-07 14:05:09";
    QTest::newRow("midnight") << QDateTime(d, QTime(0, 0)) << "2015-03-07";
    QTest::newRow("midnight with fraction") << QDateTime(d, QTime(0, 0, 0, 400)) << "2015-03-07";
    QTest::newRow("one second past midnight") << QDateTime(d, QTime(0, 0, 1)) << "2015-03-07 00:00:01";
    QTest::newRow("last second") << QDateTime(d, QTime(23, 59, 59, 999)) << "2015-03-07 23:59:59";
}

void TestFoundation::dateTimeToStr()
{
    QFETCH(QDateTime, value);
    QFETCH(QString, text);
    const ScopedFormats fixed(fixedFormatSettings());
    QCOMPARE(DateTimeToStr(value), text);
}

void TestFoundation::varToStr_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("integer") << QVariant(qlonglong(65910101)) << "65910101";
    QTest::newRow("zero integer") << QVariant(qlonglong(0)) << "0";
    QTest::newRow("zero double") << QVariant(0.0) << "0";
    QTest::newRow("negative zero") << QVariant(-0.0) << "0";
    QTest::newRow("fraction") << QVariant(0.5) << "0.5";
    QTest::newRow("binary fraction noise") << QVariant(20.1) << "20.1";
    QTest::newRow("negative") << QVariant(-1.25) << "-1.25";
    QTest::newRow("whole double") << QVariant(21.0) << "21";
    QTest::newRow("text zero") << QVariant(QStringLiteral("0")) << "0";
    QTest::newRow("text 0.0") << QVariant(QStringLiteral("0.0")) << "0.0";
    QTest::newRow("iso text") << QVariant(QStringLiteral("2015-03-07 08:05:09.25")) << "2015-03-07 08:05:09";
    QTest::newRow("iso text midnight") << QVariant(QStringLiteral("2015-03-07 00:00:00")) << "2015-03-07";
    QTest::newRow("iso text with T") << QVariant(QStringLiteral("2015-03-07T14:05:09")) << "2015-03-07 14:05:09";
    QTest::newRow("iso text without seconds") << QVariant(QStringLiteral("2015-03-07 14:05")) << "2015-03-07 14:05:00";
    QTest::newRow("iso date alone") << QVariant(QStringLiteral("2015-03-07")) << "2015-03-07";
    QTest::newRow("long fraction") << QVariant(QStringLiteral("2015-03-07 00:00:00.999999")) << "2015-03-07";
    QTest::newRow("no such month stays text") << QVariant(QStringLiteral("2015-13-07 10:00:00")) << "2015-13-07 10:00:00";
    QTest::newRow("trailing text stays text") << QVariant(QStringLiteral("2015-03-07 10:00:00Z")) << "2015-03-07 10:00:00Z";
    QTest::newRow("dashed code stays text") << QVariant(QStringLiteral("1234-56-78-9")) << "1234-56-78-9";
    QTest::newRow("date-time") << QVariant(QDateTime(QDate(2015, 3, 7), QTime(14, 5, 9))) << "2015-03-07 14:05:09";
}

void TestFoundation::varToStr()
{
    QFETCH(QVariant, value);
    QFETCH(QString, text);
    const ScopedFormats fixed(fixedFormatSettings());
    QCOMPARE(VarToStrStrict(value), text);
    QCOMPARE(VarToStr(value), text);
    // NULL: strict raises, lenient gives the empty text.
    QCOMPARE(VarToStr(QVariant(QMetaType::fromType<qlonglong>())), QString());
    QVERIFY_THROWS_EXCEPTION(VariantError, (void)VarToStrStrict(QVariant(QMetaType::fromType<QString>())));
}

void TestFoundation::applicationTitle_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    QTest::newRow("plain") << "/usr/bin/hvi-lab-monitor" << "hvi-lab-monitor";
    QTest::newRow("upper case") << "/opt/HVI/HVIMonitor" << "Hvimonitor";
    QTest::newRow("cut at first dot") << "/x/Lab.Monitor.bin" << "Lab";
    QTest::newRow("dot in directory only") << "/x.y/Prog" << "Prog";
    QTest::newRow("single letter") << "/x/Q" << "Q";
}

void TestFoundation::applicationTitle()
{
    QFETCH(QString, path);
    QFETCH(QString, title);
    QCOMPARE(hvi::applicationTitle(path), title);
}

// Timers run with one-second intervals here; the semantics do not depend on length.

void TestFoundation::timerSameValueChangesNothing()
{
    SchedulingNoise noise;
    VclTimer t;
    QSignalSpy ticks(&t, &VclTimer::timeout);
    QElapsedTimer sinceEnabled;
    t.setInterval(1000);
    t.setEnabled(true);
    sinceEnabled.start();
    QTest::qWait(600);
    // The same interval and the same flag again must not restart the countdown:
    // the tick still comes 1 s after enabling, not 1 s from now (1.6 s after
    // enabling); the middle, 1.3 s, tells them apart, plus what the
    // machine's load was seen to delay a thread.
    t.setInterval(1000);
    t.setEnabled(true);
    QVERIFY(ticks.wait(2000));
    const qint64 at = sinceEnabled.elapsed();
    QVERIFY2(at < 1300 + noise.longestLateMs(), qPrintable(QString::number(at)));
}

void TestFoundation::timerChangeRestartsCountdown()
{
    VclTimer t;
    QSignalSpy ticks(&t, &VclTimer::timeout);
    t.setInterval(1000);
    t.setEnabled(true);
    QTest::qWait(600);
    t.setInterval(1001);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(ticks.wait(2000));
    QVERIFY2(clock.elapsed() >= 950, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(t.interval(), 1001u);
}

void TestFoundation::timerZeroNeverTicks()
{
    VclTimer t;
    QSignalSpy ticks(&t, &VclTimer::timeout);
    t.setInterval(0);
    t.setEnabled(true);
    QVERIFY(!t.isActive());
    QTest::qWait(200);
    QCOMPARE(ticks.count(), 0);
    // A positive value resumes, one interval after the change.
    t.setInterval(100);
    QVERIFY(t.isActive());
    QVERIFY(ticks.wait(1000));
    // Disabled: no ticks whatever the interval.
    t.setEnabled(false);
    ticks.clear();
    QTest::qWait(250);
    QCOMPARE(ticks.count(), 0);
}

void TestFoundation::timerFirstTickOneIntervalAfterEnabling()
{
    VclTimer t;
    QSignalSpy ticks(&t, &VclTimer::timeout);
    t.setInterval(1000);
    QElapsedTimer clock;
    clock.start();
    t.setEnabled(true);
    QCoreApplication::processEvents();
    QCOMPARE(ticks.count(), 0);
    QVERIFY(ticks.wait(2000));
    QVERIFY2(clock.elapsed() >= 950, qPrintable(QString::number(clock.elapsed())));
    // Disabling and enabling again starts a whole interval anew.
    t.setEnabled(false);
    clock.restart();
    t.setEnabled(true);
    QVERIFY(ticks.wait(2000));
    QVERIFY2(clock.elapsed() >= 950, qPrintable(QString::number(clock.elapsed())));
}

void TestFoundation::timerTicksInsideABoxItsOwnHandlerOpened()
{
    // The first tick's handler runs a modal loop for 2.5 s, as an error box
    // does; the same timer's next ticks run inside it, never early.
    VclTimer t;
    QElapsedTimer clock;
    QList<qint64> ticks;
    int depth = 0;
    int deepest = 0;
    connect(&t, &VclTimer::timeout, this, [&] {
        ticks.append(clock.elapsed());
        const int level = ++depth;
        deepest = std::max(deepest, level);
        if (level == 1) {
            QEventLoop box;
            QTimer::singleShot(2500, &box, &QEventLoop::quit);
            box.exec();
        }
        --depth;
    });
    t.setInterval(1000);
    clock.start();
    t.setEnabled(true);
    QTRY_VERIFY_WITH_TIMEOUT(ticks.size() >= 3, 4000);
    QCOMPARE(deepest, 2);
    // The same 50 ms grace as the other timer tests: Windows times its timers
    // on a millisecond tick count, not on the elapsed timer's clock (1999
    // was seen under Wine). A tick run early inside the box would be ~1000.
    QVERIFY2(ticks.at(0) >= 950, qPrintable(QString::number(ticks.at(0))));
    QVERIFY2(ticks.at(1) >= 1950 && ticks.at(1) < 2500, qPrintable(QString::number(ticks.at(1))));
}

void TestFoundation::timerHoldsTicksWhileWaitingAndDeliversOne()
{
    VclTimer t;
    QSignalSpy ticks(&t, &VclTimer::timeout);
    t.setInterval(1000);
    t.setEnabled(true);
    // Waiting 2.5 s for work that never ends: two ticks fall due meanwhile.
    {
        Completion never;
        QVERIFY(!never.wait(2500));
    }
    QCOMPARE(ticks.count(), 0);
    // Delivered once when the wait ends, not piled up.
    QTRY_COMPARE_WITH_TIMEOUT(ticks.count(), 1, 400);
    QTest::qWait(300);
    QCOMPARE(ticks.count(), 1);
}

void TestFoundation::waitReturnsWhenWorkEndsOrTimesOut_data()
{
    QTest::addColumn<int>("workMs");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<bool>("finished");
    QTest::newRow("work in time") << 200 << 2000 << true;
    QTest::newRow("no limit") << 200 << -1 << true;
    QTest::newRow("work too slow") << 1500 << 300 << false;
}

void TestFoundation::waitReturnsWhenWorkEndsOrTimesOut()
{
    QFETCH(int, workMs);
    QFETCH(int, timeoutMs);
    QFETCH(bool, finished);
    // A plain timer stands for the window's repaints: it runs during the wait.
    int served = 0;
    QTimer probe;
    // Precise: Windows' coarse timers tick at its 15.6 ms clock.
    probe.setTimerType(Qt::PreciseTimer);
    connect(&probe, &QTimer::timeout, this, [&served] { ++served; });
    probe.start(20);
    Completion done;
    std::thread worker([done, workMs]() mutable {
        std::this_thread::sleep_for(std::chrono::milliseconds(workMs));
        done.finish();
    });
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(done.wait(timeoutMs), finished);
    const qint64 waited = clock.elapsed();
    worker.join();
    QVERIFY2(waited >= std::min(workMs, timeoutMs < 0 ? workMs : timeoutMs) - 5, qPrintable(QString::number(waited)));
    QVERIFY2(waited < std::min(workMs, timeoutMs < 0 ? workMs : timeoutMs) + 500, qPrintable(QString::number(waited)));
    QVERIFY2(served >= 5, qPrintable(QString::number(served)));
    // What the work raised reaches the caller.
    Completion failed;
    std::thread raiser([failed]() mutable { failed.finish(std::make_exception_ptr(Error(QStringLiteral("boom")))); });
    raiser.join();
    QVERIFY(failed.wait(1000));
    QVERIFY_THROWS_EXCEPTION(Error, std::rethrow_exception(failed.error()));
}

void TestFoundation::quitEndsWaitsAndIsNoTimeOut()
{
    VclTimer t;
    QSignalSpy ticks(&t, &VclTimer::timeout);
    t.setInterval(100);
    t.setEnabled(true);
    Completion never;
    SchedulingNoise noise;
    QTimer::singleShot(300, [] { requestQuit(); });
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(never.await(5000), WaitEnd::Quitting);
    QVERIFY2(clock.elapsed() < 1000 + noise.longestLateMs(), qPrintable(QString::number(clock.elapsed())));
    QVERIFY(quitRequested());
    // Every later wait ends at once, told apart from a time-out; work that is
    // done is still done.
    clock.restart();
    QCOMPARE(Completion().await(5000), WaitEnd::Quitting);
    Completion done;
    done.finish();
    QCOMPARE(done.await(5000), WaitEnd::Finished);
    QVERIFY(clock.elapsed() < 100 + noise.longestLateMs());
    // The ticks held during the wait are not delivered on the way out.
    QTest::qWait(300);
    QCOMPARE(ticks.count(), 0);
    resetQuitRequest();
    QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 1, 1000);
}

void TestFoundation::whatWouldWaitRunsOnceAfterTheWait()
{
    QStringList ran;
    // Not waiting: at once.
    whenNotWaiting(QStringLiteral("a"), [&ran] { ran << QStringLiteral("a at once"); });
    QCOMPARE(ran, QStringList{QStringLiteral("a at once")});
    ran.clear();

    Completion done;
    std::thread worker([done]() mutable {
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        done.finish();
    });
    bool waitingSeen = false;
    // Pressed twice during the wait (as the operator's clicks arrive), and
    // something else once.
    QTimer::singleShot(100, [&] {
        waitingSeen = waiting();
        whenNotWaiting(QStringLiteral("b"), [&ran] { ran << QStringLiteral("b"); });
        whenNotWaiting(QStringLiteral("b"), [&ran] { ran << QStringLiteral("b again"); });
        whenNotWaiting(QStringLiteral("c"), [&ran] { ran << QStringLiteral("c"); });
    });
    QCOMPARE(done.await(5000), WaitEnd::Finished);
    worker.join();
    QVERIFY(waitingSeen);
    // Still nothing: the handler that waited has not returned yet.
    QCOMPARE(ran, QStringList());
    QTRY_COMPARE_WITH_TIMEOUT(ran, (QStringList{QStringLiteral("b"), QStringLiteral("c")}), 1000);
    QTest::qWait(100);
    QCOMPARE(ran.size(), 2);
}

void TestFoundation::errorBoxDuringAWaitOpensAfterIt()
{
    RecordingDialogs boxes;
    QStringList openedDuringWait;
    Completion done;
    std::thread worker([done]() mutable {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        done.finish();
    });
    // An edit handler fails during a wait, twice with the same text.
    QTimer::singleShot(100, [&] {
        guarded([] { throw Error(QStringLiteral("'x' is not a valid integer value")); });
        guarded([] { throw Error(QStringLiteral("'x' is not a valid integer value")); });
        guarded([] { throw QuitRequested(); });
        openedDuringWait = boxes.errors;
    });
    QCOMPARE(done.await(5000), WaitEnd::Finished);
    worker.join();
    QCOMPARE(openedDuringWait, QStringList());
    QTRY_COMPARE_WITH_TIMEOUT(boxes.errors, QStringList{QStringLiteral("'x' is not a valid integer value.")}, 1000);
}

void TestFoundation::callGivenUpCountsUntilItReturns()
{
    BoundedCalls group("test", 1);
    std::atomic<int> ended{0};
    QSemaphore answer;
    const int strays = StrayThreads::count();
    {
        CallThread thread(group, [&ended] { ++ended; });
        QCOMPARE(group.threads(), 1);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(thread.run([&answer] { answer.acquire(); }, 300), WaitEnd::TimedOut);
        QVERIFY2(clock.elapsed() >= 295 && clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        // Given up: its hook ran, and it counts against the cap and as a
        // stray until it returns.
        QCOMPARE(ended.load(), 1);
        QCOMPARE(group.givenUp(), 1);
        QVERIFY(group.atCap());
        QCOMPARE(StrayThreads::count(), strays + 1);
        // A second call behind it, given up too (its hook runs again), is not
        // counted twice.
        QCOMPARE(thread.runBlocking([] {}, 100), WaitEnd::TimedOut);
        QCOMPARE(ended.load(), 2);
        QCOMPARE(group.givenUp(), 1);
        QCOMPARE(StrayThreads::count(), strays + 1);
        answer.release();
        QTRY_COMPARE(group.givenUp(), 0);
        QCOMPARE(StrayThreads::count(), strays);
        // The thread serves again; a call that finishes is not given up, and
        // what it raises reaches the caller.
        bool ran = false;
        QCOMPARE(thread.run([&ran] { ran = true; }, 5000), WaitEnd::Finished);
        QVERIFY(ran);
        Completion failed = thread.post([] { throw Error(QStringLiteral("boom")); });
        QVERIFY(failed.wait(5000));
        QVERIFY_THROWS_EXCEPTION(Error, std::rethrow_exception(failed.error()));
        QCOMPARE(ended.load(), 2);
        QCOMPARE(group.givenUp(), 0);
    }
    // Let go: the thread ends and its state goes with it.
    QTRY_COMPARE(group.threads(), 0);
    QTRY_COMPARE(group.threadStates(), 0);
}

void TestFoundation::callsGoOnInOrderBehindAHungOne()
{
    // A thread let go while its call hangs counts as given up until it has
    // ended, after the calls posted behind the hung one.
    BoundedCalls group("test", 2);
    QSemaphore answer;
    QStringList done;
    std::mutex doneMutex;
    const int strays = StrayThreads::count();
    {
        CallThread thread(group);
        (void)thread.post([&] {
            answer.acquire();
            const std::lock_guard lock(doneMutex);
            done << QStringLiteral("hung");
        });
        (void)thread.post([&] {
            const std::lock_guard lock(doneMutex);
            done << QStringLiteral("next");
        });
        thread.giveUp();
        QCOMPARE(group.givenUp(), 1);
        QVERIFY(!group.atCap());
        QVERIFY(!thread.retire(100));
        QCOMPARE(StrayThreads::count(), strays + 1);
    }
    QCOMPARE(group.threads(), 1);
    answer.release();
    QTRY_COMPARE(group.threads(), 0);
    QCOMPARE(group.givenUp(), 0);
    QCOMPARE(StrayThreads::count(), strays);
    const std::lock_guard lock(doneMutex);
    QCOMPARE(done, (QStringList{QStringLiteral("hung"), QStringLiteral("next")}));
}

void TestFoundation::endAllEndsHungCallsThroughTheirHook()
{
    BoundedCalls group("test", 3);
    QSemaphore answer;
    // A hook ends a hung call, as the database's shut socket does; only at
    // the end here, not already when each call is given up.
    std::atomic<bool> ending{false};
    std::vector<std::unique_ptr<CallThread>> threads;
    for (int i = 0; i < 3; ++i) {
        threads.push_back(std::make_unique<CallThread>(group, [&] {
            if (ending)
                answer.release();
        }));
        QCOMPARE(threads.back()->run([&answer] { answer.acquire(); }, 50), WaitEnd::TimedOut);
    }
    QCOMPARE(group.givenUp(), 3);
    QVERIFY(group.atCap());
    threads.clear();
    QCOMPARE(group.threads(), 3);
    ending = true;
    QVERIFY(group.endAll(5000));
    QCOMPARE(group.threads(), 0);
    QCOMPARE(group.givenUp(), 0);
}

QTEST_GUILESS_MAIN(TestFoundation)
#include "tst_foundation.moc"
