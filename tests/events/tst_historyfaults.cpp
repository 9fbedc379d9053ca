// The history file against the faults a desk meets while it runs, on real
// files: deleted or replaced (noticed within a few seconds, a new one made,
// a warning); another program holding it for 20 s, and a disk full for 30 s
// (a small tmpfs of the test's own): the events wait in memory, are written
// once the file can be written again, and the outage is reported once and
// its end signalled; no event is lost. At most EventHistory::maxHeld events
// wait, the oldest dropped first with a count. A retention pass over many
// old events lets new ones through between its batches.

#include "eventhistory.h"
#include "logcatcher.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_LINUX
#include <sys/mount.h>
#endif
#include <cstdio>

#include <atomic>
#include <memory>

using namespace hvi;
using namespace hvi::test;

namespace {

HistoryEvent alarmEvent(int i)
{
    return HistoryEvent{QDateTime::currentDateTime(), Monitor::Sampling, EventKind::Alarm, QString::number(i),
                        QStringLiteral("32"), QStringLiteral("vol.wav"), {}};
}

QStringList values(const QString &path)
{
    HistoryQuery query;
    query.path = path;
    QList<HistoryEvent> events;
    QString error;
    if (!readHistory(query, &events, &error))
        qWarning("%s", qPrintable(error));
    QStringList list;
    for (auto it = events.crbegin(); it != events.crend(); ++it)
        list << it->value;
    return list;
}

QStringList range(int from, int to)
{
    QStringList list;
    for (int i = from; i < to; ++i)
        list << QString::number(i);
    return list;
}

// Counts a signal as the writer thread emits it.
template<typename Signal>
std::shared_ptr<std::atomic<int>> counter(EventHistory &history, Signal signal)
{
    auto n = std::make_shared<std::atomic<int>>(0);
    QObject::connect(&history, signal, &history, [n] { ++*n; }, Qt::DirectConnection);
    return n;
}

// Another program's connection to the history file.
class OtherProgram
{
public:
    explicit OtherProgram(const QString &path)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name());
        db.setDatabaseName(path);
        m_open = db.open();
    }
    ~OtherProgram()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(name(), false);
            db.close();
        }
        QSqlDatabase::removeDatabase(name());
    }
    bool exec(const QString &sql)
    {
        QSqlQuery q(QSqlDatabase::database(name(), false));
        return m_open && q.exec(sql);
    }

private:
    static QString name() { return QStringLiteral("other-program"); }
    bool m_open = false;
};

} // namespace

class TestHistoryFaults : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void deletedOrReplacedFileIsNoticed_data();
    void deletedOrReplacedFileIsNoticed();
    void lockedFileCatchesUp();
    void fullDiskCatchesUp();
    void heldEventsAreBounded();
    void retentionLetsEventsThrough();
};

void TestHistoryFaults::deletedOrReplacedFileIsNoticed_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("deleted") << "deleted";
    QTest::newRow("deleted with its logs") << "deleted with its logs";
    QTest::newRow("moved away") << "moved";
    QTest::newRow("replaced by another history") << "replaced";
}

void TestHistoryFaults::deletedOrReplacedFileIsNoticed()
{
    QFETCH(QString, fault);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("events.db"));
    LogCatcher log("hvi.events");
    EventHistory history(path);
    for (int i = 0; i < 3; ++i)
        history.append(alarmEvent(i));
    QVERIFY(history.waitForIdle());
    QCOMPARE(values(path), range(0, 3));

    bool gone = false;
    if (fault == QLatin1String("moved")) {
        gone = QFile::rename(path, dir.filePath(QStringLiteral("kept.db")));
    } else if (fault == QLatin1String("replaced")) {
        const QString other = dir.filePath(QStringLiteral("other.db"));
        {
            EventHistory another(other);
            another.append(alarmEvent(100));
            QVERIFY(another.waitForIdle());
        }
        gone = ::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()) == 0;
    } else {
        gone = QFile::remove(path);
    }
    if (fault == QLatin1String("deleted with its logs")) {
        QFile::remove(path + QStringLiteral("-wal"));
        QFile::remove(path + QStringLiteral("-shm"));
    }
    if (!gone)
        QSKIP("this system does not let an open file be deleted or moved");
    QElapsedTimer clock;
    clock.start();
    // Noticed with no event coming: a warning, and a new file.
    QTRY_VERIFY_WITH_TIMEOUT(log.texts(QtWarningMsg).size() == 1, 10000);
    qInfo("noticed after %lld ms", clock.elapsed());
    QVERIFY(clock.elapsed() < 5000);
    QVERIFY2(log.texts(QtWarningMsg).at(0).contains(QStringLiteral("was deleted, moved or replaced")),
             qPrintable(log.texts(QtWarningMsg).at(0)));
    QTRY_VERIFY(QFile::exists(path));
    // Every event from then on is in the new file.
    for (int i = 3; i < 8; ++i)
        history.append(alarmEvent(i));
    QVERIFY(history.waitForIdle());
    // A history in its place is carried on.
    QCOMPARE(values(path), (fault == QLatin1String("replaced") ? QStringList{QStringLiteral("100")} : QStringList())
                               + range(3, 8));
    QVERIFY(!history.hasFailed());
    if (fault == QLatin1String("moved"))
        QCOMPARE(values(dir.filePath(QStringLiteral("kept.db"))), range(0, 3));
}

void TestHistoryFaults::lockedFileCatchesUp()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("events.db"));
    LogCatcher log("hvi.events");
    EventHistory history(path);
    QSignalSpy unavailable(&history, &EventHistory::unavailable);
    QSignalSpy available(&history, &EventHistory::available);
    const auto written = counter(history, &EventHistory::eventWritten);
    QVERIFY(history.waitForIdle());

    {
        // Another program holds the file 20 s; an event every 2.5 s meanwhile.
        OtherProgram other(path);
        QVERIFY(other.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < 8; ++i) {
            history.append(alarmEvent(i));
            QTest::qWait(int(std::max<qint64>(0, 2500 * (i + 1) - clock.elapsed())));
        }
        QCOMPARE(written->load(), 0);
        QTRY_COMPARE(unavailable.size(), 1);
        QVERIFY(history.hasFailed());
        QVERIFY(history.heldEvents() > 0);
        QVERIFY(other.exec(QStringLiteral("COMMIT")));
    }
    // Once it lets go, every event is written, in order, and the outage ends.
    QTRY_COMPARE_WITH_TIMEOUT(written->load(), 8, 15000);
    QTRY_COMPARE(available.size(), 1);
    QCOMPARE(unavailable.size(), 1);
    QVERIFY(!history.hasFailed());
    QCOMPARE(history.heldEvents(), 0);
    QCOMPARE(values(path), range(0, 8));
    QCOMPARE(log.texts(QtWarningMsg).size(), 1);
    QVERIFY(log.texts(QtInfoMsg).join(QLatin1Char('\n')).contains(QStringLiteral("is written again")));
}

void TestHistoryFaults::fullDiskCatchesUp()
{
#ifndef Q_OS_LINUX
    QSKIP("a full disk is made with a tmpfs of the test's own");
#else
    QTemporaryDir dir;
    const QString disk = dir.filePath(QStringLiteral("disk"));
    QVERIFY(QDir().mkpath(disk));
    if (::mount("tmpfs", QFile::encodeName(disk).constData(), "tmpfs", 0, "size=2m") != 0)
        QSKIP("this user may not mount a tmpfs (CI runs as root)");
    const auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(disk).constData(), MNT_DETACH); });
    const QString path = disk + QStringLiteral("/events.db");
    LogCatcher log("hvi.events");
    {
        EventHistory history(path);
        QSignalSpy unavailable(&history, &EventHistory::unavailable);
        QSignalSpy available(&history, &EventHistory::available);
        const auto written = counter(history, &EventHistory::eventWritten);
        history.append(alarmEvent(0));
        QVERIFY(history.waitForIdle());
        QCOMPARE(written->load(), 1);

        // The rest of the disk taken: full for 30 s, an event every 3 s.
        const QString fillerPath = disk + QStringLiteral("/filler");
        {
            QFile filler(fillerPath);
            QVERIFY(filler.open(QIODevice::WriteOnly));
            const QByteArray block(4096, 'x');
            while (filler.write(block) == block.size() && filler.flush()) {
            }
        }
        QElapsedTimer clock;
        clock.start();
        for (int i = 1; i <= 10; ++i) {
            history.append(alarmEvent(i));
            QTest::qWait(int(std::max<qint64>(0, 3000 * i - clock.elapsed())));
        }
        QTRY_COMPARE(unavailable.size(), 1);
        QVERIFY(history.hasFailed());
        QCOMPARE(written->load(), 1);
        QCOMPARE(history.heldEvents(), 10);

        // Room again: what waited is written.
        QVERIFY(QFile::remove(fillerPath));
        QTRY_COMPARE_WITH_TIMEOUT(written->load(), 11, 10000);
        QTRY_COMPARE(available.size(), 1);
        QVERIFY(!history.hasFailed());
        history.append(alarmEvent(11));
        QVERIFY(history.waitForIdle());
    }
    QCOMPARE(values(path), range(0, 12));
    QCOMPARE(log.texts(QtWarningMsg).size(), 1);
    QVERIFY2(log.texts(QtWarningMsg).at(0).contains(QStringLiteral("cannot be written")),
             qPrintable(log.texts(QtWarningMsg).at(0)));
#endif
}

void TestHistoryFaults::heldEventsAreBounded()
{
    // A folder that cannot be made: nothing is ever written.
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("state")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    LogCatcher log("hvi.events");
    QLoggingCategory::setFilterRules(QStringLiteral("hvi.events.info=false"));
    const auto rules = qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });
    EventHistory history(dir.filePath(QStringLiteral("state/hvi-lab-monitor/events.db")));
    constexpr int extra = 25;
    for (int i = 0; i < EventHistory::maxHeld + extra; ++i) {
        history.append(alarmEvent(i));
        if (i % 1000 == 999)
            QVERIFY(history.waitForIdle());
    }
    QVERIFY(history.waitForIdle());
    QCOMPARE(history.heldEvents(), EventHistory::maxHeld);
    QCOMPARE(history.droppedEvents(), extra);
    const QStringList warnings = log.texts(QtWarningMsg);
    QCOMPARE(warnings.size(), 2); // cannot be written; the oldest dropped
    QVERIFY2(warnings.at(1).contains(QStringLiteral("the oldest of them are dropped")), qPrintable(warnings.at(1)));
}

void TestHistoryFaults::retentionLetsEventsThrough()
{
    // 300,000 events older than the retention, and one of today.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("events.db"));
    constexpr int old = 300000;
    {
        EventHistory history(path);
        history.append(alarmEvent(-1));
        QVERIFY(history.waitForIdle());
    }
    {
        OtherProgram other(path);
        QVERIFY(other.exec(QStringLiteral("BEGIN")));
        QVERIFY(other.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                          "INSERT INTO events (time_ms, monitor, kind, value) SELECT %2 + i, "
                                          "'pool', 'alarm', 'old' FROM n")
                               .arg(old)
                               .arg(QDateTime::currentDateTime().addDays(-200).toMSecsSinceEpoch())));
        QVERIFY(other.exec(QStringLiteral("COMMIT")));
    }
    EventHistory history(path, 90);
    const auto written = counter(history, &EventHistory::eventWritten);
    // Queued right behind the pass's start: written between its batches.
    QTest::qWait(50);
    QElapsedTimer clock;
    clock.start();
    history.append(alarmEvent(1));
    QTRY_COMPARE_WITH_TIMEOUT(written->load(), 1, 5000);
    const qint64 took = clock.elapsed();
    QVERIFY(history.waitForIdle(120000));
    const qint64 pass = clock.elapsed();
    qInfo("the event was written after %lld ms; the pass took %lld ms", took, pass);
    QVERIFY2(took < std::max<qint64>(1000, pass / 4), qPrintable(QString::number(took)));
    QCOMPARE(values(path), (QStringList{QStringLiteral("-1"), QStringLiteral("1")}));
    // The log was cut back when the pass ended.
    QVERIFY(QFileInfo(path + QStringLiteral("-wal")).size() < 1024 * 1024);
}

QTEST_GUILESS_MAIN(TestHistoryFaults)
#include "tst_historyfaults.moc"
