// The temperature and humidity monitor through the main window: its tick,
// the reading list, the row colours and the on-demand check, against real
// SQLite files and real widgets on the offscreen platform.

#include "UnMain.h"
#include "labelededit.h"
#include "readingsmodel.h"
#include "vcltimer.h"
#include "Un_MyDM.h"
#include "Un_WSDMonitor.h"
#include "deskrig.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace hvi;
using namespace hvi::test;

namespace {

// Drives the main window's temperature and humidity monitor through a DeskRig whose SQLite
// laboratory file sits in a per-test temporary directory. Each test fills the laboratory, calls
// tick() to run TimerWSDTimer directly, and reads four things: the cells and colours of the
// ReadingsModel, its row signals, the sounds the rig's player recorded and the error boxes the rig
// collected. Check marks and selection are set between ticks to show that they stay with row
// positions. Several tests break ledtWsdPt, the schema or the database path to show which parts of
// a tick go on. This constant is the foreground the model gives out-of-tolerance rows; other rows
// give an invalid QColor.
const QColor red(255, 0, 0);

} // namespace

// Each test gets a fresh rig and directory from init; the helpers read model cells by role.
class TestWsdMonitor : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void listFollowsTheResult_data();
    void listFollowsTheResult();
    void valueTexts_data();
    void valueTexts();
    void nullValueShowsAsEmptyCell_data();
    void nullValueShowsAsEmptyCell();
    void deviationsFromTheDatabaseColourTheirRows();
    void letterInPointFieldKeepsListAndRunsNoCheck();
    void failingReadingsStatementEmptiesListAndStillChecks_data();
    void failingReadingsStatementEmptiesListAndStillChecks();
    void nOfZeroOrLessEmptiesList_data();
    void nOfZeroOrLessEmptiesList();
    void buttonChecksTheLatestReadingOnly();
    void tickInsideItsOwnAlarmStartsNoSecondAlarm();
    void switchDrivesTheTimer();

private:
    // Runs the monitor's tick handler straight away instead of waiting for TimerWSD.
    void tick() { m_window->TimerWSDTimer(); }
    ReadingsModel *model() const { return m_window->readings(); }
    // The file names of the sounds played so far.
    QStringList played() const
    {
        QStringList names;
        // Only file names are compared, so the folder the sounds come from does not matter.
        for (const QString &path : m_rig->player->played)
            names.append(QFileInfo(path).fileName());
        return names;
    }
    QString text(int row, int column) const
    {
        // Cell text as the list shows it (DisplayRole).
        return model()->data(model()->index(row, column), Qt::DisplayRole).toString();
    }
    QColor colour(int row, int column) const
    {
        // Row foreground; an invalid QColor where the model gives none.
        return model()->data(model()->index(row, column), Qt::ForegroundRole).value<QColor>();
    }
    // One reading for each of count sensors, from sensor firstId on.
    static QList<Reading> sensors(int firstId, int count, double temperature);
    // Points the data module's connection at another SQLite file.
    void useDatabase(const QString &path);

    // cleanup releases the rig before the directory that holds its lab.db.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DeskRig> m_rig;
    // Non-owning pointers into m_rig, cleared in cleanup before the rig goes.
    TfrmMain *m_window = nullptr;
    Tmydm *m_dm = nullptr;
};

void TestWsdMonitor::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The laboratory file lives in the new temp dir, so each test starts with an empty one.
    m_rig = std::make_unique<DeskRig>(DeskRig::Options{.labPath = m_dir->filePath(QStringLiteral("lab.db"))});
    m_window = &m_rig->window();
    m_dm = &m_rig->dm();
    m_window->show();
    // Starting up raised no error box.
    QCOMPARE(m_rig->boxes->errors, QStringList());
}

void TestWsdMonitor::cleanup()
{
    m_window = nullptr;
    m_dm = nullptr;
    m_rig.reset();
    m_dir.reset();
}

void TestWsdMonitor::useDatabase(const QString &path)
{
    ConnectionSettings settings;
    settings.driver = QStringLiteral("QSQLITE");
    settings.database = path;
    // Only the driver and the database path are set; later opens of the connection use them.
    m_dm->SQLConn->configure(settings);
}

QList<Reading> TestWsdMonitor::sensors(int firstId, int count, double temperature)
{
    QList<Reading> readings;
    // Sensors firstId, firstId + 1 and so on, with the temperature rising by 1 per sensor:
    // sensors(65910101, 4, 20.5) gives 20.5 to 23.5.
    for (int i = 0; i < count; ++i)
        readings.append(Reading()
                            .set(QStringLiteral("N_SENSORID"), firstId + i)
                            .set(QStringLiteral("N_TEMPERATURE"), temperature + i));
    return readings;
}

void TestWsdMonitor::listFollowsTheResult_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after");

    QTest::newRow("fewer rows") << 5 << 2;
    QTest::newRow("more rows") << 2 << 5;
    QTest::newRow("same count") << 4 << 4;
    QTest::newRow("none left") << 3 << 0;
    QTest::newRow("from empty") << 0 << 3;
}

void TestWsdMonitor::listFollowsTheResult()
{
    QFETCH(int, before);
    QFETCH(int, after);

    m_rig->lab->add(sensors(65920001, before, 20.5));
    // The first tick fills the list with before rows.
    tick();
    QCOMPARE(model()->count(), before);
    // Check marks on the even rows and row 1 selected: both belong to positions.
    for (int i = 0; i < before; i += 2)
        QVERIFY(model()->setData(model()->index(i, 0), Qt::Checked, Qt::CheckStateRole));
    if (before > 1)
        m_window->ListView1->selectRow(1);

    // Every reading is replaced by after new sensors, from 65930001 on.
    m_rig->lab->exec({QStringLiteral("DELETE FROM B_CTN_TEMPERATUREMOISTURE")});
    m_rig->lab->add(sensors(65930001, after, 30.5));
    QSignalSpy inserted(model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model(), &QAbstractItemModel::rowsRemoved);
    // Spies made after the first tick count only what the second tick changes.
    QSignalSpy reset(model(), &QAbstractItemModel::modelReset);
    tick();

    QCOMPARE(model()->count(), after);
    QCOMPARE(m_window->ListView1->model()->rowCount(), after);
    for (int i = 0; i < after; ++i) {
        QCOMPARE(text(i, 0), QString::number(65930001 + i));
        // The fields sensors() leaves unset show the same time, 0, 65 and 0 in every row.
        QCOMPARE(text(i, 1), QStringLiteral("2015-03-07 14:05:09"));
        QCOMPARE(text(i, 2), QString::number(30.5 + i));
        QCOMPARE(text(i, 3), QStringLiteral("0"));
        QCOMPARE(text(i, 4), QStringLiteral("65"));
        QCOMPARE(text(i, 5), QStringLiteral("0"));
        // A check mark survives only on a position that existed before and was even.
        const bool kept = i < before;
        QCOMPARE(model()->isChecked(i), kept && i % 2 == 0);
    }
    // Rows are updated in place: the model is never reset.
    QCOMPARE(reset.count(), 0);
    // Growth is one insertion of the new tail: 2 → 5 inserts rows 2 to 4.
    if (after > before) {
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(inserted.at(0).at(1).toInt(), before);
        QCOMPARE(inserted.at(0).at(2).toInt(), after - 1);
    } else {
        QCOMPARE(inserted.count(), 0);
    }
    // Shrinking is one removal of the tail: 5 → 2 removes rows 2 to 4.
    if (after < before) {
        QCOMPARE(removed.count(), 1);
        QCOMPARE(removed.at(0).at(1).toInt(), after);
        QCOMPARE(removed.at(0).at(2).toInt(), before - 1);
    } else {
        QCOMPARE(removed.count(), 0);
    }
    // Row 1 stays selected when it exists both before and after.
    if (before > 1 && after > 1)
        QVERIFY(m_window->ListView1->selectionModel()->isRowSelected(1, {}));
    QCOMPARE(m_rig->boxes->errors, QStringList());
}

void TestWsdMonitor::valueTexts_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("listColumn");
    QTest::addColumn<QString>("shown");

    const QString time = QStringLiteral("D_TIME");
    QTest::newRow("date and time") << time << QVariant(QStringLiteral("2015-03-07 14:05:09")) << 1
                                   << QStringLiteral("2015-03-07 14:05:09");
    QTest::newRow("midnight shows the date alone")
        << time << QVariant(QStringLiteral("2015-03-07 00:00:00")) << 1 << QStringLiteral("2015-03-07");
    QTest::newRow("one second after midnight") << time << QVariant(QStringLiteral("2015-03-07 00:00:01")) << 1
                                               << QStringLiteral("2015-03-07 00:00:01");
    QTest::newRow("fraction of a second is cut") << time << QVariant(QStringLiteral("2015-03-07 08:05:09.25")) << 1
                                                 << QStringLiteral("2015-03-07 08:05:09");
    QTest::newRow("sensor as caption") << QStringLiteral("N_SENSORID") << QVariant(65910101) << 0
                                       << QStringLiteral("65910101");
    QTest::newRow("temperature") << QStringLiteral("N_TEMPERATURE") << QVariant(21.3) << 2 << QStringLiteral("21.3");
    QTest::newRow("temperature deviation 0") << QStringLiteral("N_TEMPERATURESTDDIF") << QVariant(0) << 3
                                             << QStringLiteral("0");
    QTest::newRow("temperature deviation -0.5") << QStringLiteral("N_TEMPERATURESTDDIF") << QVariant(-0.5) << 3
                                                << QStringLiteral("-0.5");
    QTest::newRow("humidity") << QStringLiteral("N_MOISTURE") << QVariant(64.75) << 4 << QStringLiteral("64.75");
    QTest::newRow("humidity deviation 0.0 stored") << QStringLiteral("N_MOISTURESTDDIF") << QVariant(0.0) << 5
                                                   << QStringLiteral("0");
}

void TestWsdMonitor::valueTexts()
{
    QFETCH(QString, column);
    QFETCH(QVariant, stored);
    QFETCH(int, listColumn);
    QFETCH(QString, shown);

    // One reading with only the sensor and the tested column set.
    m_rig->lab->add(Reading().set(QStringLiteral("N_SENSORID"), 65910101).set(column, stored));
    tick();
    QCOMPARE(model()->count(), 1);
    QCOMPARE(text(0, listColumn), shown);
}

void TestWsdMonitor::nullValueShowsAsEmptyCell_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<int>("listColumn");
    QTest::addColumn<int>("row");
    // red: whether the row with the NULL is drawn red.
    QTest::addColumn<bool>("red");

    // SQLite sorts a NULL sensor first.
    QTest::newRow("sensor") << QStringLiteral("N_SENSORID") << 0 << 0 << false;
    // For every column but the sensor, the row with the NULL keeps its place as row 2.
    QTest::newRow("time") << QStringLiteral("D_TIME") << 1 << 2 << false;
    QTest::newRow("temperature") << QStringLiteral("N_TEMPERATURE") << 2 << 2 << false;
    QTest::newRow("temperature deviation") << QStringLiteral("N_TEMPERATURESTDDIF") << 3 << 2 << true;
    QTest::newRow("humidity") << QStringLiteral("N_MOISTURE") << 4 << 2 << false;
    QTest::newRow("humidity deviation") << QStringLiteral("N_MOISTURESTDDIF") << 5 << 2 << true;
}

void TestWsdMonitor::nullValueShowsAsEmptyCell()
{
    QFETCH(QString, column);
    QFETCH(int, listColumn);
    QFETCH(int, row);
    QFETCH(bool, red);

    // The NULL is in the third reading of four; the rows after it still show.
    QList<Reading> readings = sensors(65910101, 4, 20.5);
    // An empty QVariant leaves that column NULL for this reading.
    readings[2].set(column, QVariant());
    m_rig->lab->add(readings);
    tick();

    QCOMPARE(model()->count(), 4);
    QCOMPARE(text(row, listColumn), QString());
    // ::red names the file's constant, which the fetched bool red hides here. A NULL deviation
    // colours its row red; the other NULLs leave no colour.
    QCOMPARE(colour(row, 0), red ? ::red : QColor());
    // The last row is untouched: sensor 65910104 at 20.5 + 3.
    QCOMPARE(text(3, 0), QStringLiteral("65910104"));
    QCOMPARE(text(3, 2), QStringLiteral("23.5"));
    QCOMPARE(colour(3, 0), QColor());
}

void TestWsdMonitor::deviationsFromTheDatabaseColourTheirRows()
{
    QList<Reading> readings = sensors(65910101, 3, 20.5);
    readings[1].set(QStringLiteral("N_TEMPERATURESTDDIF"), 0.5);
    readings[2].set(QStringLiteral("N_MOISTURESTDDIF"), 0.5);
    m_rig->lab->add(readings);
    tick();
    QCOMPARE(model()->count(), 3);
    QCOMPARE(colour(0, 0), QColor());
    // The colour belongs to the whole row: row 1, red from its temperature deviation, is checked
    // in column 5, and row 2 is red from humidity alone.
    QCOMPARE(colour(1, 5), ::red);
    QCOMPARE(colour(2, 0), ::red);
    // The drawing handler answers what the model answers.
    for (int row = 0; row < 3; ++row)
        QCOMPARE(m_window->ListView1CustomDrawItem(row), colour(row, 0));
    // Repainting asks for the colour again; it must not disturb anything.
    m_window->ListView1->viewport()->repaint();
}

void TestWsdMonitor::letterInPointFieldKeepsListAndRunsNoCheck()
{
    // The latest reading of a watched sensor is out of tolerance: any check
    // that runs sounds the alarm.
    m_rig->lab->add(parseReadings(everyWatchedSensor(QStringLiteral("1/1"))
                             + QStringLiteral(" 65910103:0/1 65910103:0/1")));
    // Seven rows listed, and the first tick's check sounds wsd.wav.
    tick();
    QCOMPARE(model()->count(), 7);
    QCOMPARE(played(), QStringList{QStringLiteral("wsd.wav")});
    // A check mark on row 4, to see that the failing ticks keep it.
    QVERIFY(model()->setData(model()->index(4, 0), Qt::Checked, Qt::CheckStateRole));
    m_rig->player->played.clear();
    // SQLQueryC is closed and SQLQueryA's statement is noted, so that afterwards it shows neither
    // the check nor the readings statement ran.
    m_dm->SQLQueryC->close();
    const QString lastStatement = m_dm->SQLQueryA->sql();

    // A letter where ledtWsdPt needs an integer.
    m_window->ledtWsdPt->setText(QStringLiteral("x"));
    QSignalSpy changed(model(), &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model(), &QAbstractItemModel::rowsRemoved);
    tick();
    tick();

    // Every tick reports it; nothing else happens.
    const QString message = QStringLiteral("'x' is not a valid integer value.");
    // Two ticks give two identical error boxes.
    QCOMPARE(m_rig->boxes->errors, (QStringList{message, message}));
    QCOMPARE(changed.count() + inserted.count() + removed.count(), 0);
    QCOMPARE(model()->count(), 7);
    QVERIFY(model()->isChecked(4));
    QCOMPARE(m_dm->SQLQueryA->sql(), lastStatement);
    QVERIFY(!m_dm->SQLQueryC->isOpen());
    QCOMPARE(played(), QStringList());

    // The button still checks, over the latest reading, and leaves the list.
    QTest::mouseClick(m_window->Button2, Qt::LeftButton);
    QCOMPARE(played(), QStringList{QStringLiteral("wsd.wav")});
    // The button's check uses the statement built for 1, whatever ledtWsdPt holds.
    QCOMPARE(m_dm->SQLQueryC->sql(), AggregationStatement(1));
    QCOMPARE(changed.count() + inserted.count() + removed.count(), 0);
    // The button adds no error box.
    QCOMPARE(m_rig->boxes->errors.size(), 2);

    // Mended, the next tick runs normally.
    m_window->ledtWsdPt->setText(QStringLiteral("2"));
    // With 2 in the field the tick runs again: no new error and a second sound, since played was
    // cleared before the broken ticks.
    tick();
    QCOMPARE(m_rig->boxes->errors.size(), 2);
    QCOMPARE(m_rig->player->played.size(), 2);
}

void TestWsdMonitor::failingReadingsStatementEmptiesListAndStillChecks_data()
{
    QTest::addColumn<QStringList>("breakDatabase");
    QTest::addColumn<bool>("databaseGone");
    QTest::addColumn<bool>("alarm");

    // The readings statement reads a column that the check does not.
    QTest::newRow("column of the list missing")
        << QStringList{QStringLiteral("ALTER TABLE B_CTN_TEMPERATUREMOISTURE DROP COLUMN N_MOISTURESTDDIF"),
                       QStringLiteral("INSERT INTO B_CTN_TEMPERATUREMOISTURE (N_SENSORID, N_TEMPERATUREELIGIBLE,"
                                      " N_MOISTUREELIGIBLE) VALUES (65910102, 0, 1), (65910102, 0, 1)")}
        << false << true;
    // No reachable database: no readings and nothing for the check to find.
    QTest::newRow("database unreachable") << QStringList() << true << false;
}

void TestWsdMonitor::failingReadingsStatementEmptiesListAndStillChecks()
{
    QFETCH(QStringList, breakDatabase);
    QFETCH(bool, databaseGone);
    QFETCH(bool, alarm);

    // Six watched sensors, none out of tolerance: six rows and no sound.
    m_rig->lab->add(parseReadings(everyWatchedSensor(QStringLiteral("1/1"))));
    tick();
    QCOMPARE(model()->count(), 6);
    QCOMPARE(played(), QStringList());

    // Closing first makes the next tick reopen, and so meet the changed schema or path.
    m_dm->SQLConn->close();
    if (!breakDatabase.isEmpty())
        m_rig->lab->exec(breakDatabase);
    if (databaseGone)
        useDatabase(m_dir->filePath(QStringLiteral("gone/lab.db")));
    QSignalSpy removed(model(), &QAbstractItemModel::rowsRemoved);
    tick();

    // In both cases the list empties in one removal, without an error box.
    QCOMPARE(model()->count(), 0);
    QCOMPARE(removed.count(), 1);
    QCOMPARE(played(), alarm ? QStringList{QStringLiteral("wsd.wav")} : QStringList());
    // The check still ran the statement for 2 after the readings statement failed.
    QCOMPARE(m_dm->SQLQueryC->sql(), AggregationStatement(2));
    QCOMPARE(m_rig->boxes->errors, QStringList());
}

void TestWsdMonitor::nOfZeroOrLessEmptiesList_data()
{
    QTest::addColumn<QString>("n");
    QTest::newRow("zero") << QStringLiteral("0");
    QTest::newRow("negative") << QStringLiteral("-3");
}

void TestWsdMonitor::nOfZeroOrLessEmptiesList()
{
    QFETCH(QString, n);

    // The second tick is watched after played has been cleared.
    m_rig->lab->add(parseReadings(QStringLiteral("65910101:0/0 65920001:1/1")));
    tick();
    QCOMPARE(model()->count(), 2);
    m_rig->player->played.clear();

    m_window->ledtWsdPt->setText(n);
    tick();
    // The list empties, nothing sounds and no error box appears.
    QCOMPARE(model()->count(), 0);
    QCOMPARE(played(), QStringList());
    QCOMPARE(m_rig->boxes->errors, QStringList());
}

void TestWsdMonitor::buttonChecksTheLatestReadingOnly()
{
    // Over the latest two readings each flag has a 1; the latest reading
    // alone is out of tolerance for temperature.
    m_rig->lab->add(parseReadings(QStringLiteral("65910105:1/1 65910105:0/1")));
    // CheckBox3 is off, so only the ticks called here run.
    QVERIFY(!m_window->CheckBox3->isChecked());
    tick();
    // The tick's check, over the two readings, finds nothing to sound.
    QCOMPARE(played(), QStringList());

    QSignalSpy changed(model(), &QAbstractItemModel::dataChanged);
    QTest::mouseClick(m_window->Button2, Qt::LeftButton);
    QCOMPARE(played(), QStringList{QStringLiteral("wsd.wav")});
    // The button leaves the list untouched.
    QCOMPARE(changed.count(), 0);
    QCOMPARE(model()->count(), 2);

    // Whatever the field holds, even no number at all.
    m_window->ledtWsdPt->setText(QStringLiteral("5"));
    QTest::mouseClick(m_window->Button2, Qt::LeftButton);
    // With 5 in ledtWsdPt the button still checks the latest reading alone and sounds again.
    QCOMPARE(m_rig->player->played.size(), 2);
    QCOMPARE(m_rig->boxes->errors, QStringList());
}

void TestWsdMonitor::tickInsideItsOwnAlarmStartsNoSecondAlarm()
{
    m_rig->lab->add(parseReadings(QStringLiteral("65910101:0/0 65910101:0/0 65920001:1/1")));
    QSignalSpy removed(model(), &QAbstractItemModel::rowsRemoved);
    // A tick dispatched while the alarm's volume box is open, after the
    // operator lowered N.
    bool nested = false;
    // The hook runs on every call the player gets; on the first play call it lowers ledtWsdPt to 1
    // and ticks inside the alarm.
    m_rig->player->onCall = [this, &nested](const QString &call) {
        if (nested || !call.startsWith(QLatin1String("play ")))
            return;
        nested = true;
        m_window->ledtWsdPt->setText(QStringLiteral("1"));
        tick();
    };
    tick();

    // A single sound: the nested tick started no second alarm.
    QCOMPARE(played(), QStringList{QStringLiteral("wsd.wav")});
    // The nested tick still refreshed the list.
    QCOMPARE(model()->count(), 2);
    // The list went from three rows to two in a single removal.
    QCOMPARE(removed.count(), 1);
    // Once the alarm is over, the next tick sounds again.
    tick();
    QCOMPARE(m_rig->player->played.size(), 2);
    QCOMPARE(m_rig->boxes->errors, QStringList());
}

void TestWsdMonitor::switchDrivesTheTimer()
{
    m_rig->lab->add(parseReadings(QStringLiteral("65910101:1/1")));
    // Clicking CheckBox3 turns TimerWSD on with a one-minute interval (60000 ms).
    QTest::mouseClick(m_window->CheckBox3, Qt::LeftButton);
    QVERIFY(m_window->TimerWSD->enabled());
    QCOMPARE(m_window->TimerWSD->interval(), 60000u);
    // The timer's tick, without waiting a minute for it.
    emit m_window->TimerWSD->timeout();
    QCOMPARE(model()->count(), 1);
    // Turning it off stops the timer and leaves the list as it is.
    QTest::mouseClick(m_window->CheckBox3, Qt::LeftButton);
    QVERIFY(!m_window->TimerWSD->enabled());
    QCOMPARE(model()->count(), 1);
}

QTEST_MAIN(TestWsdMonitor)
#include "tst_wsdmonitor.moc"
