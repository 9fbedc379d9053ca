// The main window right after start, its switches and refresh fields, and the
// default error box for failures that escape a handler.

#include "UnMain.h"
#include "labelededit.h"
#include "readingsmodel.h"
#include "vcltimer.h"
#include "formats.h"
#include "Un_MyDM.h"
#include "deskrig.h"
#include "statements.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <memory>

using namespace hvi;
using namespace hvi::test;

// Each test builds a fresh window in init() and drops it in cleanup(). Clicks, typed text and
// recorded boxes from one test therefore never reach the next.
class TestMainWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void defaultsRightAfterStart();
    void componentsByName();
    void layoutAndCaptions();
    void tabOrder();
    void formCreateFixesFormats();
    void switchesStartAndStopTheirTimers_data();
    void switchesStartAndStopTheirTimers();
    void everyAutoLotClickReloadsTheStatement();
    void refreshFieldsRetimeTheirOwnTimer_data();
    void refreshFieldsRetimeTheirOwnTimer();
    void typingAppliesEveryIntermediateText();
    void zeroStopsTicksAndPositiveResumes();
    void rejectedRefreshTextKeepsTimer_data();
    void rejectedRefreshTextKeepsTimer();
    void resizingStretchesWidthOnly();
    void buttonOneDoesNothing();

private:
    // Holds the window and the recorded message boxes that the tests read. w points at the rig's
    // window and is valid only between init() and cleanup().
    std::unique_ptr<DeskRig> rig;
    TfrmMain *w = nullptr;
};

void TestMainWindow::init()
{
    // No laboratory: the window keeps the tests' settings, which reach none.
    rig = std::make_unique<DeskRig>(DeskRig::Options{.lab = false});
    // Taken only after the rig is fully built, so every test starts from the window exactly as it
    // stands right after start.
    w = &rig->window();
}

void TestMainWindow::cleanup()
{
    // w is cleared before the rig is reset, so nothing is left pointing at the window that the rig
    // takes down.
    w = nullptr;
    rig.reset();
}

// Reading fields start empty, while the alarm limits and refresh fields hold their start values.
// Each refresh field is in seconds and matches its timer's interval in milliseconds: ledtLJCSX "5"
// goes with TimerLJC 5000, ledtCJSX "10" with TimerCJ 10000, and ledtWSDSX "60" with TimerWSD
// 60000.
void TestMainWindow::defaultsRightAfterStart()
{
    for (LabeledEdit *reading : {w->leMaxPro, w->leMaxSess, w->leCurPro, w->leCurSess, w->ledtAutoLotNum})
        QVERIFY2(reading->text().isEmpty(), qPrintable(reading->objectName()));
    QCOMPARE(w->ledtJCPT->text(), QStringLiteral("210"));
    QCOMPARE(w->ledtCJPT->text(), QStringLiteral("32"));
    QCOMPARE(w->ledtWsdPt->text(), QStringLiteral("2"));
    QCOMPARE(w->ledtWSDSX->text(), QStringLiteral("60"));
    QCOMPARE(w->ledtLJCSX->text(), QStringLiteral("5"));
    QCOMPARE(w->ledtCJSX->text(), QStringLiteral("10"));
    QCOMPARE(w->readings()->rowCount(), 0);
    // Enabled and active are checked separately. A VclTimer can be enabled yet not running, as
    // zeroStopsTicksAndPositiveResumes shows with a zero interval.
    for (VclTimer *t : {w->TimerLJC, w->TimerCJ, w->TimerWSD}) {
        QVERIFY(!t->enabled());
        QVERIFY(!t->isActive());
    }
    QCOMPARE(w->TimerLJC->interval(), 5000u);
    QCOMPARE(w->TimerCJ->interval(), 10000u);
    QCOMPARE(w->TimerWSD->interval(), 60000u);
    for (QCheckBox *box : {w->CheckBox2, w->CheckBox3, w->cbAutoLot})
        QVERIFY(!box->isChecked());
    QVERIFY(w->leMaxPro->isReadOnly());
    QVERIFY(w->leMaxSess->isReadOnly());
    for (LabeledEdit *editable : {w->leCurPro, w->leCurSess, w->ledtAutoLotNum, w->ledtJCPT, w->ledtCJSX})
        QVERIFY(!editable->isReadOnly());
    // Starting the window reports no error and opens no database connection; the first logon waits
    // for a monitor tick.
    QVERIFY(rig->boxes->errors.isEmpty());
    QVERIFY(!mydm->SQLConn->connected());
}

// The other tests fetch switches, timers and fields with findChild by these object names, so each
// name listed here must stay as it is.
void TestMainWindow::componentsByName()
{
    const char *names[] = {"Button1", "Button2", "GroupBox1", "leCurPro", "leMaxPro", "leMaxSess", "leCurSess",
                           "ledtLJCSX", "ledtWsdPt", "CheckBox2", "GroupBox2", "ListView1", "ledtAutoLotNum",
                           "cbAutoLot", "CheckBox3", "ledtWSDSX", "ledtJCPT", "ledtCJPT", "ledtCJSX"};
    for (const char *name : names)
        QVERIFY2(w->findChild<QWidget *>(QLatin1String(name)), name);
    // Timers are looked up as VclTimer, so each must be of that type, not just a QObject that
    // carries the name.
    for (const char *name : {"TimerLJC", "TimerCJ", "TimerWSD"})
        QVERIFY2(w->findChild<VclTimer *>(QLatin1String(name)), name);
    QCOMPARE(w->objectName(), QStringLiteral("frmMain"));
    QCOMPARE(mydm->objectName(), QStringLiteral("mydm"));
    // The connection and the queries hang under mydm and are found the same way; the monitor tests
    // reach SQLConn and SQLQueryB through it.
    for (const char *name : {"SQLConn", "SQLDS1", "SQLQueryA", "SQLQueryB", "SQLQueryC"})
        QVERIFY2(mydm->findChild<QObject *>(QLatin1String(name)), name);
}

// Geometries are exact pixel values at the start size. resizingStretchesWidthOnly starts from
// these same values when it checks which parts stretch.
void TestMainWindow::layoutAndCaptions()
{
    QCOMPARE(w->windowTitle(), QStringLiteral("HVI实验室连结池和温湿度监测"));
    QCOMPARE(w->font().family(), QStringLiteral("宋体"));
    QCOMPARE(w->font().pixelSize(), 13);
    QVERIFY(!(w->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(w->windowFlags() & Qt::WindowMinimizeButtonHint);
    QCOMPARE(w->GroupBox1->title(), QStringLiteral("连结池监测"));
    QCOMPARE(w->GroupBox2->title(), QStringLiteral("温湿度监测"));
    QCOMPARE(w->GroupBox1->geometry(), QRect(0, 0, 861, 89));
    QCOMPARE(w->GroupBox2->geometry(), QRect(0, 89, 861, 376));
    QCOMPARE(w->ListView1->geometry(), QRect(2, 15, 857, 359));
    QCOMPARE(w->Button2->text(), QStringLiteral("取消"));
    QCOMPARE(w->Button2->geometry(), QRect(80, 472, 75, 25));
    QCOMPARE(w->Button1->text(), QStringLiteral("确定"));
    QCOMPARE(w->Button1->geometry(), QRect(680, 472, 75, 25));
    // Button1 is the default button. buttonOneDoesNothing checks that pressing it, or Return in a
    // field, changes nothing visible.
    QVERIFY(w->Button1->isDefault());
    QCOMPARE(w->CheckBox2->text(), QStringLiteral("连结池监测"));
    QCOMPARE(w->CheckBox3->text(), QStringLiteral("温湿度监测"));
    QCOMPARE(w->cbAutoLot->text(), QStringLiteral("抽检个数监测"));
    QCOMPARE(w->cbAutoLot->geometry(), QRect(709, 64, 101, 21));

    // Pairs each labelled field with its caption and box position; all eleven fields sit inside
    // GroupBox1.
    struct Field { LabeledEdit *edit; const char16_t *label; QRect geometry; };
    const Field fields[] = {
        {w->leMaxPro, u"最大进程数：", {88, 14, 41, 19}},
        {w->leMaxSess, u"最大会话数：", {216, 14, 41, 19}},
        {w->leCurPro, u"当前进程数：", {376, 13, 41, 19}},
        {w->leCurSess, u"当前会话数：", {520, 14, 41, 19}},
        {w->ledtAutoLotNum, u"当前抽检个数:", {665, 12, 40, 19}},
        {w->ledtJCPT, u"进程报警数：", {88, 36, 41, 19}},
        {w->ledtCJPT, u"抽检报警数：", {216, 37, 41, 19}},
        {w->ledtWsdPt, u"温湿度报警点数：", {376, 38, 41, 19}},
        {w->ledtWSDSX, u"温湿度刷新[秒]:", {520, 38, 41, 21}},
        {w->ledtLJCSX, u"连结池刷新[秒]:", {664, 38, 41, 21}},
        {w->ledtCJSX, u"抽检刷新[秒]:", {800, 10, 41, 21}},
    };
    // Example: leMaxPro's box starts at x 88, so its label's right() must be 84, because right() +
    // 1 = 85 = 88 - 3.
    for (const Field &f : fields) {
        QCOMPARE(f.edit->label()->text(), QString::fromUtf16(f.label));
        QCOMPARE(f.edit->geometry(), f.geometry);
        QCOMPARE(f.edit->parentWidget(), w->GroupBox1);
        // The label ends 3 pixels left of its box.
        QCOMPARE(f.edit->label()->geometry().right() + 1, f.geometry.left() - 3);
        QCOMPARE(f.edit->maxLength(), 32767); // Qt's default: no limit of our own
    }

    // Header texts come from the model and column widths from the view, checked together for all
    // six columns.
    const QStringList columns = {QStringLiteral("探头编号"), QStringLiteral("时间"), QStringLiteral("温度"),
                                 QStringLiteral("温度超差"), QStringLiteral("湿度"), QStringLiteral("湿度超差")};
    const int widths[] = {100, 200, 100, 100, 100, 100};
    for (int c = 0; c < 6; ++c) {
        QCOMPARE(w->readings()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), columns.at(c));
        QCOMPARE(w->ListView1->columnWidth(c), widths[c]);
    }
    QVERIFY(w->ListView1->showGrid());
    // Clicking selects whole rows, and extended mode lets several rows be selected at once.
    QCOMPARE(w->ListView1->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(w->ListView1->selectionMode(), QAbstractItemView::ExtendedSelection);
}

// Walks the focus chain once from Button1. It keeps only widgets that take Tab focus and appear in
// the list, so labels and group boxes in the chain are skipped.
void TestMainWindow::tabOrder()
{
    const QStringList expected = {"Button1", "Button2", "leCurPro", "leMaxPro", "leMaxSess", "leCurSess",
                                  "ledtLJCSX", "ledtWsdPt", "CheckBox2", "ledtAutoLotNum", "cbAutoLot",
                                  "CheckBox3", "ledtWSDSX", "ledtJCPT", "ledtCJPT", "ledtCJSX", "ListView1"};
    QStringList seen;
    QWidget *start = w->Button1;
    QWidget *it = start;
    do {
        if ((it->focusPolicy() & Qt::TabFocus) && expected.contains(it->objectName()))
            seen.append(it->objectName());
        it = it->nextInFocusChain();
    } while (it != start && seen.size() < 40);
    QCOMPARE(seen, expected);
}

// Once the window exists, the global format settings use dashes and colons. DateTimeToStr then
// drops milliseconds, so 2015-03-07 08:05:09.250 prints as "2015-03-07 08:05:09".
void TestMainWindow::formCreateFixesFormats()
{
    const FormatSettings &f = formatSettings();
    QCOMPARE(f.shortDateFormat, QStringLiteral("yyyy-MM-dd"));
    QCOMPARE(f.longDateFormat, QStringLiteral("yyyy-MM-dd"));
    QCOMPARE(f.shortTimeFormat, QStringLiteral("HH:mm:ss"));
    QCOMPARE(f.longTimeFormat, QStringLiteral("HH:mm:ss"));
    QCOMPARE(f.dateSeparator, QStringLiteral("-"));
    QCOMPARE(f.timeSeparator, QStringLiteral(":"));
    QCOMPARE(DateTimeToStr(QDateTime(QDate(2015, 3, 7), QTime(8, 5, 9, 250))), QStringLiteral("2015-03-07 08:05:09"));
}

// Pairs each check box with the timer it drives. The two test functions that use this data look
// both up by name.
void TestMainWindow::switchesStartAndStopTheirTimers_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("timer");
    QTest::newRow("connection pool") << "CheckBox2" << "TimerLJC";
    QTest::newRow("sensors") << "CheckBox3" << "TimerWSD";
    QTest::newRow("sampling") << "cbAutoLot" << "TimerCJ";
}

void TestMainWindow::switchesStartAndStopTheirTimers()
{
    QFETCH(QString, box);
    QFETCH(QString, timer);
    auto *b = w->findChild<QCheckBox *>(box);
    auto *t = w->findChild<VclTimer *>(timer);
    // A real mouse press near the left edge at mid-height goes through the box's own hit handling,
    // unlike a programmatic click().
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(5, b->height() / 2));
    QVERIFY(b->isChecked());
    QVERIFY(t->enabled() && t->isActive());
    // The other monitors stay off.
    int running = 0;
    // A bool adds as 0 or 1, so running counts the enabled timers. Exactly one means only the
    // clicked switch's timer started.
    for (VclTimer *other : {w->TimerLJC, w->TimerCJ, w->TimerWSD})
        running += other->enabled();
    QCOMPARE(running, 1);
    // The keyboard toggles as the mouse does.
    b->setFocus();
    // The box is focused first so that Space reaches it and unticks it, just as the earlier click
    // ticked it.
    QTest::keyClick(b, Qt::Key_Space);
    QVERIFY(!b->isChecked());
    QVERIFY(!t->enabled() && !t->isActive());
    // Switching neither polls nor clears anything.
    QVERIFY(w->leCurPro->text().isEmpty());
    QVERIFY(w->ledtAutoLotNum->text().isEmpty());
    QVERIFY(rig->boxes->errors.isEmpty());
}

// SQLQueryB starts with no statement. Every click on cbAutoLot, ticking or unticking, sets it to
// the pending-count select and overwrites whatever was put there in between.
void TestMainWindow::everyAutoLotClickReloadsTheStatement()
{
    TSQLQuery *q = mydm->SQLQueryB;
    QVERIFY(q->sql().isEmpty());
    w->cbAutoLot->click();
    QCOMPARE(q->sql(), QStringLiteral("select count(*) as ct from b_ctn_autolot where N_ISCHECKED=1"));
    q->setSql(QStringLiteral("something else"));
    w->cbAutoLot->click(); // unticking reloads as well
    QVERIFY(!w->cbAutoLot->isChecked());
    // For this check to pass, sql::PendingCount must hold the same select as the literal compared
    // above.
    QCOMPARE(q->sql(), sql::PendingCount);
}

void TestMainWindow::refreshFieldsRetimeTheirOwnTimer_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("timer");
    QTest::newRow("connection pool") << "ledtLJCSX" << "TimerLJC";
    QTest::newRow("sampling") << "ledtCJSX" << "TimerCJ";
    QTest::newRow("sensors") << "ledtWSDSX" << "TimerWSD";
}

// Typing "7" over a selected field replaces its text, and the value applies at once in
// milliseconds: 7 becomes 7000 on that field's timer.
void TestMainWindow::refreshFieldsRetimeTheirOwnTimer()
{
    QFETCH(QString, field);
    QFETCH(QString, timer);
    auto *edit = w->findChild<LabeledEdit *>(field);
    auto *t = w->findChild<VclTimer *>(timer);
    // The three intervals are saved first, so the checks below can show that only the edited
    // field's timer moved.
    const quint32 lj = w->TimerLJC->interval(), cj = w->TimerCJ->interval(), wsd = w->TimerWSD->interval();
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("7"));
    QCOMPARE(t->interval(), 7000u);
    // Only that field's timer changes; a stopped monitor stays stopped.
    QCOMPARE(w->TimerLJC->interval(), t == w->TimerLJC ? 7000u : lj);
    QCOMPARE(w->TimerCJ->interval(), t == w->TimerCJ ? 7000u : cj);
    QCOMPARE(w->TimerWSD->interval(), t == w->TimerWSD ? 7000u : wsd);
    QVERIFY(!t->enabled());
    QVERIFY(rig->boxes->errors.isEmpty());
}

void TestMainWindow::typingAppliesEveryIntermediateText()
{
    // Deleting the whole text reports the empty text and keeps 10 s; typing
    // "20" then applies 2 s and then 20 s.
    w->ledtCJSX->selectAll();
    QTest::keyClick(w->ledtCJSX, Qt::Key_Delete);
    QCOMPARE(rig->boxes->errors, QStringList{QStringLiteral("'' is not a valid integer value.")});
    QCOMPARE(w->TimerCJ->interval(), 10000u);
    // The spy starts after Delete, so it counts only the two digit keys, one textEdited signal
    // each.
    QSignalSpy retimed(w->ledtCJSX, &QLineEdit::textEdited);
    QTest::keyClick(w->ledtCJSX, Qt::Key_2);
    QCOMPARE(w->TimerCJ->interval(), 2000u);
    QTest::keyClick(w->ledtCJSX, Qt::Key_0);
    QCOMPARE(w->TimerCJ->interval(), 20000u);
    QCOMPARE(retimed.count(), 2);
    // The empty text is still the only rejected text, because "2" and "20" both parse.
    QCOMPARE(rig->boxes->errors.size(), 1);
}

// A zero interval leaves the switch ticked and the timer enabled but stopped. Typing "1" restarts
// it at 1000 ms.
void TestMainWindow::zeroStopsTicksAndPositiveResumes()
{
    w->CheckBox3->click();
    QVERIFY(w->TimerWSD->isActive());
    w->ledtWSDSX->selectAll();
    QTest::keyClicks(w->ledtWSDSX, QStringLiteral("0"));
    QVERIFY(w->CheckBox3->isChecked());
    QVERIFY(w->TimerWSD->enabled());
    QVERIFY(!w->TimerWSD->isActive());
    w->ledtWSDSX->selectAll();
    QTest::keyClicks(w->ledtWSDSX, QStringLiteral("1"));
    QVERIFY(w->TimerWSD->isActive());
    QCOMPARE(w->TimerWSD->interval(), 1000u);
    QSignalSpy ticks(w->TimerWSD, &VclTimer::timeout);
    // Waiting up to 3000 ms gives the 1000 ms timer room to fire at least once.
    QVERIFY(ticks.wait(3000));
}

// Texts that do not parse give the integer message. Texts that parse but fall outside 0 to 2147483
// seconds give the range message. 2147483 s is 2147483000 ms, still under 2^31; 2147484 s is just
// over it, and 4294968 s (4294968000 ms) even passes 2^32.
void TestMainWindow::rejectedRefreshTextKeepsTimer_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::newRow("trailing blank") << "60 " << "'60 ' is not a valid integer value.";
    QTest::newRow("letters") << "abc" << "'abc' is not a valid integer value.";
    QTest::newRow("fraction") << "1.5" << "'1.5' is not a valid integer value.";
    QTest::newRow("negative") << "-5"
                              << "'-5' is not a valid refresh interval: enter a number of seconds from 0 to 2147483.";
    QTest::newRow("too long for the timer")
        << "4294968" << "'4294968' is not a valid refresh interval: enter a number of seconds from 0 to 2147483.";
    QTest::newRow("just too long") << "2147484"
                                   << "'2147484' is not a valid refresh interval: enter a number of seconds from 0 to 2147483.";
}

// The text is set directly and the change handler called by hand, so each bad text is handled
// once, with no intermediate keystrokes.
void TestMainWindow::rejectedRefreshTextKeepsTimer()
{
    QFETCH(QString, text);
    QFETCH(QString, message);
    w->CheckBox3->click();
    QVERIFY(w->TimerWSD->isActive());
    w->ledtWSDSX->setText(text);
    w->ledtWSDSXChange();
    QCOMPARE(rig->boxes->errors, QStringList{message});
    // A rejected text stays in the field, while the timer keeps its 60000 ms interval and keeps
    // running.
    QCOMPARE(w->TimerWSD->interval(), 60000u);
    QVERIFY(w->TimerWSD->enabled() && w->TimerWSD->isActive());
    QCOMPARE(w->ledtWSDSX->text(), text);
    // " 60" is the same value: accepted, and the countdown is left alone.
    rig->boxes->clear();
    w->ledtWSDSX->setText(QStringLiteral(" 60"));
    w->ledtWSDSXChange();
    QVERIFY(rig->boxes->errors.isEmpty());
    QCOMPARE(w->TimerWSD->interval(), 60000u);
}

// Only the group boxes and the list stretch. At width 1100 the list is 1096 wide, keeping its
// 2-pixel margin on each side, as at 861 wide (857). Check boxes, fields and buttons keep their
// place.
void TestMainWindow::resizingStretchesWidthOnly()
{
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    const QRect check = w->CheckBox2->geometry();
    const QRect field = w->ledtCJSX->geometry();
    const QRect button = w->Button1->geometry();
    w->resize(1100, 700);
    // The resize of a shown window may be applied later, so the width is polled until it arrives.
    QTRY_COMPARE(w->width(), 1100);
    QCOMPARE(w->GroupBox1->geometry(), QRect(0, 0, 1100, 89));
    QCOMPARE(w->GroupBox2->geometry(), QRect(0, 89, 1100, 376));
    QCOMPARE(w->ListView1->geometry(), QRect(2, 15, 1096, 359));
    QCOMPARE(w->CheckBox2->geometry(), check);
    QCOMPARE(w->ledtCJSX->geometry(), field);
    QCOMPARE(w->Button1->geometry(), button);
}

// Button1 emits clicked, but no field, timer, box or connection changes afterwards.
void TestMainWindow::buttonOneDoesNothing()
{
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QSignalSpy clicked(w->Button1, &QPushButton::clicked);
    w->Button1->click();
    QCOMPARE(clicked.count(), 1);
    // Enter in a field presses nothing that acts.
    w->ledtJCPT->setFocus();
    // Return is sent while Button1 is the default button; the checks after it show that nothing
    // acted.
    QTest::keyClick(w->ledtJCPT, Qt::Key_Return);
    QCOMPARE(w->ledtJCPT->text(), QStringLiteral("210"));
    for (VclTimer *t : {w->TimerLJC, w->TimerCJ, w->TimerWSD})
        QVERIFY(!t->enabled());
    QVERIFY(rig->boxes->errors.isEmpty() && rig->boxes->messages.isEmpty());
    QVERIFY(!mydm->SQLConn->connected());
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
