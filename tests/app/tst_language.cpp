// The desk in its operator's language. ctest runs this program twice: under
// zh_CN.UTF-8 (tst_language_zh_CN) and under C (tst_language_C). The choice
// start-up makes from the locale puts the history window, the tray's
// notification, and the real program's --check, --history and --help (run
// under the same locale) in Chinese in the first and in English in the
// second; the window's own captions and messages, and the metrics, read the
// same in both, and Qt's own buttons follow the desk.

#include "UnMain.h"
#include "Un_MyDM.h"
#include "alarmtray.h"
#include "dialogs.h"
#include "eventhistory.h"
#include "historymodel.h"
#include "historywindow.h"
#include "labdesk.h"
#include "labelededit.h"
#include "metricsboard.h"
#include "translations.h"
#include "widgetdialogs.h"
#include "deskoptions.h"
#include "deskrig.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace hvi;
using namespace hvi::test;

namespace {

const QString program = QStringLiteral(HVI_MONITOR_EXECUTABLE);

// The laboratory's own texts: the window's captions, its list's heads, and
// "失败". They read the same at every desk, and are the only Chinese an
// English desk shows (the history quotes the captions, and the value 失败).
const QStringList windowCaptions{
    "HVI实验室连结池和温湿度监测", "连结池监测", "温湿度监测", "抽检个数监测", "最大进程数：", "最大会话数：",
    "当前进程数：", "当前会话数：", "当前抽检个数:", "进程报警数：", "抽检报警数：", "温湿度报警点数：",
    "温湿度刷新[秒]:", "连结池刷新[秒]:", "抽检刷新[秒]:", "取消", "确定"};
const QStringList listHeads{"探头编号", "时间", "温度", "温度超差", "湿度", "湿度超差"};

// Runs of Chinese characters and full-width punctuation.
QStringList chineseRuns(const QString &text)
{
    static const QRegularExpression run(QStringLiteral("[\\x{2E80}-\\x{9FFF}\\x{3000}-\\x{303F}\\x{FF00}-\\x{FFEF}]+"));
    QStringList runs;
    for (auto it = run.globalMatch(text); it.hasNext();)
        runs.append(it.next().captured(0));
    return runs;
}

// The Chinese of an English desk's text that is not the laboratory's own.
QStringList chineseNotTheLaboratorys(const QString &text)
{
    QStringList own;
    for (const QString &caption : windowCaptions + listHeads + QStringList{QStringLiteral("失败")})
        own += chineseRuns(caption);
    // The captions without their colon, as the history quotes them.
    for (const QString &caption : windowCaptions)
        own += chineseRuns(QString(caption).remove(QRegularExpression(QStringLiteral("[：:].*$"))));
    QStringList found;
    for (const QString &run : chineseRuns(text)) {
        if (!own.contains(run))
            found.append(run);
    }
    return found;
}

// The English words of a Chinese desk's text: runs of Latin letters that
// are not names (file names and paths, options, Qt's drivers, the program,
// the user), units of the data (N=2) or product names.
QStringList englishWords(const QString &text, const QStringList &alsoAllowed = {})
{
    static const QRegularExpression token(QStringLiteral("[\\x{21}-\\x{7E}]+"));
    static const QRegularExpression driver(QStringLiteral("^Q[A-Z0-9]+$"));
    static const QRegularExpression letters(QStringLiteral("[A-Za-z]"));
    const QStringList names{QStringLiteral("hvi-lab-monitor"), QStringLiteral("InsUser"), QStringLiteral("Qt"),
                            QStringLiteral("SQL"),             QStringLiteral("N=2"),     QStringLiteral("HVI"),
                            QStringLiteral("WAV"),             QStringLiteral("INI"),     QStringLiteral("IP"),
                            QStringLiteral("README"),          QStringLiteral("HVI_MONITOR_CONFIG")};
    QStringList found;
    for (auto it = token.globalMatch(text); it.hasNext();) {
        QString word = it.next().captured(0);
        while (!word.isEmpty() && QStringLiteral("()[]{}\"',;:.<>").contains(word.back()))
            word.chop(1);
        while (!word.isEmpty() && QStringLiteral("()[]{}\"',;:<>$").contains(word.front()))
            word.remove(0, 1);
        if (!word.contains(letters) || word.contains(QLatin1Char('/')) || word.startsWith(QLatin1Char('-'))
            || word.contains(QRegularExpression(QStringLiteral("\\.[a-z]+$"))) || driver.match(word).hasMatch()
            || names.contains(word) || alsoAllowed.contains(word))
            continue;
        found.append(word);
    }
    return found;
}

struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

// The real program as started from a terminal at this desk (the locale is
// the test's own), without a display.
Run runProgram(const QStringList &arguments, const QString &stateHome, const QString &settings)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(name));
    env.insert(QStringLiteral("XDG_STATE_HOME"), stateHome);
    env.insert(QStringLiteral("HVI_MONITOR_CONFIG"), settings);
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, arguments);
    Run run;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return run;
    }
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = QString::fromUtf8(p.readAllStandardOutput());
    run.err = QString::fromUtf8(p.readAllStandardError());
    return run;
}

HistoryEvent coded(const QDateTime &time, Monitor m, EventKind k, const QString &value, const QString &limit,
                   const QString &sound, EventDetail detail, const QStringList &args = {})
{
    return HistoryEvent{time, m, k, value, limit, sound, {}, detail, args};
}

// Events as the monitor records them, and two as the version before detail
// codes wrote them (English words), oldest first.
QList<HistoryEvent> aNight(const QDateTime &end)
{
    const auto at = [&](int minutesBefore) { return end.addSecs(-60LL * minutesBefore); };
    return {
        coded(at(200), Monitor::Pool, EventKind::SwitchOn, {}, {}, {}, EventDetail::Switch),
        coded(at(180), Monitor::Pool, EventKind::Alarm, "215", "210", "jcs.wav", EventDetail::PoolAlarm),
        coded(at(170), Monitor::Pool, EventKind::Failure, "-2", {}, {}, EventDetail::PoolFieldsFailed,
              {"当前进程数", "当前会话数"}),
        coded(at(160), Monitor::Pool, EventKind::Recovery, "198", {}, {}, EventDetail::CurrentProcesses),
        coded(at(150), Monitor::Sampling, EventKind::Failure, "失败", {}, {}, EventDetail::PendingUnreadable),
        coded(at(140), Monitor::Sampling, EventKind::Recovery, "20", {}, {}, EventDetail::PendingChecks),
        coded(at(130), Monitor::Sensors, EventKind::Failure, {}, {}, {}, EventDetail::ListUnreadable),
        coded(at(120), Monitor::Sensors, EventKind::Recovery, "12", {}, {}, EventDetail::ListRows),
        coded(at(100), Monitor::Sensors, EventKind::Alarm, "3", "2", "wsd.wav", EventDetail::SensorAlarm, {"2"}),
        HistoryEvent{at(90), Monitor::Sampling, EventKind::Alarm, "33", "32", "vol.wav", "pending checks >= limit"},
        HistoryEvent{at(80), Monitor::Sensors, EventKind::Alarm, "4", "2", "wsd.wav",
                     "a watched sensor has no reading in tolerance among its latest 2; value: rows in red"},
        coded(at(70), Monitor::Sensors, EventKind::SwitchOff, {}, {}, {}, EventDetail::Switch),
    };
}

void writeHistory(const QString &path, const QList<HistoryEvent> &events)
{
    EventHistory history(path, 100000);
    for (const HistoryEvent &e : events)
        history.append(e);
    QVERIFY(history.waitForIdle());
    QVERIFY(!history.hasFailed());
}

} // namespace

// The program's console output on Windows is in the desk's ANSI code page,
// and its history lives in the user's local application data: the Wine
// prefix of the tests has neither a Chinese code page nor the test's state
// folder, so the command line's language is shown by the Linux build.
#ifdef Q_OS_WIN
#define SKIP_ON_WINDOWS() QSKIP("the command line's output under Wine: see the Linux build")
#else
#define SKIP_ON_WINDOWS()
#endif

class TestLanguage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();

    void historyWindow();
    void trayNotification();
    void checkFromTheCommandLine();
    void historyFromTheCommandLine();
    void helpFromTheCommandLine();
    void windowsOwnTextsAreTheSameEverywhere();
    void messagesAreTheSameEverywhere();
    void errorBoxButtonIsQts();
    void metricsAreTheSameEverywhere();

private:
    // The desk's words: the first in English, the second in Chinese.
    [[nodiscard]] QString words(const char *english, const char *chinese) const
    {
        return QString::fromUtf8(m_chinese ? chinese : english);
    }
    // Every visible text is in the desk's language.
    void verifyLanguage(const QString &what, const QString &text, const QStringList &alsoAllowed = {}) const;

    bool m_chinese = false;
};

void TestLanguage::initTestCase()
{
    // As start-up does: the desk's locale decides.
    m_chinese = installTranslations();
    const QString expected = qEnvironmentVariable("HVI_TEST_LANGUAGE");
    if (!expected.isEmpty())
        QCOMPARE(m_chinese ? QStringLiteral("zh_CN") : QStringLiteral("C"), expected);
    qInfo("This desk speaks %s (%s)", m_chinese ? "Chinese" : "English", qPrintable(QLocale::system().name()));
}

void TestLanguage::verifyLanguage(const QString &what, const QString &text, const QStringList &alsoAllowed) const
{
    QVERIFY2(!text.trimmed().isEmpty(), qPrintable(what));
    const QStringList foreign = m_chinese ? englishWords(text, alsoAllowed) : chineseNotTheLaboratorys(text);
    QVERIFY2(foreign.isEmpty(), qPrintable(QStringLiteral("%1 shows %2 at this desk: %3\n%4")
                                               .arg(what, m_chinese ? "English" : "Chinese",
                                                    foreign.join(QLatin1Char(' ')), text)));
}

void TestLanguage::historyWindow()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("events.db"));
    writeHistory(path, aNight(QDateTime::currentDateTime().addSecs(-60)));
    HistoryWindow window(path);
    window.chkHistoryDetail->setChecked(true); // the events, not the episodes
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QStringList visible{window.windowTitle(), window.btnHistoryRefresh->text(), window.lblHistoryStatus->text()};
    for (QComboBox *box : {window.cbHistoryMonitor, window.cbHistoryPeriod}) {
        for (int i = 0; i < box->count(); ++i)
            visible.append(box->itemText(i));
    }
    const HistoryModel *m = window.model();
    for (int c = 0; c < m->columnCount(); ++c)
        visible.append(m->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
    for (int r = 0; r < m->rowCount(); ++r) {
        for (int c = 0; c < m->columnCount(); ++c)
            visible.append(m->index(r, c).data().toString());
    }
    verifyLanguage(QStringLiteral("the history window"), visible.join(QLatin1Char('\n')));

    QCOMPARE(window.windowTitle(), words("Alarm history", "报警历史"));
    QCOMPARE(window.lblHistoryStatus->text(), words("Events shown: 12", "12 条记录"));
    QCOMPARE(window.cbHistoryMonitor->itemText(1), words("pool", "连结池"));
    QCOMPARE(m->headerData(HistoryModel::Limit, Qt::Horizontal, Qt::DisplayRole).toString(), words("Limit", "报警值"));
    // Newest first: the switch, the two events in English words, ...
    const auto detail = [m](int row) { return m->index(row, HistoryModel::Detail).data().toString(); };
    QCOMPARE(m->index(0, HistoryModel::Kind).data().toString(), words("switch-off", "关闭"));
    QCOMPARE(detail(0), QStringLiteral("温湿度监测"));
    QCOMPARE(detail(1), words("a watched sensor has no reading in tolerance among its latest 2; value: rows in red",
                              "受监测探头最近 2 个读数中没有合格的温度或湿度（值为红色行数）"));
    QCOMPARE(detail(2), words("pending checks >= limit", "当前抽检个数 ≥ 抽检报警数"));
    QCOMPARE(detail(9), words("-2 in 当前进程数 当前会话数", "当前进程数 当前会话数显示 -2"));
    QCOMPARE(m->index(7, HistoryModel::Value).data().toString(), QStringLiteral("失败"));
}

void TestLanguage::trayNotification()
{
    DeskRig rig({.processes = 215});
    QVERIFY(rig.lab->ok());
    QTemporaryDir dir;
    LabDesk desk(rig.window(), deskOptions(dir.filePath(QStringLiteral("events.db")), LabDesk::Tray::Always));
    QSignalSpy notified(&desk, &LabDesk::notified);
    QVERIFY(desk.tray());
    QCOMPARE(desk.tray()->toolTip(), words("HVI Lab Monitor: no alarm since you last looked",
                                           "HVI实验室监测：上次查看后没有报警"));

    rig.window().TimerLJCTimer();
    QCOMPARE(notified.size(), 1);
    const QString title = notified.at(0).at(0).toString();
    const QString text = notified.at(0).at(1).toString();
    QCOMPARE(title, words("HVI Lab Monitor: alarm", "HVI实验室监测报警"));
    QVERIFY2(text.endsWith(words(" pool: current processes 215 ≥ process alarm limit 210",
                                 " 连结池：当前进程数 215 ≥ 进程报警数 210")),
             qPrintable(text));
    QStringList menu;
    for (QAction *action : desk.tray()->contextMenu()->actions()) {
        if (!action->isSeparator())
            menu.append(action->text());
    }
    QCOMPARE(menu, (m_chinese ? QStringList{"显示主窗口", "报警历史", "趋势图", "退出"}
                              : QStringList{"Show the main window", "Alarm history", "Trends", "Quit"}));
    verifyLanguage(QStringLiteral("the tray"),
                   QStringList{title, text, desk.tray()->toolTip(), menu.join(QLatin1Char('\n'))}.join('\n'));
}

void TestLanguage::checkFromTheCommandLine()
{
    SKIP_ON_WINDOWS();
    LabDatabase lab;
    QVERIFY(lab.ok());
    lab.setProcesses(180);
    lab.setSessions(200);
    lab.setPendingChecks(20);
    lab.add(parseReadings(everyWatchedSensor(QStringLiteral("1/1"))));
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("connection.ini"));
    {
        QFile f(ini);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("[Database]\nDriver=QSQLITE\nDatabase=%1\n").arg(lab.path()).toUtf8());
    }
    QFile::setPermissions(ini, QFile::ReadOwner | QFile::WriteOwner);

    const Run run = runProgram({QStringLiteral("--check")}, dir.path(), ini);
    QVERIFY2(run.exitCode == 0 || run.exitCode == 1, qPrintable(run.err));
    verifyLanguage(QStringLiteral("--check"), run.out);
    const QStringList lines = run.out.split(QLatin1Char('\n'));
    const auto line = [&lines](const QString &start) {
        for (const QString &l : lines) {
            if (l.startsWith(start))
                return l;
        }
        return QString();
    };
    QVERIFY2(line(words("check ", "检查 ")).contains(words("result", "结果")), qPrintable(run.out));
    QVERIFY2(line(words("logon ", "登录 ")).contains(words("  ok", "  正常")), qPrintable(run.out));
    QVERIFY2(line(words("max processes ", "最大进程数 ")).endsWith(words("ok: value 300", "正常：值 300")),
             qPrintable(run.out));
    QVERIFY2(line(words("readings N=2 ", "读数 N=2 ")).contains(words("  ok", "  正常")), qPrintable(run.out));
    const QString verdict = run.out.trimmed().section(QLatin1Char('\n'), -1);
    QVERIFY2(verdict.startsWith(run.exitCode == 0 ? words("Check passed: all 14 checks ok.", "检查通过：全部 14 项正常。")
                                                  : words("Check FAILED: 1 of 14", "检查失败：14 项中有 1 项失败")),
             qPrintable(run.out));
}

void TestLanguage::historyFromTheCommandLine()
{
    SKIP_ON_WINDOWS();
    QTemporaryDir state;
    writeHistory(state.filePath(QStringLiteral("hvi-lab-monitor/events.db")),
                 aNight(QDateTime::currentDateTime().addSecs(-60)));
    const QString noSettings = state.filePath(QStringLiteral("none.ini"));

    Run run = runProgram({QStringLiteral("--history"), QStringLiteral("--detail")}, state.path(), noSettings);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QString());
    verifyLanguage(QStringLiteral("--history"), run.out);
    const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1 + 12);
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QCOMPARE(lines.at(0).split(blanks),
             (m_chinese ? QStringList{"时间", "监测", "事件", "值", "报警值", "声音", "说明"}
                        : QStringList{"TIME", "MONITOR", "EVENT", "VALUE", "LIMIT", "SOUND", "DETAIL"}));
    // Columns stand at least two blanks apart.
    static const QRegularExpression columns(QStringLiteral("\\s{2,}"));
    QCOMPARE(lines.at(2).split(columns).mid(1),
             (m_chinese ? QStringList{"连结池", "报警", "215", "210", "jcs.wav", "当前进程数 ≥ 进程报警数"}
                        : QStringList{"pool", "alarm", "215", "210", "jcs.wav", "current processes >= limit"}));
    QCOMPARE(lines.at(3).split(columns).mid(1),
             (m_chinese ? QStringList{"连结池", "失败", "-2", "当前进程数 当前会话数显示 -2"}
                        : QStringList{"pool", "failure", "-2", "-2 in 当前进程数 当前会话数"}));

    run = runProgram({QStringLiteral("--history"), QStringLiteral("--detail"), QStringLiteral("--monitor"),
                      QStringLiteral("pool"), QStringLiteral("--since"), QStringLiteral("1m")},
                     state.path(), noSettings);
    QCOMPARE(run.exitCode, 0);
    verifyLanguage(QStringLiteral("--history without events"), run.out);
    QVERIFY2(run.out.contains(words("No events of pool since ", "中没有连结池事件")), qPrintable(run.out));

    run = runProgram({QStringLiteral("--history"), QStringLiteral("--since"), QStringLiteral("soon")}, state.path(),
                     noSettings);
    QCOMPARE(run.exitCode, 2);
    // What the operator typed, and the periods the message offers.
    verifyLanguage(QStringLiteral("a mistake in --since"), run.err, {"soon", "30m", "24h", "7d"});
}

void TestLanguage::helpFromTheCommandLine()
{
    SKIP_ON_WINDOWS();
    QTemporaryDir state;
    const Run run = runProgram({QStringLiteral("--help")}, state.path(), state.filePath(QStringLiteral("none.ini")));
    QCOMPARE(run.exitCode, 0);
    // The names an operator types: the options' values and placeholders.
    verifyLanguage(QStringLiteral("--help"), run.out,
                   {"pool", "sampling", "sensors", "FILE", "PERIOD", "MONITOR", "HVI_MONITOR_CONFIG", "30m", "24h",
                    "7d", "h", "v"});
    QVERIFY2(run.out.startsWith(words("Usage: hvi-lab-monitor [options]", "用法：hvi-lab-monitor [选项]")),
             qPrintable(run.out));
    // Qt's own words follow the desk too.
    QVERIFY2(run.out.contains(words("Options:", "选项：")), qPrintable(run.out));
}

void TestLanguage::windowsOwnTextsAreTheSameEverywhere()
{
    MonitorWindow app;
    TfrmMain &w = *app.window;
    QStringList captions{w.windowTitle()};
    for (const QGroupBox *box : w.findChildren<QGroupBox *>())
        captions.append(box->title());
    for (const QLabel *label : w.findChildren<QLabel *>())
        captions.append(label->text());
    for (const QAbstractButton *button : w.findChildren<QAbstractButton *>()) {
        if (!button->text().isEmpty())
            captions.append(button->text());
    }
    QStringList expected = windowCaptions + QStringList{"温湿度监测", "连结池监测"}; // group boxes and switches
    captions.sort();
    expected.sort();
    QCOMPARE(captions, expected);

    QStringList heads;
    for (int c = 0; c < w.ListView1->model()->columnCount(); ++c)
        heads.append(w.ListView1->model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
    QCOMPARE(heads, listHeads);
    const QStringList fields{w.leMaxPro->text(), w.leMaxSess->text(), w.leCurPro->text(), w.leCurSess->text(),
                             w.ledtAutoLotNum->text(), w.ledtJCPT->text(), w.ledtCJPT->text(), w.ledtWsdPt->text(),
                             w.ledtWSDSX->text(), w.ledtLJCSX->text(), w.ledtCJSX->text()};
    QCOMPARE(fields, (QStringList{"", "", "", "", "", "210", "32", "2", "60", "5", "10"}));
}

void TestLanguage::messagesAreTheSameEverywhere()
{
    DeskRig rig({.processes = 215});
    QVERIFY(rig.lab->ok());
    TfrmMain &w = rig.window();

    // The conversion error, in the default error box.
    w.ledtJCPT->setText(QStringLiteral("abc"));
    w.TimerLJCTimer();
    QCOMPARE(rig.boxes->errors, QStringList{QStringLiteral("'abc' is not a valid integer value.")});
    // The volume messages: a loudspeaker line without a volume control.
    w.ledtJCPT->setText(QStringLiteral("210"));
    rig.mixer->failAt = FakeMixer::Step::Control;
    w.TimerLJCTimer();
    QVERIFY(!rig.boxes->messages.isEmpty());
    for (const QString &message : std::as_const(rig.boxes->messages))
        QCOMPARE(message, QStringLiteral("GetLineInfo Error"));
    // "失败" in the pending count.
    rig.lab->exec(QStringLiteral("DROP TABLE b_ctn_autolot"));
    w.cbAutoLot->click();
    w.TimerCJTimer();
    QCOMPARE(w.ledtAutoLotNum->text(), QStringLiteral("失败"));
}

void TestLanguage::errorBoxButtonIsQts()
{
    // The real default error box: its caption and text are the
    // laboratory's, its button is Qt's own and speaks the desk's language.
    WidgetDialogs real;
    QString caption;
    QString text;
    QString button;
    QTimer::singleShot(0, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        caption = box->windowTitle();
        text = box->text();
        if (QAbstractButton *ok = box->button(QMessageBox::Ok))
            button = ok->text();
        box->accept();
    });
    real.errorBox(QStringLiteral("'abc' is not a valid integer value."));
    QCOMPARE(caption, applicationTitle());
    QCOMPARE(text, QStringLiteral("'abc' is not a valid integer value."));
    QCOMPARE(button.remove(QLatin1Char('&')), words("OK", "确定"));
}

void TestLanguage::metricsAreTheSameEverywhere()
{
    // Prometheus shows the HELP lines beside other programs': English at
    // every desk.
    const QString text = QString::fromUtf8(formatMetrics(MetricsSnapshot{}));
    QVERIFY2(text.contains(QStringLiteral("# HELP hvi_lab_alarms_total ")), qPrintable(text));
    QVERIFY2(chineseRuns(text).isEmpty(), qPrintable(text));
}

QTEST_MAIN(TestLanguage)
#include "tst_language.moc"
