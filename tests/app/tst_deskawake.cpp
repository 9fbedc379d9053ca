// The desk keeps the machine awake while a switch is on, lets it sleep again
// when the last goes off and at its end, and a sleep that came anyway is the
// watching monitors' blind time in the history (reason desk-asleep). On Linux
// also through the real guard against a stand-in logind on a private bus.

#include "UnMain.h"
#include "alarmepisode.h"
#include "deskoptions.h"
#include "deskrig.h"
#include "eventhistory.h"
#include "labdesk.h"
#include "sleepguard.h"
#include "sleepwatch.h"
#ifndef Q_OS_WIN
#include "logindstandin.h"
#endif

#include <QCheckBox>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

using namespace hvi;
using namespace hvi::test;

namespace {

// Writes "hold" and "release" as the system would see them.
class RecordingGuard final : public SleepGuard
{
public:
    explicit RecordingGuard(std::shared_ptr<QStringList> calls) : m_calls(std::move(calls)) {}
    ~RecordingGuard() override { release(); }
    void hold() override
    {
        if (!std::exchange(m_held, true))
            *m_calls << QStringLiteral("hold");
    }
    void release() override
    {
        if (std::exchange(m_held, false))
            *m_calls << QStringLiteral("release");
    }
    [[nodiscard]] bool held() const override { return m_held; }

private:
    std::shared_ptr<QStringList> m_calls;
    bool m_held = false;
};

} // namespace

class TestDeskAwake : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void switchesKeepTheMachineAwake();
    void sleepIsABlindEpisode();
#ifndef Q_OS_WIN
    void logindLockFollowsTheSwitches();
#endif

private:
    std::unique_ptr<DeskRig> rig;
    std::unique_ptr<QTemporaryDir> state;
    TfrmMain *w = nullptr;
#ifndef Q_OS_WIN
    std::optional<LogindStandIn> logind;
#endif
};

void TestDeskAwake::initTestCase()
{
#ifndef Q_OS_WIN
    logind.emplace();
    QVERIFY2(logind->ok(), qPrintable(logind->error()));
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", logind->address().toUtf8());
#endif
}

void TestDeskAwake::init()
{
    rig = std::make_unique<DeskRig>(DeskRig::Options{.processes = 180, .sessions = 200, .pendingChecks = 20});
    QVERIFY(rig->lab->ok());
    w = &rig->window();
    state = std::make_unique<QTemporaryDir>();
}

void TestDeskAwake::cleanup()
{
    w = nullptr;
    rig.reset();
    state.reset();
}

void TestDeskAwake::switchesKeepTheMachineAwake()
{
    auto calls = std::make_shared<QStringList>();
    LabDesk::Options options = deskOptions(state->filePath(QStringLiteral("events.db")), LabDesk::Tray::Never);
    options.sleepGuard = [calls] { return std::make_unique<RecordingGuard>(calls); };
    auto desk = std::make_unique<LabDesk>(*w, options);
    QCOMPARE(*calls, QStringList());
    w->CheckBox2->click(); // pool on
    QCOMPARE(*calls, QStringList{QStringLiteral("hold")});
    w->CheckBox3->click(); // sensors on
    w->cbAutoLot->click(); // sampling on
    w->CheckBox2->click(); // pool off
    w->cbAutoLot->click(); // sampling off
    QCOMPARE(*calls, QStringList{QStringLiteral("hold")});
    w->CheckBox3->click(); // the last off
    QCOMPARE(*calls, (QStringList{QStringLiteral("hold"), QStringLiteral("release")}));
    w->cbAutoLot->click();
    QCOMPARE(desk->sleepGuard()->held(), true);
    // The desk's end lets the machine sleep again.
    desk.reset();
    QCOMPARE(*calls, (QStringList{QStringLiteral("hold"), QStringLiteral("release"), QStringLiteral("hold"),
                                  QStringLiteral("release")}));
}

void TestDeskAwake::sleepIsABlindEpisode()
{
    qint64 awake = 1000000;
    qint64 elapsed = 1000000;
    LabDesk::Options options = deskOptions(state->filePath(QStringLiteral("events.db")), LabDesk::Tray::Never);
    options.sleepClocks = {[&awake] { return awake; }, [&elapsed] { return elapsed; }};
    LabDesk desk(*w, options);
    w->CheckBox2->click(); // pool on; the others stay off
    w->TimerLJCTimer();

    // Ten minutes asleep between two checks.
    awake += 4000;
    elapsed += 4000 + 600000;
    desk.sleepWatch()->check();
    // A clock that moves together is no sleep.
    awake += 3600000;
    elapsed += 3600000;
    desk.sleepWatch()->check();
    // Asleep with every switch off: nobody was watching.
    w->CheckBox2->click();
    elapsed += 600000;
    desk.sleepWatch()->check();

    QVERIFY(desk.history()->waitForIdle());
    HistoryQuery q;
    q.path = desk.history()->path();
    QList<AlarmEpisode> episodes;
    QString error;
    QVERIFY2(readEpisodes(q, &episodes, &error), qPrintable(error));
    QCOMPARE(episodes.size(), 1);
    const AlarmEpisode &e = episodes.first();
    QCOMPARE(e.monitor, Monitor::Pool);
    QCOMPARE(e.kind, EpisodeKind::Blind);
    QCOMPARE(e.reason, EventDetail::DeskAsleep);
    QCOMPARE(e.endCause, EpisodeEnd::Cleared);
    QVERIFY2(qAbs(e.seconds() - 600) <= 2, qPrintable(QString::number(e.seconds())));
    QVERIFY(qAbs(e.end.secsTo(QDateTime::currentDateTime())) <= 60);
    QCOMPARE(episodeSummary(e, false), QStringLiteral("the desk was asleep"));
}

#ifndef Q_OS_WIN
void TestDeskAwake::logindLockFollowsTheSwitches()
{
    LabDesk::Options options = deskOptions(state->filePath(QStringLiteral("events.db")), LabDesk::Tray::Never);
    options.sleepGuard = [] { return systemSleepGuard(); };
    auto desk = std::make_unique<LabDesk>(*w, options);
    QTest::qWait(100);
    QCOMPARE(logind->taken(), 0);
    w->CheckBox2->click();
    QTRY_COMPARE(logind->open(), 1);
    QCOMPARE(logind->requests().first().section(QLatin1Char('|'), 0, 0), QStringLiteral("sleep:idle"));
    QCOMPARE(logind->requests().first().section(QLatin1Char('|'), 3, 3), QStringLiteral("block"));
    w->CheckBox3->click();
    QTest::qWait(200);
    QCOMPARE(logind->taken(), 1);
    w->CheckBox2->click();
    QTest::qWait(200);
    QCOMPARE(logind->open(), 1);
    w->CheckBox3->click(); // the last off
    QTRY_COMPARE(logind->open(), 0);
    w->CheckBox3->click();
    QTRY_COMPARE(logind->open(), 1);
    // Quitting: the desk's end closes the lock.
    desk->closing();
    desk.reset();
    QTRY_COMPARE(logind->open(), 0);
    QCOMPARE(logind->taken(), 2);
}
#endif

QTEST_MAIN(TestDeskAwake)
#include "tst_deskawake.moc"
