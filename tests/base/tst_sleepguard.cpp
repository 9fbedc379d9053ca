// The machine kept awake while the desk watches, and a sleep noticed anyway.
// On Linux the guard takes logind's lock from a stand-in logind on a private
// bus, which sees each lock taken and closed; under Wine the Windows guard's
// calls are seen through a stand-in for SetThreadExecutionState, and the real
// call is made. The sleep watch is driven by a clock pair of the test's own;
// with libfaketime (a run of its own) the real wall clock is set forward and
// no sleep is seen.

#include "logcatcher.h"
#include "sleepguard.h"
#include "sleepwatch.h"

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include "logindstandin.h"
#endif

#include <QDateTime>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <optional>

using namespace hvi;
using namespace hvi::test;

class TestSleepGuard : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();

    void sleepNoticed_data();
    void sleepNoticed();
    void wallClockSetForwardIsNoSleep();

#ifdef Q_OS_WIN
    void executionStateHeldAndReleased();
    void executionStateRefusedIsLoggedOnce();
    void realExecutionState();
#else
    void logindLockHeldAndReleased();
    void releasedBeforeLogindAnswers();
    void logindRefusalIsLoggedOnce();
    void checkTakesAndGivesBack();
    void withoutSystemBus();
#endif

private:
#ifndef Q_OS_WIN
    std::optional<LogindStandIn> logind;
    bool needLogind();
#endif
};

void TestSleepGuard::initTestCase()
{
#ifndef Q_OS_WIN
    // The run without a system bus points it nowhere itself.
    if (qEnvironmentVariableIsSet("HVI_TEST_NO_SYSTEM_BUS") || qEnvironmentVariableIsSet("HVI_TEST_FAKETIME_FILE"))
        return;
    logind.emplace();
    QVERIFY2(logind->ok(), qPrintable(logind->error()));
    // Before anything in the process asks for the system bus.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", logind->address().toUtf8());
#endif
}

void TestSleepGuard::sleepNoticed_data()
{
    // What each clock advanced by between two checks (ms), and what the
    // watch should say (ms slept; 0: nothing).
    QTest::addColumn<qint64>("awake");
    QTest::addColumn<qint64>("elapsed");
    QTest::addColumn<qint64>("slept");
    QTest::newRow("a check interval, no sleep") << qint64(5000) << qint64(5000) << qint64(0);
    QTest::newRow("an hour, no sleep") << qint64(3600000) << qint64(3600000) << qint64(0);
    QTest::newRow("asleep for 10 minutes") << qint64(5000) << qint64(605000) << qint64(600000);
    QTest::newRow("asleep for a night") << qint64(4000) << qint64(8 * 3600000 + 4000) << qint64(8 * 3600000);
    QTest::newRow("a nap shorter than the minimum") << qint64(5000) << qint64(8000) << qint64(0);
}

void TestSleepGuard::sleepNoticed()
{
    QFETCH(qint64, awake);
    QFETCH(qint64, elapsed);
    QFETCH(qint64, slept);
    // The clocks start apart: a machine that slept before the desk started.
    qint64 awakeNow = 1000000;
    qint64 elapsedNow = 1000000 + 7200000;
    SleepWatch watch({[&] { return awakeNow; }, [&] { return elapsedNow; }});
    QSignalSpy spy(&watch, &SleepWatch::slept);
    watch.check();
    QCOMPARE(spy.size(), 0);
    awakeNow += awake;
    elapsedNow += elapsed;
    watch.check();
    QCOMPARE(spy.size(), slept > 0 ? 1 : 0);
    if (slept > 0)
        QCOMPARE(spy.at(0).at(0).toLongLong(), slept);
    // Told once: the next checks, awake, say nothing more.
    awakeNow += 5000;
    elapsedNow += 5000;
    watch.check();
    QCOMPARE(spy.size(), slept > 0 ? 1 : 0);
}

void TestSleepGuard::wallClockSetForwardIsNoSleep()
{
    // The ctest run "tst_sleepguard_faketime" preloads libfaketime, which
    // moves the wall clock alone (DONT_FAKE_MONOTONIC), as a clock set by
    // hand or by NTP does: no sleep.
    const QString spec = qEnvironmentVariable("HVI_TEST_FAKETIME_FILE");
    if (spec.isEmpty())
        QSKIP("run by tst_sleepguard_faketime, under libfaketime");
    const auto setClock = [&spec](const char *offset) {
        QFile f(spec);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(offset) > 0;
    };
    // From the true time, whatever an earlier run left in the file.
    QVERIFY(setClock("+0\n"));
    const qint64 trueTime = QDateTime::currentMSecsSinceEpoch();
    SleepWatch watch;
    QSignalSpy spy(&watch, &SleepWatch::slept);
    QVERIFY(setClock("+10m\n"));
    QTRY_VERIFY_WITH_TIMEOUT(QDateTime::currentMSecsSinceEpoch() - trueTime >= 590000, 5000);
    watch.check();
    QCOMPARE(spy.size(), 0);
    // And back again.
    QVERIFY(setClock("+0\n"));
    QTRY_VERIFY_WITH_TIMEOUT(QDateTime::currentMSecsSinceEpoch() - trueTime < 60000, 5000);
    watch.check();
    QCOMPARE(spy.size(), 0);
}

#ifdef Q_OS_WIN

void TestSleepGuard::executionStateHeldAndReleased()
{
    QList<unsigned long> calls;
    auto guard = executionStateGuard([&calls](unsigned long state) {
        calls << state;
        return (unsigned long)ES_CONTINUOUS;
    });
    guard->hold();
    QVERIFY(guard->held());
    guard->hold();
    QCOMPARE(calls, (QList<unsigned long>{ES_CONTINUOUS | ES_SYSTEM_REQUIRED}));
    guard->release();
    QVERIFY(!guard->held());
    QCOMPARE(calls, (QList<unsigned long>{ES_CONTINUOUS | ES_SYSTEM_REQUIRED, ES_CONTINUOUS}));
    guard->release();
    QCOMPARE(calls.size(), 2);
    // The screen may still go dark: the display is never required.
    QVERIFY(!(calls.first() & ES_DISPLAY_REQUIRED));
    // At the program's end the hold goes with the guard.
    guard->hold();
    guard.reset();
    QCOMPARE(calls, (QList<unsigned long>{ES_CONTINUOUS | ES_SYSTEM_REQUIRED, ES_CONTINUOUS,
                                          ES_CONTINUOUS | ES_SYSTEM_REQUIRED, ES_CONTINUOUS}));
}

void TestSleepGuard::executionStateRefusedIsLoggedOnce()
{
    LogCatcher log("hvi.desk");
    int calls = 0;
    auto guard = executionStateGuard([&calls](unsigned long) {
        ++calls;
        return 0ul;
    });
    guard->hold();
    guard->release();
    guard->hold();
    QVERIFY(!guard->held());
    QCOMPARE(calls, 2); // asked again at each hold, never "released"
    const auto messages = log.messages();
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.first().type, QtWarningMsg);
    QVERIFY2(messages.first().text.contains(QLatin1String("SetThreadExecutionState")),
             qPrintable(messages.first().text));
}

void TestSleepGuard::realExecutionState()
{
    auto guard = systemSleepGuard();
    guard->hold();
    QVERIFY(guard->held());
    guard->release();
    QVERIFY(!guard->held());
    QString how;
    QString why;
    QVERIFY2(trySystemSleepGuard(&how, &why), qPrintable(why));
    QVERIFY(!how.isEmpty());
}

#else

bool TestSleepGuard::needLogind()
{
    return logind && logind->ok();
}

void TestSleepGuard::logindLockHeldAndReleased()
{
    if (!needLogind())
        QSKIP("runs with the stand-in logind");
    auto guard = systemSleepGuard();
    guard->hold();
    QTRY_VERIFY(guard->held());
    QCOMPARE(logind->open(), 1);
    QCOMPARE(logind->requests().last(), QStringLiteral("sleep:idle|HVI Lab Monitor|the laboratory's monitors are "
                                                       "watching|block"));
    guard->hold();
    QTest::qWait(200);
    QCOMPARE(logind->taken(), 1);
    guard->release();
    QVERIFY(!guard->held());
    QTRY_COMPARE(logind->open(), 0);
    // Taken again, and closed with the guard (the program's end).
    guard->hold();
    QTRY_COMPARE(logind->open(), 1);
    guard.reset();
    QTRY_COMPARE(logind->open(), 0);
    QCOMPARE(logind->taken(), 2);
}

void TestSleepGuard::releasedBeforeLogindAnswers()
{
    if (!needLogind())
        QSKIP("runs with the stand-in logind");
    const int before = logind->taken();
    auto guard = systemSleepGuard();
    guard->hold();
    guard->release();
    QTRY_COMPARE(logind->taken(), before + 1);
    QTRY_COMPARE(logind->open(), 0);
    QVERIFY(!guard->held());
}

void TestSleepGuard::logindRefusalIsLoggedOnce()
{
    if (!needLogind())
        QSKIP("runs with the stand-in logind");
    LogCatcher log("hvi.desk");
    logind->setRefuse(true);
    const int asked = logind->requests().size();
    auto guard = systemSleepGuard();
    guard->hold();
    QTRY_COMPARE(logind->requests().size(), asked + 1);
    QTRY_COMPARE(log.messages().size(), 1);
    guard->release();
    guard->hold();
    QTRY_COMPARE(logind->requests().size(), asked + 2);
    QTest::qWait(200);
    logind->setRefuse(false);
    QVERIFY(!guard->held());
    const auto messages = log.messages();
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.first().type, QtWarningMsg);
    QVERIFY2(messages.first().text.contains(QLatin1String("AccessDenied")), qPrintable(messages.first().text));
    // Granted at a later hold once logind agrees.
    guard->release();
    guard->hold();
    QTRY_VERIFY(guard->held());
}

void TestSleepGuard::checkTakesAndGivesBack()
{
    if (!needLogind())
        QSKIP("runs with the stand-in logind");
    const int before = logind->taken();
    QString how;
    QString why;
    QVERIFY2(trySystemSleepGuard(&how, &why), qPrintable(why));
    QVERIFY(how.contains(QLatin1String("logind")));
    QCOMPARE(logind->taken(), before + 1);
    QTRY_COMPARE(logind->open(), 0);
    logind->setRefuse(true);
    QVERIFY(!trySystemSleepGuard(&how, &why));
    logind->setRefuse(false);
    QVERIFY2(why.contains(QLatin1String("AccessDenied")), qPrintable(why));
}

void TestSleepGuard::withoutSystemBus()
{
    // The ctest run "tst_sleepguard_nobus" points the system bus at nothing.
    if (!qEnvironmentVariableIsSet("HVI_TEST_NO_SYSTEM_BUS"))
        QSKIP("run by tst_sleepguard_nobus");
    LogCatcher log("hvi.desk");
    auto guard = systemSleepGuard();
    guard->hold();
    guard->release();
    guard->hold();
    QVERIFY(!guard->held());
    const auto messages = log.messages();
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages.first().text.contains(QLatin1String("no system bus")), qPrintable(messages.first().text));
    QString how;
    QString why;
    QVERIFY(!trySystemSleepGuard(&how, &why));
    QCOMPARE(why, QStringLiteral("no system bus"));
}

#endif

QTEST_GUILESS_MAIN(TestSleepGuard)
#include "tst_sleepguard.moc"
