// What the real program says of the faults a desk meets, without a display:
// a settings file with values that are not valid or that is no settings file
// at all (--check: the settings row and the exit code), a history file that
// is damaged, a folder, or in a folder it cannot write to (--history), and a
// server that hangs under --check (a prompt, clean exit).

#include "eventhistory.h"
#include "labdatabase.h"
#include "realserver.h"
#include "pulseserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

#include <memory>

using namespace hvi;
using namespace hvi::test;

namespace {

// The monitor's executable, its path fixed when the test is built; every run below starts this
// file as a separate process.
const QString program = QStringLiteral(HVI_MONITOR_EXECUTABLE);
// Written into each settings file in place of @PASSWORD@; badSettings fails whenever this text
// shows up on either output stream, whatever the row.
const QString password = QStringLiteral("Zq8-never-shown-%Kp3");

// The outcome of one run; the defaults (exit code -1, not crashed, no output, 0 ms) are what a run
// that did not end within the time-out returns.
struct Run
{
    int exitCode = -1;
    bool crashed = false;
    qint64 ms = 0;
    QString out;
    QString err;
};

// Starts the program with the given arguments and environment or, when prefix is given, starts
// prefix's first word with the rest of prefix, the program and the arguments after it, e.g.
// runuser -u nobody -- program --history --detail. A run is given two minutes; after that it is
// killed and a default Run comes back.
Run runProgram(const QStringList &arguments, const QProcessEnvironment &env, const QStringList &prefix = {})
{
    QProcess p;
    p.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    if (prefix.isEmpty())
        p.start(program, arguments);
    else
        p.start(prefix.first(), prefix.mid(1) + QStringList{program} + arguments);
    Run run;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return run;
    }
    run.ms = clock.elapsed();
    // An exit code means something only after a normal exit, so a crashed run keeps -1 and crashed
    // is true.
    run.crashed = p.exitStatus() != QProcess::NormalExit;
    run.exitCode = run.crashed ? -1 : p.exitCode();
    run.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(p.readAllStandardError());
    return run;
}

// The result text of a row of the --check table, and whether it passed.
std::pair<bool, QString> checkRow(const QString &output, const QString &name)
{
    // A row is a line that starts with the name and one blank and ends in ok or FAILED, optionally
    // followed by ": " and a text; e.g. "settings file   FAILED: no file at /tmp/x" gives {false,
    // "no file at /tmp/x"}, and a bare ok gives {true, ""}.
    for (const QString &line : output.split(QLatin1Char('\n'))) {
        if (!line.startsWith(name + QLatin1Char(' ')))
            continue;
        // Static, so the pattern is built once for all calls.
        static const QRegularExpression result(QStringLiteral("\\s(ok|FAILED)(?:: (.*))?$"));
        const QRegularExpressionMatch m = result.match(line);
        if (m.hasMatch())
            return {m.captured(1) == QLatin1String("ok"), m.captured(2)};
    }
    // A missing row counts as failed, with a text that says so, so the assertion message shows the
    // lack.
    return {false, QStringLiteral("(no row)")};
}

} // namespace

// Each test runs the built program with no display and judges only its exit, its exit code and
// what it prints.
class TestFaults : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void badSettings_data();
    void badSettings();
    void damagedHistory_data();
    void damagedHistory();
    void checkAgainstAServerThatHangs();

private:
    QProcessEnvironment environment() const;

    // A sound server of the test's own, started only when PulseServer::missing() is empty; its
    // variables are handed to every run.
    PulseServer pulse;
    // A laboratory database made once for all rows; its path replaces @LAB@ in each settings file.
    std::unique_ptr<LabDatabase> lab;
};

void TestFaults::initTestCase()
{
    // With a sound server, a good settings file passes every row, so that
    // the exit code tells the settings apart.
    if (PulseServer::missing().isEmpty())
        QVERIFY2(pulse.start(), qPrintable(pulse.errorString()));
    // Filled with processes, sessions, pending checks and a reading for every watched sensor, so
    // the rows of --check that read the database find data there.
    lab = std::make_unique<LabDatabase>();
    QVERIFY(lab->ok());
    lab->setProcesses(180);
    lab->setSessions(200);
    lab->setPendingChecks(20);
    lab->add(parseReadings(everyWatchedSensor(QStringLiteral("1/1"))));
}

QProcessEnvironment TestFaults::environment() const
{
    // Starts from the caller's environment and removes each display variable and
    // HVI_MONITOR_CONFIG, so the program runs without a display and nothing inherited from the
    // shell changes what it reads.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "HVI_MONITOR_CONFIG"})
        env.remove(QLatin1String(name));
    // The same test as in initTestCase, so the sound variables are added only when pulse was
    // started.
    if (PulseServer::missing().isEmpty()) {
        const QProcessEnvironment sound = pulse.environment();
        for (const QString &key : sound.keys())
            env.insert(key, sound.value(key));
    }
    return env;
}

void TestFaults::badSettings_data()
{
    // Rows that expect exit code 0 need every check row to pass; the others expect 1 and a failed
    // settings row. An empty says matches any text.
    QTest::addColumn<QByteArray>("file"); // @LAB@: the laboratory file; empty: no file
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("settingsOk");
    QTest::addColumn<QString>("says"); // in the settings row

    const QByteArray good = "[Database]\nDriver=QSQLITE\nDatabase=@LAB@\nPassword=@PASSWORD@\n";
    // Appends one line to the good file, e.g. with("Port=") gives the four good lines and then
    // Port=.
    const auto with = [&good](const QByteArray &line) { return good + line + '\n'; };
    QTest::newRow("valid") << good << 0 << true << "";
    QTest::newRow("QueryTimeout=0: no limit") << with("QueryTimeout=0") << 0 << true << "";
    QTest::newRow("QueryTimeout=30 with blanks") << with("QueryTimeout= 30 ") << 0 << true << "";
    QTest::newRow("User empty: none") << with("User=") << 0 << true << "";
    QTest::newRow("Host, Port, ConnectOptions") << with("Host=db.lab\nPort=1521\nConnectOptions=") << 0 << true << "";
    QTest::newRow("Port empty: none") << with("Port=") << 0 << true << "";
    // A file with no password still passes the settings row; the row only notes it.
    QTest::newRow("no password") << QByteArray("[Database]\nDriver=QSQLITE\nDatabase=@LAB@\n") << 0 << true
                                 << "no password given";

    QTest::newRow("Driver empty") << QByteArray("[Database]\nDriver=\nDatabase=@LAB@\n") << 1 << false
                                  << "[Database] Driver is empty; QOCI is used";
    // The empty value has a message of its own; for the others the text must contain the key and
    // value followed by " is", e.g. "[Database] QueryTimeout=abc is".
    for (const char *value : {"", "abc", "-1", "1.5"})
        QTest::addRow("QueryTimeout=%s", value) << with(QByteArray("QueryTimeout=") + value) << 1 << false
                                                 << (*value ? QStringLiteral("[Database] QueryTimeout=%1 is").arg(QLatin1String(value))
                                                            : QStringLiteral("[Database] QueryTimeout is empty; 60 is used"));
    // Each value is above 3600, the largest time-out the message names; the last is also too long
    // for a 64-bit integer.
    for (const char *value : {"4294968", "2147483647", "99999999999999999999"})
        QTest::addRow("QueryTimeout=%s: huge", value)
            << with(QByteArray("QueryTimeout=") + value) << 1 << false
            << QStringLiteral("[Database] QueryTimeout=%1 is more than the largest time-out, 3600 s; 3600 is used")
                   .arg(QLatin1String(value));
    // 0 and 70000 lie outside 1 to 65535; abc, -1 and the twenty-digit value are refused with the
    // same message.
    for (const char *value : {"abc", "-1", "0", "70000", "99999999999999999999"})
        QTest::addRow("Port=%s", value) << with(QByteArray("Port=") + value) << 1 << false
                                        << QStringLiteral("[Database] Port=%1 is not a port from 1 to 65535")
                                               .arg(QLatin1String(value));
    // An unknown key fails the settings row and is named in it, with its group.
    QTest::newRow("a misspelt key") << with("QueryTimout=5") << 1 << false
                                    << "[Database] QueryTimout is not a setting of the monitor; it is ignored";
    // Keys of a numbered notify target, written 1\Webhook, 1\Kind and 1\Secret, are known
    // settings, so the row passes with exit code 0.
    QTest::newRow("the group chat's keys")
        << with("[Notify]\nLab=Lab 1\nRepeatMinutes=5\n1\\Webhook=http://127.0.0.1:9/hook\n1\\Kind=dingtalk\n"
                "1\\Secret=SEC1\n")
        << 0 << true << "";
    QTest::newRow("a misspelt key of a target")
        << with("[Notify]\n1\\Webhok=http://127.0.0.1:9/hook\n") << 1 << false
        << "[Notify] 1\\Webhok is not a setting of the monitor; it is ignored";
    // A quote in the lab's name is the name's; the lines after it are read.
    QTest::newRow("a quote in the lab's name")
        << with("[Notify]\nLab=Q\"x\n1\\Webhook=http://127.0.0.1:9/hook\n1\\Kind=json\n") << 0 << true << "";
    QTest::newRow("a quote in the lab's name, a bad value after it")
        << with("[Notify]\nLab=Q\"x\nRepeatMinutes=often\n") << 1 << false
        << "[Notify] RepeatMinutes=often is not a number of minutes";
    QTest::newRow("a lab's name that cannot be read as written")
        << with("[Notify]\nLab=\"Q\"x\n") << 1 << false
        << "[Notify] Lab=\"Q\"x has text after its closing double quote";
    // The expected text stops at the key's name; the check at the end of badSettings makes sure
    // the password itself is printed nowhere.
    QTest::newRow("a misspelt password key, its value unshown")
        << QByteArray("[Database]\nDriver=QSQLITE\nDatabase=@LAB@\nPasword=@PASSWORD@\n") << 1 << false
        << "[Database] Pasword is not a setting of the monitor";
    // 0 and 99999999 are refused like abc, and the empty value gets the same message as the
    // others.
    for (const char *value : {"", "abc", "-5", "0", "99999999"})
        QTest::addRow("RetentionDays=%s", value) << with(QByteArray("[History]\nRetentionDays=") + value) << 1 << false
                                                 << QStringLiteral("[History] RetentionDays=%1 is not a number of days")
                                                        .arg(QLatin1String(value));
    for (const char *value : {"http", "-1", "70000"})
        QTest::addRow("MetricsPort=%s", value) << with(QByteArray("[Metrics]\nMetricsPort=") + value) << 1 << false
                                               << QStringLiteral("[Metrics] MetricsPort=%1 is not a port")
                                                      .arg(QLatin1String(value));

    // An empty Database value is refused even though the key is there.
    QTest::newRow("Database empty: refused") << QByteArray("[Database]\nDriver=QSQLITE\nDatabase=\n") << 1 << false
                                             << "gives an empty Database";
    // The opening brace is neither a group nor a key line, so the first line is the one named.
    QTest::newRow("JSON") << QByteArray("{\n  \"Database\": {\"Driver\": \"QSQLITE\"}\n}\n") << 1 << false
                          << "is not an INI file: line 1 is neither a [group] nor a key=value line";
    // Builds a UTF-16 little-endian copy of the good file: the byte order mark FF FE, then for
    // each character its low byte and then its high byte. The good file's characters all lie below
    // 0x100 here, so each high byte is zero.
    QByteArray utf16("\xFF\xFE");
    for (const QChar c : QString::fromUtf8(good))
        utf16 += char(c.unicode() & 0xFF) + QByteArray(1, char(c.unicode() >> 8));
    QTest::newRow("UTF-16 with a byte order mark") << utf16 << 1 << false << "is UTF-16 text; save it as UTF-8";
    // Without the mark, the zero bytes make the file not text at all.
    QTest::newRow("UTF-16 without one") << utf16.mid(2) << 1 << false << "is not a text file";
    // The one byte above 0x7F is followed by a plain ASCII letter, not by continuation bytes, so
    // the file is not valid UTF-8.
    QTest::newRow("Latin-1") << QByteArray("[Database]\nDriver=QSQLITE\nDatabase=@LAB@\nUser=M\xFCller\n") << 1 << false
                             << "is not UTF-8 text";
    // @FOLDER@ makes badSettings create a folder at the settings path instead of a file.
    QTest::newRow("a folder") << QByteArray("@FOLDER@") << 1 << false << "is a folder, not a file";
    // An empty array makes badSettings write nothing, so --config names a path that does not
    // exist.
    QTest::newRow("no file") << QByteArray() << 1 << false << "no file at";
}

void TestFaults::badSettings()
{
    QFETCH(QByteArray, file);
    QFETCH(int, exitCode);
    QFETCH(bool, settingsOk);
    QFETCH(QString, says);
    // Rows that expect exit code 1 still run without a sound server: a failing mixer row cannot
    // change their outcome.
    if (!PulseServer::missing().isEmpty() && exitCode == 0)
        QSKIP("no sound server: the mixer row fails whatever the settings");
    // Each row gets a folder of its own, removed when the row ends.
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("connection.ini"));
    if (file == "@FOLDER@") {
        QVERIFY(QDir().mkdir(ini));
    } else if (!file.isEmpty()) {
        QFile f(ini);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Placeholders are replaced only here, after the fetch, so the data rows hold neither the
        // lab's path nor the password.
        file.replace("@LAB@", lab->path().toUtf8());
        file.replace("@PASSWORD@", password.toUtf8());
        f.write(file);
        f.close();
        // Read and write for the owner alone; group and others get no access to the file that
        // holds the password.
        QVERIFY(QFile::setPermissions(ini, QFile::ReadOwner | QFile::WriteOwner));
    }

    const Run run = runProgram({QStringLiteral("--check"), QStringLiteral("--config"), ini}, environment());
    const auto [ok, text] = checkRow(run.out, QStringLiteral("settings file"));
    QVERIFY2(!run.crashed, qPrintable(run.err));
    // The whole output is shown on failure, to tell which check row differed.
    QVERIFY2(run.exitCode == exitCode, qPrintable(run.out + run.err));
    QVERIFY2(ok == settingsOk, qPrintable(run.out));
    QVERIFY2(text.contains(says), qPrintable(QStringLiteral("settings file: %1").arg(text)));
    // The file is named whenever something is wrong with it.
    if (!ok)
        QVERIFY2(text.contains(ini), qPrintable(text));
    // Neither stream may show the password, even where the settings row names a key beside it.
    QVERIFY2(!run.out.contains(password) && !run.err.contains(password), qPrintable(run.out + run.err));
}

void TestFaults::damagedHistory_data()
{
    // fault chooses how damagedHistory prepares events.db; only the read-only case holds a history
    // the program can read, so it alone exits 0 and prints the stored switch-on event.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says"); // on standard output (exit 0) or standard error
    QTest::newRow("random bytes") << "garbage" << 1
                                  << "is not a database (it is damaged, or another file took its place)";
    QTest::newRow("a folder") << "folder" << 1 << "is a folder, not a history file";
    QTest::newRow("an empty file") << "empty" << 1 << "is a database, but it holds no event history";
    QTest::newRow("intact, in a folder this user cannot write to") << "read-only" << 0 << "switch-on";
}

void TestFaults::damagedHistory()
{
    QFETCH(QString, fault);
    QFETCH(int, exitCode);
    QFETCH(QString, says);
    // XDG_STATE_HOME is set to this folder, and the expected messages name
    // hvi-lab-monitor/events.db under it.
    QTemporaryDir state;
    QVERIFY(state.isValid());
    const QString folder = state.filePath(QStringLiteral("hvi-lab-monitor"));
    const QString path = folder + QStringLiteral("/events.db");
    QVERIFY(QDir().mkpath(folder));
    QStringList prefix;
    if (fault == QLatin1String("garbage")) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // 8192 copies of one byte: a file of the right name that holds no database.
        f.write(QByteArray(8192, '\x5a'));
    } else if (fault == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(path));
    } else if (fault == QLatin1String("empty")) {
        QFile f(path);
        // Opened for writing and closed at once, leaving a file of zero bytes.
        QVERIFY(f.open(QIODevice::WriteOnly));
    } else {
        {
            // In a block of its own so the history is closed, after waitForIdle has written the
            // event, before any permission changes.
            EventHistory history(path);
            history.append({QDateTime::currentDateTime(), Monitor::Pool, EventKind::SwitchOn, {}, {}, {}, {}});
            QVERIFY(history.waitForIdle());
        }
        // No write-ahead log may be left beside the file, so the event sits in events.db itself
        // when the folder becomes read-only.
        QVERIFY(!QFile::exists(path + QStringLiteral("-wal")));
        // Root may write anywhere: the program then runs as "nobody", who
        // may read the folder and the file but not write to the folder.
        const auto readable = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther | QFile::ExeOwner
                              | QFile::ExeGroup | QFile::ExeOther;
        // Everyone may enter and read the temporary folder, so the user nobody can reach the
        // history; only its owner may write to it.
        QVERIFY(QFile::setPermissions(state.path(), readable | QFile::WriteOwner));
        // The history's own folder loses every write bit, so not even the owner may create files
        // in it.
        QVERIFY(QFile::setPermissions(folder, readable));
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        if (::geteuid() == 0)
            prefix = QStringList{QStringLiteral("runuser"), QStringLiteral("-u"), QStringLiteral("nobody"),
                                 QStringLiteral("--")};
    }
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("XDG_STATE_HOME"), state.path());
    const Run run = runProgram({QStringLiteral("--history"), QStringLiteral("--detail")}, env, prefix);
    if (fault == QLatin1String("read-only"))
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY2(!run.crashed, qPrintable(run.err));
    QVERIFY2(run.exitCode == exitCode, qPrintable(run.out + run.err));
    // A readable history prints its table on standard output; a fault is reported on standard
    // error.
    const QString said = exitCode == 0 ? run.out : run.err;
    QVERIFY2(said.contains(says), qPrintable(run.out + run.err));
    // No raw query error, such as one about a parameter count, may reach what the program says.
    QVERIFY2(!said.contains(QStringLiteral("Parameter count")), qPrintable(said));
    // Every fault's message names the history file's path.
    if (exitCode != 0)
        QVERIFY2(said.contains(path), qPrintable(said));
}

void TestFaults::checkAgainstAServerThatHangs()
{
    // Skipped, with the reason RealServer gives, when no server for the QPSQL driver can be run.
    if (const QString why = RealServer::missing(QStringLiteral("QPSQL")); !why.isEmpty())
        QSKIP(qPrintable(why));
    RealServer server;
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("connection.ini"));
    {
        QFile f(ini);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The second argument matches the 1 s the failed rows report below.
        f.write(server.settingsFile(QStringLiteral("QPSQL"), 1));
    }
    QVERIFY(QFile::setPermissions(ini, QFile::ReadOwner | QFile::WriteOwner));
    // Every call hangs until the server goes on, which it does just as the
    // check ends: the calls given up on return while the program exits.
    QVERIFY(server.freeze());
    QProcess p;
    p.setProcessEnvironment(environment());
    p.start(program, {QStringLiteral("--check"), QStringLiteral("--config"), ini});
    QVERIFY(p.waitForStarted());
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    // Reads output until the summary line starting with "Check " appears, the program exits, or 60
    // s pass; waiting 20 ms at a time keeps the loop checking the program's state.
    while (!out.contains("Check ") && clock.elapsed() < 60000 && p.state() == QProcess::Running) {
        p.waitForReadyRead(20);
        out += p.readAllStandardOutput();
    }
    // The server goes on only after the summary, so every call was given up on while it still
    // hung.
    QVERIFY(server.thaw());
    const bool ended = p.waitForFinished(10000);
    out += p.readAllStandardOutput();
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    // A program still running after 10 s is killed, so the test leaves no process behind.
    if (!ended)
        p.kill();
    QVERIFY2(ended && p.exitStatus() == QProcess::NormalExit, qPrintable(QString::fromUtf8(out) + err));
    // Exit code 1: the check failed, as every database row did.
    QCOMPARE(p.exitCode(), 1);
    // A row for each call, each failed on the time-out; all within a bound:
    // nine calls of one second, each hung call ended at once.
    for (const char *name : {"logon", "max processes", "pending checks", "aggregation N=2"}) {
        const auto [ok, text] = checkRow(QString::fromUtf8(out), QLatin1String(name));
        QVERIFY2(!ok && text.contains(QStringLiteral("did not answer within 1 s")),
                 qPrintable(QLatin1String(name) + QStringLiteral(": ") + text));
    }
    // Measured from just after the start to just after the program ended, which covers every hung
    // call.
    QVERIFY2(clock.elapsed() < 30000, qPrintable(QString::number(clock.elapsed())));
    // No message from Qt's database classes may reach standard error while hung connections are
    // dropped at exit.
    QVERIFY2(!err.contains(QStringLiteral("QSqlDatabase")), qPrintable(err));
}

QTEST_GUILESS_MAIN(TestFaults)
#include "tst_faults.moc"
