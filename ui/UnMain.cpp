/*
 * Builds and drives the monitor window. The constructor lays out widgets at fixed positions, wires
 * their signals, and gives each MonitorGuard callbacks that record alarms and breaches through
 * recorder. Three VclTimers drive the monitors. Each tick reads through mydm, writes the results
 * into field texts, compares them with a limit field and asks its guard to play an alarm. The
 * check boxes switch the timers on and off, and the refresh fields set their intervals through
 * refreshInterval. Handlers that change a statement or run a check while another call waits are
 * deferred through whenNotWaiting.
 */
#include "UnMain.h"

#include "Un_MyDM.h"
#include "Un_WSDMonitor.h"
#include "errors.h"
#include "formats.h"
#include "statements.h"
#include "labelededit.h"
#include "readingsmodel.h"
#include "quit.h"
#include "vcltimer.h"
#include "waiting.h"
#include "widgetdialogs.h"
#include "wsdmonitor.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QTableView>

namespace hvi {

// Stays null until start-up sets it. The destructor clears it only while it still points at this
// window.
TfrmMain *frmMain = nullptr;

namespace {

// Design metrics of the window, in pixels.
constexpr int clientWidth = 861;
constexpr int clientHeight = 509; // outer 877 x 548 less the frame and title bar

QCheckBox *makeCheckBox(const QString &name, const QString &caption, QWidget *parent, QRect geometry)
{
    auto *box = new QCheckBox(caption, parent);
    box->setObjectName(name);
    box->setGeometry(geometry);
    return box;
}

// The rectangle is passed to LabeledEdit::place as its four values. A sunken edit keeps the
// default frame; any other edit gets the flat one-pixel border.
LabeledEdit *makeEdit(const QString &name, const QString &label, const QString &text, QWidget *parent,
                      QRect geometry, bool sunken)
{
    auto *edit = new LabeledEdit(name, label, parent);
    edit->setText(text);
    edit->place(geometry.x(), geometry.y(), geometry.width(), geometry.height());
    // The refresh fields have a sunken border, the others a flat single line.
    if (!sunken)
        edit->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid #808080; }"));
    return edit;
}

} // namespace

// StrToInt throws on a non-integer before the range check runs. The bound is the timer's maximum
// in whole seconds, so seconds * 1000 never exceeds VclTimer::maxInterval. For example, "60" gives
// 60000, while "-1" raises Error.
quint32 refreshInterval(const QString &fieldText)
{
    const int seconds = StrToInt(fieldText);
    constexpr int maxSeconds = int(VclTimer::maxInterval / 1000);
    if (seconds < 0 || seconds > maxSeconds)
        throw Error(QStringLiteral("'%1' is not a valid refresh interval: enter a number of seconds from 0 to %2")
                        .arg(fieldText)
                        .arg(maxSeconds));
    return quint32(seconds) * 1000u;
}

bool maximumNeedsReading(const QString &fieldText)
{
    // -2 is a failed read, not the server's maximum: reading it again lets
    // the field heal once the server is back.
    return fieldText.isEmpty() || fieldText == QLatin1String("-2");
}

TfrmMain::TfrmMain(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmMain"));
    useWidgetDialogs();
    // While a handler waits for the database or the sound card.
    setWaitIndicator([this](bool busy) {
        if (busy)
            setCursor(Qt::BusyCursor);
        else
            unsetCursor();
    });
    // The components must exist before connectEvents connects to them and before the callbacks
    // below read field texts through their pointers.
    buildComponents();
    connectEvents();
    // Each alarm that sounds is recorded with the value and limit shown.
    guardLJC.onAlarm = [this](const QString &s) {
        recorder.alarm(Monitor::Pool, leCurPro->text(), ledtJCPT->text(), s);
    };
    guardCJ.onAlarm = [this](const QString &s) {
        recorder.alarm(Monitor::Sampling, ledtAutoLotNum->text(), ledtCJPT->text(), s);
    };
    // The sensor alarm is recorded with the number of rows in the list, not with a field text.
    guardWSD.onAlarm = [this](const QString &s) { recorder.sensorAlarm(m_readings->rows(), s); };
    // Every check that breaches, sounding or not, keeps its alarm episode going.
    guardLJC.onBreach = [this](const QString &) {
        recorder.breached(Monitor::Pool, leCurPro->text(), ledtJCPT->text());
    };
    guardCJ.onBreach = [this](const QString &) {
        recorder.breached(Monitor::Sampling, ledtAutoLotNum->text(), ledtCJPT->text());
    };
    guardWSD.onBreach = [this](const QString &) {
        // The check's result is still open: it names the sensors.
        QStringList sensors;
        // A failure to read the sensors is swallowed, so the breach is still recorded, with an
        // empty list and a count of "0".
        try {
            sensors = SensorsOutOfTolerance(mydm->SQLQueryC, WatchedSensors);
        } catch (...) {
        }
        recorder.breached(Monitor::Sensors, QString::number(sensors.size()), {}, sensors);
    };
}

TfrmMain::~TfrmMain()
{
    // The indicator is cleared first, because its lambda captures this and would otherwise change
    // the cursor of a destroyed window.
    setWaitIndicator(nullptr);
    if (frmMain == this)
        frmMain = nullptr;
}

void TfrmMain::buildComponents()
{
    setWindowTitle(QStringLiteral("HVI实验室连结池和温湿度监测"));
    // With CustomizeWindowHint only the listed hints appear. There is no maximize hint, so the
    // title bar offers only minimize and close.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    QFont font(QStringLiteral("宋体"));
    font.setPixelSize(13);
    setFont(font);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    // Client size and screen position are fixed design values. resizeEvent later stretches only
    // the group boxes and the list.
    resize(clientWidth, clientHeight);
    move(298, 114);

    Button1 = new QPushButton(QStringLiteral("确定"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(680, 472, 75, 25);
    Button1->setDefault(true);
    Button2 = new QPushButton(QStringLiteral("取消"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setGeometry(80, 472, 75, 25);
    // Enter presses the button that has the focus, as on the original desktop.
    Button2->setAutoDefault(true);

    // Intervals come later from FormCreate; each timer is switched on and off by its check box.
    TimerLJC = new VclTimer(this);
    TimerLJC->setObjectName(QStringLiteral("TimerLJC"));
    TimerWSD = new VclTimer(this);
    TimerWSD->setObjectName(QStringLiteral("TimerWSD"));
    TimerCJ = new VclTimer(this);
    TimerCJ->setObjectName(QStringLiteral("TimerCJ"));

    GroupBox1 = new QGroupBox(QStringLiteral("连结池监测"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(0, 0, clientWidth, 89);
    GroupBox2 = new QGroupBox(QStringLiteral("温湿度监测"), this);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    GroupBox2->setGeometry(0, 89, clientWidth, 376);

    QWidget *g = GroupBox1;
    leMaxPro = makeEdit(QStringLiteral("leMaxPro"), QStringLiteral("最大进程数："), {}, g, {88, 14, 41, 19}, false);
    leMaxSess = makeEdit(QStringLiteral("leMaxSess"), QStringLiteral("最大会话数："), {}, g, {216, 14, 41, 19}, false);
    // This style sheet replaces the one makeEdit set, keeping the flat border and adding a grey
    // background to the two read-only maximum fields.
    for (LabeledEdit *readOnly : {leMaxPro, leMaxSess}) {
        readOnly->setReadOnly(true);
        readOnly->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid #808080; background: #c0c0c0; }"));
    }
    leCurPro = makeEdit(QStringLiteral("leCurPro"), QStringLiteral("当前进程数："), {}, g, {376, 13, 41, 19}, false);
    leCurSess = makeEdit(QStringLiteral("leCurSess"), QStringLiteral("当前会话数："), {}, g, {520, 14, 41, 19}, false);
    ledtAutoLotNum = makeEdit(QStringLiteral("ledtAutoLotNum"), QStringLiteral("当前抽检个数:"), {}, g,
                              {665, 12, 40, 19}, false);
    ledtJCPT = makeEdit(QStringLiteral("ledtJCPT"), QStringLiteral("进程报警数："), QStringLiteral("210"), g,
                        {88, 36, 41, 19}, false);
    ledtCJPT = makeEdit(QStringLiteral("ledtCJPT"), QStringLiteral("抽检报警数："), QStringLiteral("32"), g,
                        {216, 37, 41, 19}, false);
    ledtWsdPt = makeEdit(QStringLiteral("ledtWsdPt"), QStringLiteral("温湿度报警点数："), QStringLiteral("2"), g,
                         {376, 38, 41, 19}, false);
    ledtWSDSX = makeEdit(QStringLiteral("ledtWSDSX"), QStringLiteral("温湿度刷新[秒]:"), QStringLiteral("60"), g,
                         {520, 38, 41, 21}, true);
    ledtLJCSX = makeEdit(QStringLiteral("ledtLJCSX"), QStringLiteral("连结池刷新[秒]:"), QStringLiteral("5"), g,
                         {664, 38, 41, 21}, true);
    ledtCJSX = makeEdit(QStringLiteral("ledtCJSX"), QStringLiteral("抽检刷新[秒]:"), QStringLiteral("10"), g,
                        {800, 10, 41, 21}, true);

    CheckBox2 = makeCheckBox(QStringLiteral("CheckBox2"), QStringLiteral("连结池监测"), g, {13, 64, 89, 17});
    CheckBox3 = makeCheckBox(QStringLiteral("CheckBox3"), QStringLiteral("温湿度监测"), g, {365, 64, 89, 17});
    cbAutoLot = makeCheckBox(QStringLiteral("cbAutoLot"), QStringLiteral("抽检个数监测"), g, {709, 64, 101, 21});

    m_readings = new ReadingsModel(this);
    ListView1 = new QTableView(GroupBox2);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setModel(m_readings);
    ListView1->setGeometry(2, 15, clientWidth - 4, 359);
    ListView1->setShowGrid(true);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListView1->setFrameShape(QFrame::Box);
    ListView1->setWordWrap(false);
    ListView1->setSortingEnabled(false);
    ListView1->verticalHeader()->hide();
    // Fixed row heights keep a list of many thousand rows fast.
    ListView1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    ListView1->verticalHeader()->setDefaultSectionSize(18);
    ListView1->horizontalHeader()->setHighlightSections(false);
    // Pixel widths for the first six columns, applied by index.
    const int widths[] = {100, 200, 100, 100, 100, 100};
    for (int c = 0; c < 6; ++c)
        ListView1->setColumnWidth(c, widths[c]);
    // Keep the selection visible when the list loses the focus.
    QPalette pal = ListView1->palette();
    pal.setBrush(QPalette::Inactive, QPalette::Highlight, pal.brush(QPalette::Active, QPalette::Highlight));
    pal.setBrush(QPalette::Inactive, QPalette::HighlightedText,
                 pal.brush(QPalette::Active, QPalette::HighlightedText));
    ListView1->setPalette(pal);

    setTabOrder(Button1, Button2);
    // Each setTabOrder call links one pair, so these 16 widgets make 15 links, continuing the
    // chain that starts with Button1 and Button2 above.
    QWidget *order[] = {Button2, leCurPro, leMaxPro, leMaxSess, leCurSess, ledtLJCSX, ledtWsdPt, CheckBox2,
                        ledtAutoLotNum, cbAutoLot, CheckBox3, ledtWSDSX, ledtJCPT, ledtCJPT, ledtCJSX, ListView1};
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(order[i], order[i + 1]);
}

void TfrmMain::connectEvents()
{
    connect(Button2, &QPushButton::clicked, this, &TfrmMain::Button2Click);
    connect(cbAutoLot, &QCheckBox::clicked, this, &TfrmMain::cbAutoLotClick);
    connect(CheckBox2, &QCheckBox::clicked, this, &TfrmMain::CheckBox2Click);
    connect(CheckBox3, &QCheckBox::clicked, this, &TfrmMain::CheckBox3Click);
    connect(TimerLJC, &VclTimer::timeout, this, &TfrmMain::TimerLJCTimer);
    connect(TimerCJ, &VclTimer::timeout, this, &TfrmMain::TimerCJTimer);
    connect(TimerWSD, &VclTimer::timeout, this, &TfrmMain::TimerWSDTimer);
    // textEdited: only the operator's edits, not the initial texts.
    connect(ledtLJCSX, &QLineEdit::textEdited, this, &TfrmMain::ledtLJCSXChange);
    connect(ledtCJSX, &QLineEdit::textEdited, this, &TfrmMain::ledtCJSXChange);
    connect(ledtWSDSX, &QLineEdit::textEdited, this, &TfrmMain::ledtWSDSXChange);
}

void TfrmMain::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The two group boxes follow the window's width; everything else stays.
    const int w = event->size().width();
    GroupBox1->resize(w, GroupBox1->height());
    GroupBox2->resize(w, GroupBox2->height());
    // Leaves two pixels of margin on each side, as at build time; std::max keeps the width from
    // going negative in a very narrow window.
    ListView1->resize(std::max(0, w - 4), ListView1->height());
}

void TfrmMain::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    // A quit is requested only when the close was accepted, and only after the base handler has
    // run.
    if (event->isAccepted())
        requestQuit();
}

// Everything runs inside one guarded call, so a bad refresh field stops the steps after it. For
// example, an invalid ledtWSDSX leaves TimerCJ's interval unset and skips fixFormatSettings.
void TfrmMain::FormCreate()
{
    guarded([this] {
        TimerLJC->setInterval(refreshInterval(ledtLJCSX->text()));
        TimerWSD->setInterval(refreshInterval(ledtWSDSX->text()));
        TimerCJ->setInterval(refreshInterval(ledtCJSX->text()));
        fixFormatSettings();
    });
}

void TfrmMain::CheckBox2Click()
{
    guarded([this] { TimerLJC->setEnabled(CheckBox2->isChecked()); });
    // This call is outside guarded, so the switch is recorded even when changing the timer fails.
    recorder.switched(Monitor::Pool, CheckBox2->isChecked());
}

void TfrmMain::CheckBox3Click()
{
    guarded([this] { TimerWSD->setEnabled(CheckBox3->isChecked()); });
    recorder.switched(Monitor::Sensors, CheckBox3->isChecked());
}

void TfrmMain::cbAutoLotClick()
{
    // The statement object may be in the middle of a tick's call: during a
    // wait its statement is replaced once the wait is over. The switch
    // itself takes effect at once.
    whenNotWaiting(QStringLiteral("cbAutoLotClick"), [window = QPointer(this)] {
        // The lambda holds a QPointer, so a window destroyed before the wait ends is noticed and
        // the statement is left alone.
        if (window && mydm)
            guarded([] { mydm->SQLQueryB->setSql(sql::PendingCount); });
    });
    // Unlike setSql above, this runs at once, even while another call is waiting.
    guarded([this] { TimerCJ->setEnabled(cbAutoLot->isChecked()); });
    recorder.switched(Monitor::Sampling, cbAutoLot->isChecked());
}

void TfrmMain::ledtLJCSXChange()
{
    guarded([this] { TimerLJC->setInterval(refreshInterval(ledtLJCSX->text())); });
}

void TfrmMain::ledtCJSXChange()
{
    guarded([this] { TimerCJ->setInterval(refreshInterval(ledtCJSX->text())); });
}

void TfrmMain::ledtWSDSXChange()
{
    guarded([this] { TimerWSD->setInterval(refreshInterval(ledtWSDSX->text())); });
}

void TfrmMain::TimerLJCTimer()
{
    guardLJC.run([this] {
        // Each maximum is read only while its field is empty or shows -2; the current counts are
        // read on every tick.
        if (maximumNeedsReading(leMaxPro->text()))
            leMaxPro->setText(QString::number(mydm->QueryScalar(sql::MaxProcesses)));
        if (maximumNeedsReading(leMaxSess->text()))
            leMaxSess->setText(QString::number(mydm->QueryScalar(sql::MaxSessions)));
        leCurPro->setText(QString::number(mydm->QueryScalar(sql::CurrentProcesses)));
        leCurSess->setText(QString::number(mydm->QueryScalar(sql::CurrentSessions)));
        recorder.poolShown(leMaxPro->text(), leMaxSess->text(), leCurPro->text(), leCurSess->text(),
                           ledtJCPT->text());
        const int current = StrToInt(leCurPro->text());
        const int limit = StrToInt(ledtJCPT->text());
        // The alarm sounds at the limit, not only above it. With the default limit of 210, a count
        // of 210 plays jcs.wav.
        if (current >= limit)
            guardLJC.playAlarm(QStringLiteral("jcs.wav"));
    });
    // A tick nested in this monitor's own alarm leaves the episode to the
    // tick that sounds it.
    if (!guardLJC.alarmPlaying())
        recorder.tickDone(Monitor::Pool);
}

void TfrmMain::TimerCJTimer()
{
    // This tick does not go through its guard's run. It catches its own errors, showing a failure
    // text in the field instead of an error box.
    try {
        TSQLQuery *q = mydm->SQLQueryB;
        // The first tick opens the statement; later ticks refresh the one that is already open.
        if (q->isOpen())
            q->refresh();
        else
            q->open();
        ledtAutoLotNum->setText(VarToStr(q->field(0)));
        const int count = StrToInt(ledtAutoLotNum->text());
        const int limit = StrToInt(ledtCJPT->text());
        if (count >= limit)
            guardCJ.playAlarm(QStringLiteral("vol.wav"));
    } catch (const QuitRequested &) {
        // Not a failure: nothing is shown or recorded on the way out.
        return;
    } catch (...) {
        // Any other failure, including a non-integer limit in ledtCJPT, puts this text in the
        // field, and the text is then recorded like a normal value.
        ledtAutoLotNum->setText(QStringLiteral("失败"));
    }
    // The quit flag is checked again after the try block, so a quit that was not raised as
    // QuitRequested also skips the recording.
    if (quitRequested())
        return;
    recorder.samplingShown(ledtAutoLotNum->text(), ledtCJPT->text());
    if (!guardCJ.alarmPlaying())
        recorder.tickDone(Monitor::Sampling);
}

void TfrmMain::TimerWSDTimer()
{
    guardWSD.run([this] {
        // Not silenced: a text that is no integer reaches the error box, and
        // the list and the alarm check are left alone.
        recorder.sensorReadingsText(ledtWsdPt->text());
        // The same n sets both the list query and the alarm check below, for example the default
        // 2.
        const int n = StrToInt(ledtWsdPt->text());
        SetReadingsQuery(mydm->SQLQueryA, n);
        RefreshReadings(mydm->SQLQueryA, *m_readings);
        recorder.sensorInterval(TimerWSD->interval());
        // Records whether the statement ended up open, the row count and n, so a failed refresh is
        // visible next to the count.
        recorder.sensorsShown(mydm->SQLQueryA->isOpen(), m_readings->rows(), n);
        // Whatever happened to the list, the check runs; it reports nothing.
        silently([this, n] { SoundSensorAlarm(mydm->SQLQueryC, n, guardWSD); });
    });
    if (!guardWSD.alarmPlaying())
        recorder.tickDone(Monitor::Sensors);
}

void TfrmMain::Button2Click()
{
    // The check needs the database: pressed during a wait, it runs once
    // after it.
    whenNotWaiting(QStringLiteral("Button2Click"), [window = QPointer(this)] {
        if (!window)
            return;
        // Only the latest reading of each sensor, whatever ledtWsdPt holds.
        window->recorder.sensorCheck(1);
        // Uses the window's own guardWSD, so a manual check's alarm goes through the same guard
        // and recorder callbacks as a timer tick.
        silently([&window] { SoundSensorAlarm(mydm->SQLQueryC, 1, window->guardWSD); });
    });
}

QColor TfrmMain::ListView1CustomDrawItem(int row)
{
    // Only column 0 is asked for, so the model's row colour must be set in that column. An unset
    // role converts to an invalid QColor.
    return m_readings->data(m_readings->index(row, 0), Qt::ForegroundRole).value<QColor>();
}

} // namespace hvi
