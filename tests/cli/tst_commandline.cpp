// The command line and --check: the option table, the real program run
// without a display (--help, --version, mistakes, the first-start hint), and
// --check on a real SQLite laboratory file, on databases that cannot be
// reached and on refused settings, never showing the password. The check's
// parts are also run in this process, where a stand-in mixer lets the whole
// check pass.

#include "checkconnection.h"
#include "commandline.h"
#include "connectionsettings.h"
#include "eventhistory.h"
#include "fakeaudio.h"
#include "firststart.h"
#include "labdatabase.h"
#include "Un_MyDM.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace hvi;
using namespace hvi::test;

// Lets these enum types serve as QTest data columns.
Q_DECLARE_METATYPE(hvi::CommandLine::Action)
Q_DECLARE_METATYPE(hvi::FakeMixer::Step)

namespace {

// Path of the built monitor program, given by the build.
const QString program = QStringLiteral(HVI_MONITOR_EXECUTABLE);
// Distinctive enough that finding it anywhere in the output means it leaked.
const QString password = QStringLiteral("Zq8-never-shown-%Kp3");

// Result of one program run; exitCode stays -1 after a timeout or a crash, and both texts then
// stay empty.
struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

// The program as a user starts it in a terminal without any display.
QProcessEnvironment withoutDisplay()
{
    // With these variables removed Qt finds no display, and no platform plugin is forced either.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(name));
    return env;
}

// Waits up to 60 s; on timeout it kills the process and returns the default Run.
Run runProgram(const QStringList &arguments, const QProcessEnvironment &env = withoutDisplay())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, arguments);
    Run run;
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return run;
    }
    // A crash counts as -1, so it can never equal an expected exit code.
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(p.readAllStandardError());
    return run;
}

// A settings file readable by its owner only, unless mode says otherwise.
QString writeSettings(const QString &path, const QString &body,
                      QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner)
{
    // An empty path comes back when the file cannot be created; permissions are set only after the
    // content is written and closed.
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(body.toUtf8());
    f.close();
    QFile::setPermissions(path, mode);
    return path;
}

// One parsed table line; rows is -1 when the table shows "-".
struct Row
{
    int rows = -1;
    bool ok = false;
    QString text;
};

// The table of a --check output, by check name.
QMap<QString, Row> tableOf(const QString &output)
{
    // Example: the line "readings N=2  12  5  ok" gives name "readings N=2", rows 12 and ok true,
    // with empty text. The lazy name stops at the first run of spaces followed by a number or "-",
    // so names with spaces survive, and "N=2" stays in the name because no space comes before its
    // 2. The third column is matched but not kept.
    static const QRegularExpression line(
        QStringLiteral("^(\\S.*?)\\s+(-|\\d+)\\s+(-|\\d+)  (ok|FAILED)(?:: (.*))?$"));
    QMap<QString, Row> table;
    // Lines that do not match are skipped; a repeated name keeps its last line, since insert
    // replaces.
    for (const QString &l : output.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = line.match(l);
        if (m.hasMatch())
            table.insert(m.captured(1), Row{m.captured(2) == QLatin1String("-") ? -1 : m.captured(2).toInt(),
                                            m.captured(4) == QLatin1String("ok"), m.captured(5)});
    }
    return table;
}

QStringList logonAndStatements()
{
    // The logon row comes first, then one row for each statement name.
    return QStringList{QStringLiteral("logon")} + statementNames();
}

// A laboratory with known counts: 300 and 472 in v$parameter, 180
// processes, 200 sessions, 20 pending lots, three readings of each watched
// sensor.
void fill(LabDatabase &lab)
{
    lab.setProcesses(180);
    lab.setSessions(200);
    lab.setPendingChecks(20);
    lab.add(parseReadings(everyWatchedSensor(QStringLiteral("1/1")) + QLatin1Char(' ')
                          + everyWatchedSensor(QStringLiteral("0/1")) + QLatin1Char(' ')
                          + everyWatchedSensor(QStringLiteral("1/1"))));
}

// Rows each check must return on a laboratory set up by fill.
const QMap<QString, int> expectedRows{
    {QStringLiteral("max processes"), 1},  {QStringLiteral("max sessions"), 1},
    {QStringLiteral("current processes"), 1}, {QStringLiteral("current sessions"), 1},
    {QStringLiteral("pending checks"), 1}, {QStringLiteral("readings N=2"), 12},
    {QStringLiteral("aggregation N=2"), 6}};

// These values are exactly the counts fill sets and the two v$parameter values above.
const QMap<QString, QString> expectedValues{
    {QStringLiteral("max processes"), QStringLiteral("value 300")},
    {QStringLiteral("max sessions"), QStringLiteral("value 472")},
    {QStringLiteral("current processes"), QStringLiteral("value 180")},
    {QStringLiteral("current sessions"), QStringLiteral("value 200")},
    {QStringLiteral("pending checks"), QStringLiteral("value 20")}};

} // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Clears the path set by the in-process tests, so no test sees another's settings file.
    void cleanup() { setConnectionSettingsPath(QString()); }

    void parse_data();
    void parse();
    void answersWithoutDisplay_data();
    void answersWithoutDisplay();

    void checkOnLaboratoryFile();
    void historyWithoutDisplay();
    void reportMisuse_data();
    void reportMisuse();
    void reportOnLaboratoryFile();
    void checkFailures_data();
    void checkFailures();
    void wholeCheckPassesWithMixerAndSounds();
    void statementFailuresAreNamed_data();
    void statementFailuresAreNamed();
    void mixerRow_data();
    void mixerRow();
    void soundRow_data();
    void soundRow();

    void passwordMaskedWhereItAppears_data();
    void passwordMaskedWhereItAppears();
    void firstStartHint_data();
    void firstStartHint();
    void firstStartWithoutSettingsSaysSoAndGoesOn();
};

void TestCommandLine::parse_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<CommandLine::Action>("action");
    QTest::addColumn<QString>("config");
    QTest::addColumn<QString>("error");

    using A = CommandLine::Action;
    // Rows below also fix precedence: help and version win over check, a mistake wins over help,
    // and check wins over history.
    QTest::newRow("nothing: the window") << QStringList{} << A::Run << QString() << QString();
    QTest::newRow("--help") << QStringList{"--help"} << A::Help << QString() << QString();
    QTest::newRow("-h") << QStringList{"-h"} << A::Help << QString() << QString();
    QTest::newRow("--version") << QStringList{"--version"} << A::Version << QString() << QString();
    QTest::newRow("-v") << QStringList{"-v"} << A::Version << QString() << QString();
    QTest::newRow("--check") << QStringList{"--check"} << A::Check << QString() << QString();
    QTest::newRow("--config, window") << QStringList{"--config", "a.ini"} << A::Run << "a.ini" << QString();
    QTest::newRow("--config=, check") << QStringList{"--check", "--config=/x/b.ini"} << A::Check << "/x/b.ini"
                                      << QString();
    QTest::newRow("help wins over check") << QStringList{"--check", "--help"} << A::Help << QString() << QString();
    QTest::newRow("version wins over check") << QStringList{"--check", "-v"} << A::Version << QString()
                                             << QString();
    QTest::newRow("--config without file") << QStringList{"--config"} << A::Misuse << QString()
                                           << "Missing value after '--config'";
    QTest::newRow("--config with empty file") << QStringList{"--config", ""} << A::Misuse << QString()
                                              << "--config wants a file name";
    QTest::newRow("unknown option") << QStringList{"--bogus"} << A::Misuse << QString() << "Unknown option 'bogus'";
    // Qt's own -platform option is refused like any other unknown option.
    QTest::newRow("Qt's window options are not taken") << QStringList{"-platform", "xcb"} << A::Misuse << QString()
                                                       << "Unknown option";
    QTest::newRow("stray argument") << QStringList{"lab.db"} << A::Misuse << QString()
                                    << "Unexpected argument 'lab.db'";
    QTest::newRow("mistake wins over help") << QStringList{"--help", "--bogus"} << A::Misuse << QString()
                                            << "Unknown option 'bogus'";
    QTest::newRow("--history") << QStringList{"--history"} << A::History << QString() << QString();
    QTest::newRow("--history with period and monitor")
        << QStringList{"--history", "--since", "24h", "--monitor", "pool"} << A::History << QString() << QString();
    QTest::newRow("check wins over history") << QStringList{"--history", "--check"} << A::Check << QString()
                                             << QString();
    QTest::newRow("--since without --history") << QStringList{"--since", "24h"} << A::Misuse << QString()
                                               << "go with --history";
    QTest::newRow("--monitor without --history") << QStringList{"--check", "--monitor", "pool"} << A::Misuse
                                                 << QString() << "go with --history";
    QTest::newRow("--report") << QStringList{"--report"} << A::Report << QString() << QString();
    QTest::newRow("--report with every option")
        << QStringList{"--report", "--since", "7d", "--sensor", "65910101", "--format", "pdf", "--output", "r.pdf"}
        << A::Report << QString() << QString();
    QTest::newRow("--monitor with --report") << QStringList{"--report", "--monitor", "pool"} << A::Misuse
                                             << QString() << "go with --history";
    QTest::newRow("--format without --report") << QStringList{"--format", "csv"} << A::Misuse << QString()
                                               << "go with --report";
    QTest::newRow("--output with --history") << QStringList{"--history", "--output", "x.csv"} << A::Misuse
                                             << QString() << "go with --report";
}

void TestCommandLine::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(CommandLine::Action, action);
    QFETCH(QString, config);
    QFETCH(QString, error);

    // The program name is prepended as the first argument, the way a process receives it.
    const CommandLine c = parseCommandLine(QStringList{QStringLiteral("hvi-lab-monitor")} + arguments);
    QCOMPARE(c.action, action);
    // The config file is compared only when parsing succeeded.
    if (action != CommandLine::Action::Misuse)
        QCOMPARE(c.configFile, config);
    // An empty expected error is contained in any string, so the next line is what demands no
    // error at all in those rows.
    QVERIFY2(c.error.contains(error), qPrintable(c.error));
    QCOMPARE(c.error.isEmpty(), error.isEmpty());
}

void TestCommandLine::answersWithoutDisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("stdoutHas");
    QTest::addColumn<QString>("stderrHas");

    QTest::newRow("--help") << QStringList{"--help"} << 0
                            << QStringList{"Usage: hvi-lab-monitor [options]", "--check", "--config <FILE>",
                                           "HVI_MONITOR_CONFIG"}
                            << QString();
    QTest::newRow("--version") << QStringList{"--version"} << 0 << QStringList{"hvi-lab-monitor " HVI_VERSION "\n"}
                               << QString();
    // Misuse exits with 2 and sends the hint to --help on the error stream.
    QTest::newRow("unknown option") << QStringList{"--bogus"} << 2 << QStringList{}
                                    << "Unknown option 'bogus'.\nTry 'hvi-lab-monitor --help'.";
    QTest::newRow("--config without file") << QStringList{"--config"} << 2 << QStringList{}
                                           << "Missing value after '--config'";
}

void TestCommandLine::answersWithoutDisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QStringList, stdoutHas);
    QFETCH(QString, stderrHas);

    const Run run = runProgram(arguments);
    QCOMPARE(run.exitCode, exitCode);
    for (const QString &text : stdoutHas)
        QVERIFY2(run.out.contains(text), qPrintable(run.out));
    if (stderrHas.isEmpty()) {
        // Not even a warning about a missing display.
        QCOMPARE(run.err, QString());
    } else {
        QVERIFY2(run.err.contains(stderrHas), qPrintable(run.err));
        // A message on the error stream comes with nothing on the standard output.
        QCOMPARE(run.out, QString());
    }
    if (arguments == QStringList{QStringLiteral("--version")})
        QCOMPARE(run.out, QStringLiteral("hvi-lab-monitor " HVI_VERSION "\n"));
}

void TestCommandLine::historyWithoutDisplay()
{
    QTemporaryDir state;
    QProcessEnvironment env = withoutDisplay();
    // A private state folder, so the history database lives under it at hvi-lab-monitor/events.db
    // and starts empty.
    env.insert(QStringLiteral("XDG_STATE_HOME"), state.path());
    // No history yet: said plainly, not an error.
    Run run = runProgram({QStringLiteral("--history"), QStringLiteral("--detail")}, env);
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.startsWith(QStringLiteral("No events")), qPrintable(run.out));

    {
        EventHistory history(state.filePath(QStringLiteral("hvi-lab-monitor/events.db")));
        const QDateTime now = QDateTime::currentDateTime();
        // Alarm three hours ago and switch-on three days ago on Pool, a failure a minute ago on
        // Sampling; with --since 24h and --monitor pool only the alarm remains, since the
        // switch-on is too old and the failure is on another monitor.
        history.append({now.addSecs(-3 * 3600), Monitor::Pool, EventKind::Alarm, QStringLiteral("215"),
                        QStringLiteral("210"), QStringLiteral("jcs.wav"), {}});
        history.append({now.addSecs(-60), Monitor::Sampling, EventKind::Failure, QStringLiteral("失败"), {}, {}, {}});
        history.append({now.addDays(-3), Monitor::Pool, EventKind::SwitchOn, {}, {}, {}, {}});
        // The appends are waited for, so all three events are in the file before the program runs.
        QVERIFY(history.waitForIdle());
    }
    run = runProgram({QStringLiteral("--history"), QStringLiteral("--detail"), QStringLiteral("--since"),
                      QStringLiteral("24h"), QStringLiteral("--monitor"), QStringLiteral("pool")},
                     env);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QString());
    QVERIFY2(run.out.contains(QStringLiteral("alarm")) && run.out.contains(QStringLiteral("215"))
                 && run.out.contains(QStringLiteral("jcs.wav")),
             qPrintable(run.out));
    QVERIFY2(!run.out.contains(QStringLiteral("switch-on")) && !run.out.contains(QStringLiteral("sampling")),
             qPrintable(run.out));

    // An unknown monitor name is misuse: exit code 2 and the name repeated on the error stream.
    run = runProgram({QStringLiteral("--history"), QStringLiteral("--monitor"), QStringLiteral("boiler")}, env);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains(QStringLiteral("boiler")), qPrintable(run.err));
}

void TestCommandLine::reportMisuse_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("stderrHas");
    QTest::newRow("period") << QStringList{"--report", "--since", "week"} << "--since 'week': give a period";
    QTest::newRow("sensor") << QStringList{"--report", "--sensor", "x1"} << "--sensor 'x1': give a sensor's number";
    QTest::newRow("format") << QStringList{"--report", "--format", "xlsx"} << "--format 'xlsx': give csv or pdf";
    QTest::newRow("PDF without a file") << QStringList{"--report", "--format", "pdf"}
                                        << "--format pdf wants --output FILE";
}

void TestCommandLine::reportMisuse()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, stderrHas);
    const Run run = runProgram(arguments);
    // Every bad report option ends with the misuse exit code and writes nothing to the standard
    // output.
    QCOMPARE(run.exitCode, ExitMisuse);
    QVERIFY2(run.err.contains(stderrHas), qPrintable(run.err));
    QVERIFY(run.out.isEmpty());
}

void TestCommandLine::reportOnLaboratoryFile()
{
    LabDatabase lab;
    QVERIFY(lab.ok());
    fill(lab);
    // An hour ago the first watched sensor was 1.5 above its band.
    Reading warm;
    // Sensor 65910101 at 24.5 with a deviation of 1.5, an hour ago, so it falls inside the two
    // days asked for below.
    warm.sensor = 65910101;
    warm.time = QDateTime::currentDateTime().addSecs(-3600).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    warm.temperature = 24.5;
    warm.temperatureEligible = 0;
    warm.temperatureDeviation = 1.5;
    lab.add(warm);
    QTemporaryDir dir;
    const QString ini = writeSettings(dir.filePath(QStringLiteral("connection.ini")),
                                      QStringLiteral("[Database]\nDriver=QSQLITE\nDatabase=%1\n").arg(lab.path()));

    // CSV to the standard output, without a display.
    Run run = runProgram({QStringLiteral("--config"), ini, QStringLiteral("--report"), QStringLiteral("--since"),
                          QStringLiteral("2d")});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    // (Qt's decoding of the output drops the byte-order mark; the file below keeps it.)
    const QStringList lines = QString(run.out).remove(QChar(0xFEFF)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // The six watched sensors, two or three days each, two quantities, and
    // the one stretch.
    QVERIFY2(lines.size() == 1 + 6 * 2 * 2 + 1 || lines.size() == 1 + 6 * 3 * 2 + 1, qPrintable(run.out));
    QVERIFY2(lines.first().startsWith(QStringLiteral("sensor,date,quantity,row,readings")), qPrintable(run.out));
    // Exactly one row describes the out-of-tolerance stretch, for the sensor added above, ending
    // with its temperature written to two decimals.
    const QStringList stretch = lines.filter(QStringLiteral(",temperature,out of tolerance,"));
    QCOMPARE(stretch.size(), 1);
    QVERIFY2(stretch.first().startsWith(QStringLiteral("65910101,")), qPrintable(stretch.first()));
    QVERIFY2(stretch.first().endsWith(QStringLiteral(",24.50")), qPrintable(stretch.first()));

    // The same to a file: a byte-order mark first, for spreadsheets.
    const QString csv = dir.filePath(QStringLiteral("record.csv"));
    run = runProgram({QStringLiteral("--config"), ini, QStringLiteral("--report"), QStringLiteral("--since"),
                      QStringLiteral("2d"), QStringLiteral("--output"), csv});
    // With --output the CSV goes to the file and the standard output stays empty.
    QVERIFY2(run.exitCode == 0 && run.out.isEmpty(), qPrintable(run.err));
    QFile csvFile(csv);
    QVERIFY(csvFile.open(QIODevice::ReadOnly));
    const QByteArray csvBytes = csvFile.readAll();
    // The UTF-8 byte-order mark comes first and the header right after it.
    QVERIFY(csvBytes.startsWith("\xEF\xBB\xBF" "sensor,date,"));
    // Past the three mark bytes, the file holds the same lines as the standard output.
    QCOMPARE(QString::fromUtf8(csvBytes.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts), lines);

    // PDF of one sensor to a file, drawn on the offscreen platform.
    const QString pdf = dir.filePath(QStringLiteral("record.pdf"));
    run = runProgram({QStringLiteral("--config"), ini, QStringLiteral("--report"), QStringLiteral("--sensor"),
                      QStringLiteral("65910101"), QStringLiteral("--format"), QStringLiteral("pdf"),
                      QStringLiteral("--output"), pdf});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    // pdftoppm turns each page into a PNG named page-1.png, page-2.png and so on under the given
    // prefix, at 40 dpi.
    QProcess toImages;
    toImages.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("40"), QStringLiteral("-png"),
                                                pdf, dir.filePath(QStringLiteral("page"))});
    QVERIFY2(toImages.waitForFinished(60000) && toImages.exitCode() == 0,
             qPrintable(QStringLiteral("pdftoppm (poppler-utils): ") + toImages.errorString()
                        + QString::fromLocal8Bit(toImages.readAllStandardError())));
    const QStringList pages = QDir(dir.path()).entryList({QStringLiteral("page*.png")});
    // One sensor fits on a single page.
    QCOMPARE(pages, QStringList{QStringLiteral("page-1.png")});
    QFile image(dir.filePath(pages.first()));
    QVERIFY(image.open(QIODevice::ReadOnly));
    // The eight bytes every PNG file starts with, so the page was really drawn.
    QVERIFY(image.read(8) == QByteArray("\x89PNG\r\n\x1a\n"));

    // A file that cannot be written: a failure, and no file.
    run = runProgram({QStringLiteral("--config"), ini, QStringLiteral("--report"), QStringLiteral("--output"),
                      dir.filePath(QStringLiteral("missing/record.csv"))});
    // An output file that cannot be created is a failure, exit 1, not misuse.
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(QStringLiteral("cannot be written")), qPrintable(run.err));
}

void TestCommandLine::checkOnLaboratoryFile()
{
    LabDatabase lab;
    QVERIFY(lab.ok());
    fill(lab);
    QTemporaryDir dir;
    const QString ini = writeSettings(dir.filePath(QStringLiteral("connection.ini")),
                                      QStringLiteral("[Database]\nDriver=QSQLITE\nDatabase=%1\nPassword=%2\n")
                                          .arg(lab.path(), password));
    // The option wins over the environment, which names a file that is not there.
    QProcessEnvironment env = withoutDisplay();
    // If the environment won over --config, this missing file would fail the settings row.
    env.insert(QStringLiteral("HVI_MONITOR_CONFIG"), dir.filePath(QStringLiteral("elsewhere.ini")));

    const Run run = runProgram({QStringLiteral("--config"), ini, QStringLiteral("--check")}, env);
    // The report names the file it used and where the name came from.
    QVERIFY2(run.out.contains(QStringLiteral("settings file:  %1 (from --config)").arg(ini)), qPrintable(run.out));
    // The settings give no user, and the report shows user InsUser; it says only that a password
    // is given, never the password itself.
    QVERIFY2(run.out.contains(QStringLiteral("QSQLITE \"%1\", user InsUser, password given").arg(lab.path())),
             qPrintable(run.out));
    const QMap<QString, Row> table = tableOf(run.out);
    QVERIFY2(table.value(QStringLiteral("settings file")).ok, qPrintable(run.out));
    QVERIFY2(table.value(QStringLiteral("driver QSQLITE")).ok, qPrintable(run.out));
    // Every logon and statement row must be present and pass on the filled laboratory.
    for (const QString &name : logonAndStatements()) {
        QVERIFY2(table.contains(name), qPrintable(name + QLatin1Char('\n') + run.out));
        QVERIFY2(table.value(name).ok, qPrintable(name + QLatin1Char('\n') + run.out));
    }
    for (auto it = expectedRows.cbegin(); it != expectedRows.cend(); ++it)
        QCOMPARE(table.value(it.key()).rows, it.value());
    for (auto it = expectedValues.cbegin(); it != expectedValues.cend(); ++it)
        QCOMPARE(table.value(it.key()).text, it.value());
    // The three alarm sounds beside the program must be found and pass.
    for (const char *sound : {"sound jcs.wav", "sound vol.wav", "sound wsd.wav"})
        QVERIFY2(table.value(QLatin1String(sound)).ok, qPrintable(run.out));

    // Only the mixer depends on this machine: without a sound server it fails,
    // and then (only then) the check does.
    const bool mixerOk = table.value(QStringLiteral("mixer loudspeakers")).ok;
    QVERIFY(table.contains(QStringLiteral("mixer loudspeakers")));
    // Exit code and summary follow the mixer row alone, since every other row passed above.
    QCOMPARE(run.exitCode, mixerOk ? 0 : 1);
    QVERIFY(run.out.contains(mixerOk ? QStringLiteral("Check passed") : QStringLiteral("Check FAILED: 1 of")));
    // The password appears nowhere, on either stream.
    QVERIFY(!run.out.contains(password) && !run.err.contains(password));
}

void TestCommandLine::checkFailures_data()
{
    QTest::addColumn<QString>("settings");   // body; with @DIR@ a missing folder, @PASSWORD@ the password
    QTest::addColumn<bool>("othersMayRead");
    QTest::addColumn<QStringList>("failing"); // rows that must fail, besides logon and statements
    QTest::addColumn<QString>("statementError");

    // The SQLite file lies in a folder that is never created, so opening it fails.
    QTest::newRow("SQLite file in a missing folder")
        << "[Database]\nDriver=QSQLITE\nDatabase=@DIR@/lab.db\nPassword=@PASSWORD@\n" << false << QStringList{}
        << "unable to open database file";
    QTest::newRow("no such driver") << "[Database]\nDriver=QNOSUCH\nDatabase=Cotton\nPassword=@PASSWORD@\n" << false
                                    << QStringList{"driver QNOSUCH"} << "The database driver QNOSUCH is not available";
    // The empty statement error matches any text, so only the failure itself is required.
    QTest::newRow("ODBC driver not registered, password also in the string")
        << "[Database]\nDriver=QODBC\nDatabase=\"DRIVER={No Such Driver};DBQ=Cotton;PWD=@PASSWORD@\"\nPassword=@PASSWORD@\n"
        << false << QStringList{} << "";
    // Others may read this file, so the settings file and driver rows fail and the statements are
    // not run at all.
    QTest::newRow("password readable by others") << "[Database]\nDriver=QSQLITE\nDatabase=x.db\nPassword=@PASSWORD@\n"
                                                 << true << QStringList{"settings file", "driver"}
                                                 << "not run: the settings file was refused";
    // Empty settings mean no file is written, so the settings row reports that no file is there.
    QTest::newRow("no settings file") << QString() << false << QStringList{"settings file"} << "";
}

void TestCommandLine::checkFailures()
{
    QFETCH(QString, settings);
    QFETCH(bool, othersMayRead);
    QFETCH(QStringList, failing);
    QFETCH(QString, statementError);

    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("connection.ini"));
    // No file at all when the settings text is empty.
    if (!settings.isEmpty()) {
        auto mode = QFile::ReadOwner | QFile::WriteOwner;
        if (othersMayRead)
            mode |= QFile::ReadGroup | QFile::ReadOther;
        // The folder "missing" is never made, so @DIR@ names a path that does not exist.
        settings.replace(QStringLiteral("@DIR@"), dir.filePath(QStringLiteral("missing")));
        settings.replace(QStringLiteral("@PASSWORD@"), password);
        writeSettings(ini, settings, mode);
    }

    const Run run = runProgram({QStringLiteral("--check"), QStringLiteral("--config"), ini});
    // In every case the check fails with exit code 1.
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.out.contains(QStringLiteral("Check FAILED")), qPrintable(run.out));
    const QMap<QString, Row> table = tableOf(run.out);
    // Logon and statements fail in every row of this table, in addition to the rows each case
    // names.
    for (const QString &name : logonAndStatements() + failing) {
        QVERIFY2(table.contains(name), qPrintable(name + QLatin1Char('\n') + run.out));
        QVERIFY2(!table.value(name).ok, qPrintable(name + QLatin1Char('\n') + run.out));
        // A clear error on every row, never a bare "FAILED".
        QVERIFY2(table.value(name).text.size() > 10, qPrintable(name + QLatin1Char('\n') + run.out));
    }
    for (const QString &name : statementNames())
        QVERIFY2(table.value(name).text.contains(statementError), qPrintable(name + QLatin1Char('\n') + run.out));
    // With no file the settings row starts with "no file at" and the path.
    if (failing.contains(QStringLiteral("settings file")) && settings.isEmpty())
        QVERIFY(table.value(QStringLiteral("settings file")).text.startsWith(QStringLiteral("no file at ") + ini));
    // A file others may read is refused, with the chmod 600 remedy in its text.
    if (othersMayRead)
        QVERIFY(table.value(QStringLiteral("settings file")).text.contains(QStringLiteral("chmod 600")));
    // Even where the password is inside the connection string, neither stream shows it.
    QVERIFY2(!run.out.contains(password) && !run.err.contains(password), qPrintable(run.out + run.err));
}

void TestCommandLine::wholeCheckPassesWithMixerAndSounds()
{
    // This test program has the alarm sounds beside it, as the monitor does.
    LabDatabase lab;
    QVERIFY(lab.ok());
    fill(lab);
    QTemporaryDir dir;
    setConnectionSettingsPath(writeSettings(
        dir.filePath(QStringLiteral("connection.ini")),
        QStringLiteral("[Database]\nDriver=QSQLITE\nDatabase=%1\nPassword=%2\n").arg(lab.path(), password)));
    FakeMixer mixer({.level = 19661});

    const CheckReport report = runCheck(QStringLiteral("--config"));
    const QString text = formatReport(report);
    QVERIFY2(report.passed(), qPrintable(text));
    // Settings, driver, logon, the statements, three sounds, the mixer.
    QCOMPARE(report.rows.size(), qsizetype(2 + 1 + 3 + 1) + statementNames().size());
    QCOMPARE(report.rows.constLast().result, QStringLiteral("mixer 0: level 30 %; raised to 100 % and put back"));
    // The summary counts every row, all of them passing.
    QVERIFY(text.endsWith(QStringLiteral("Check passed: all %1 checks ok.\n").arg(report.rows.size())));
    QVERIFY(!text.contains(password));
    // The check raises the level to full and puts it back at once.
    QCOMPARE(mixer.level, quint16(19661));
    // The journal must hold, in this order, the raise to 65535, two reads, switching on, and the
    // write back of 19661.
    QVERIFY(mixer.journal.join(QLatin1Char(' ')).contains(QStringLiteral("write 65535 read read switch write 19661")));
    // Every mixer device the check opened was closed again.
    QCOMPARE(mixer.openDevices, 0);
}

void TestCommandLine::statementFailuresAreNamed_data()
{
    QTest::addColumn<QString>("change"); // to the laboratory
    QTest::addColumn<QString>("failing");
    QTest::addColumn<QString>("error");
    // A maximum that is not a number makes the monitor show -2, and the row quotes the bad value.
    QTest::newRow("a maximum that is no number")
        << "UPDATE \"v$parameter\" SET value = 'abc' WHERE name = 'processes'" << "max processes"
        << "the monitor would show -2: 'abc' is not a valid integer value";
    // With the row deleted the value is empty, so the row quotes ''.
    QTest::newRow("no maximum at all") << "DELETE FROM \"v$parameter\" WHERE name = 'sessions'"
                                       << "max sessions" << "the monitor would show -2: ''";
    // A dropped table fails only the statement that reads it, with the driver's own error.
    QTest::newRow("a table missing") << "DROP TABLE b_ctn_autolot" << "pending checks"
                                     << "no such table: b_ctn_autolot";
}

void TestCommandLine::statementFailuresAreNamed()
{
    QFETCH(QString, change);
    QFETCH(QString, failing);
    QFETCH(QString, error);
    LabDatabase lab;
    QVERIFY(lab.ok());
    fill(lab);
    lab.exec(change);
    QTemporaryDir dir;
    setConnectionSettingsPath(writeSettings(dir.filePath(QStringLiteral("connection.ini")),
                                            QStringLiteral("[Database]\nDriver=QSQLITE\nDatabase=%1\n").arg(lab.path())));
    // The data module is created before checkStatements uses it.
    Tmydm dm;
    dm.DataModuleCreate();
    const QList<CheckRow> rows = checkStatements(dm);
    // One logon row plus one row per statement.
    QCOMPARE(rows.size(), 1 + statementNames().size());
    for (const CheckRow &row : rows) {
        // Only the row named in the case fails; all the others still pass.
        QCOMPARE(row.ok, row.name != failing);
        if (!row.ok)
            QVERIFY2(row.result.contains(error), qPrintable(row.result));
    }
}

void TestCommandLine::mixerRow_data()
{
    QTest::addColumn<FakeMixer::Step>("failAt");
    QTest::addColumn<QString>("result");
    QTest::addColumn<bool>("ignoreWrites");
    QTest::newRow("found") << FakeMixer::Step::None << "level 50 %" << false;
    QTest::newRow("no device") << FakeMixer::Step::Count << "no mixer device" << false;
    QTest::newRow("cannot open") << FakeMixer::Step::Open << "cannot be opened" << false;
    QTest::newRow("no loudspeaker line") << FakeMixer::Step::Line << "no loudspeaker line" << false;
    QTest::newRow("no volume control") << FakeMixer::Step::Control << "no volume control" << false;
    QTest::newRow("level unreadable") << FakeMixer::Step::Read << "cannot be read" << false;
    QTest::newRow("raising refused, the call named")
        << FakeMixer::Step::Write << "level 50 %; raising it was refused: fakeSetVolume: 5 (refused)" << false;
    // With ignoreWrites the raise is accepted but the level stays at 50 % when read back, so the
    // row still fails.
    QTest::newRow("raising taken but nothing changes")
        << FakeMixer::Step::None << "level 50 %; raised to full it reads back 50 %: the level cannot be raised"
        << true;
}

void TestCommandLine::mixerRow()
{
    QFETCH(FakeMixer::Step, failAt);
    QFETCH(QString, result);
    QFETCH(bool, ignoreWrites);
    FakeMixer mixer({.level = 32768, .failAt = failAt, .ignoreWrites = ignoreWrites});
    const CheckRow row = checkMixer(mixer);
    // The row passes only when no step fails and the raise really changes the level.
    QCOMPARE(row.ok, failAt == FakeMixer::Step::None && !ignoreWrites);
    // Even after a failure the level is back where it started.
    QCOMPARE(mixer.level, quint16(32768));
    QVERIFY2(row.result.contains(result), qPrintable(row.result));
    // No mixer device is left open, whichever step failed.
    QCOMPARE(mixer.openDevices, 0);
}

void TestCommandLine::soundRow_data()
{
    QTest::addColumn<QByteArray>("content"); // "missing": no file
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("result");
    // A WAV header start; the length is given because the bytes hold zeros, which would end a
    // plain C string.
    QByteArray wav("RIFF\x24\0\0\0WAVEfmt ", 16);
    QTest::newRow("a WAV file") << wav << true << "";
    QTest::newRow("missing") << QByteArray("missing") << false << "missing: ";
    QTest::newRow("empty") << QByteArray() << false << "not a WAV file: ";
    // The length 14 is given for the same reason, since these bytes hold zeros too.
    QTest::newRow("another format") << QByteArray("OggS\0\x02\0\0\0\0\0\0\0\0", 14) << false << "not a WAV file: ";
}

void TestCommandLine::soundRow()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, ok);
    QFETCH(QString, result);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("wsd.wav"));
    // The content "missing" stands for no file at all; the empty row still writes an empty file.
    if (content != "missing") {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // The row name is "sound" followed by the file name, and the result names the full path.
    const CheckRow row = checkSound(QStringLiteral("wsd.wav"), path);
    QCOMPARE(row.name, QStringLiteral("sound wsd.wav"));
    QCOMPARE(row.ok, ok);
    // The expected prefix is followed by the path, so even the passing row must show where the
    // file is.
    QVERIFY2(row.result.contains(result + path), qPrintable(row.result));
}

void TestCommandLine::passwordMaskedWhereItAppears_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    // A one-letter password leaves the words that hold the letter alone.
    QTest::newRow("x, in a table") << "x" << "max processes  ok: value 300\nexecute statement"
                                   << "max processes  ok: value 300\nexecute statement";
    QTest::newRow("x, in a connection string") << "x" << "DRIVER={D};UID=u;PWD=x;DBQ=Cotton"
                                               << "DRIVER={D};UID=u;PWD=***;DBQ=Cotton";
    QTest::newRow("x, in braces") << "x" << "PWD={x}" << "PWD={***}";
    QTest::newRow("x, quoted by a driver") << "x" << "logon with password 'x' refused"
                                           << "logon with password '***' refused";
    QTest::newRow("a long password inside text") << "s3cret-Pw" << "failed: s3cret-Pw was refused"
                                                 << "failed: *** was refused";
    QTest::newRow("a password ending in punctuation") << "Qa7!" << "PWD=Qa7!;" << "PWD=***;";
    QTest::newRow("twice") << "ab1" << "ab1 and ab1" << "*** and ***";
}

void TestCommandLine::passwordMaskedWhereItAppears()
{
    QFETCH(QString, password);
    QFETCH(QString, text);
    QFETCH(QString, shown);
    // redact takes a list of secrets and replaces each whole occurrence with ***.
    QCOMPARE(redact(text, {password}), shown);
}

void TestCommandLine::firstStartHint_data()
{
    QTest::addColumn<QString>("file");    // in a temporary folder
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QString>("dataDir"); // installed data folder, or empty
    QTest::addColumn<QString>("how");     // %1: the settings file as written in the hint

    // When the file already exists there is no hint at all.
    QTest::newRow("file present: nothing to say") << "connection.ini" << true << QString() << QString();
    // With an installed data folder, the hint offers its setup script or a copy of its
    // connection.ini.
    QTest::newRow("installed") << "connection.ini" << false << "/usr/share/hvi-lab-monitor"
                               << "create it with /usr/share/hvi-lab-monitor/setup-config.sh %1 (or copy "
                                  "/usr/share/hvi-lab-monitor/connection.ini there, mode 600)";
    // Without a data folder the hint points to the script in the source tree.
    QTest::newRow("build tree") << "connection.ini" << false << QString()
                                << "create it with scripts/setup-config.sh %1 in the source tree";
    // A name with a space and an apostrophe must be quoted for the shell.
    QTest::newRow("name to quote") << "my lab's settings.ini" << false << "/opt/hvi/share/hvi-lab-monitor"
                                   << "/opt/hvi/share/hvi-lab-monitor/setup-config.sh %1 (or copy";
}

void TestCommandLine::firstStartHint()
{
    QFETCH(QString, file);
    QFETCH(bool, exists);
    QFETCH(QString, dataDir);
    QFETCH(QString, how);

    QTemporaryDir dir;
    const QString path = dir.filePath(file);
    if (exists)
        writeSettings(path, QStringLiteral("[Database]\n"));
    const std::optional<QString> hint = missingSettingsHint(path, dataDir);
    QCOMPARE(hint.has_value(), !exists);
    if (!hint)
        return;
    // Shell quoting: the path goes in single quotes and each ' becomes '\''; for example my lab's
    // settings.ini becomes 'my lab'\''s settings.ini' within the quoted path. This is only done
    // when the name holds a space.
    const QString shown = file.contains(QLatin1Char(' '))
        ? QStringLiteral("'%1'").arg(QString(path).replace(QStringLiteral("'"), QStringLiteral("'\\''")))
        : path;
    QVERIFY2(hint->startsWith(QStringLiteral("hvi-lab-monitor: no connection settings file at %1; ").arg(shown)),
             qPrintable(*hint));
    QVERIFY2(hint->contains(how.arg(shown)), qPrintable(*hint));
    QVERIFY(hint->endsWith(QStringLiteral("then test it with: hvi-lab-monitor --check")));
    // The hint is a single line.
    QVERIFY(!hint->contains(QLatin1Char('\n')));
}

void TestCommandLine::firstStartWithoutSettingsSaysSoAndGoesOn()
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("connection.ini"));
    QProcessEnvironment env = withoutDisplay();
    // The offscreen platform lets the window start without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The environment names a settings file that does not exist, so the first-start hint is
    // printed.
    env.insert(QStringLiteral("HVI_MONITOR_CONFIG"), missing);

    QProcess p;
    p.setProcessEnvironment(env);
    // readLine and canReadLine then read the error stream, where the hint goes.
    p.setReadChannel(QProcess::StandardError);
    p.start(program, QStringList{});
    QVERIFY(p.waitForStarted());
    // Waits until a whole line has arrived, up to 20 s each time, or until nothing more comes.
    while (!p.canReadLine() && p.waitForReadyRead(20000)) {
    }
    const QString first = QString::fromLocal8Bit(p.readLine()).trimmed();
    // Start-up goes on: the window's message loop runs until it is closed.
    const bool running = !p.waitForFinished(1000);
    p.terminate();
    // terminate asks the program to end; kill follows if it has not ended within 10 s.
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished();
    }
    QVERIFY(running);
    // The first line is exactly the hint for the build tree, since no data folder is given.
    QCOMPARE(first, *missingSettingsHint(missing, QString()));
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
