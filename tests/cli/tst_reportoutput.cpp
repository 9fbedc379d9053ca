// The conditioning record's output and range as the real program writes them
// on a real SQLite laboratory file: --output to a file, a FIFO, a device or
// a folder; a --since past ten years; a sensor the table does not have; a
// faulty value and a row whose time cannot be read.

#include "labdatabase.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace hvi::test;

namespace {

struct Run
{
    int exitCode = -1;
    QByteArray out;
    QString err;
};

// A runtime folder for the drawing side of the PDF where the session has
// none, so that Qt has nothing to warn about on the standard error.
QString runtimeDir;

// environment: NAME=VALUE beside the test's own.
Run runProgram(const QStringList &arguments, const QStringList &environment = {})
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &pair : environment)
        env.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
#ifdef Q_OS_WIN
    // The build's path is a Linux one; Wine shows the Linux side as Z:.
    const QString program = QStringLiteral("Z:") + QStringLiteral(HVI_MONITOR_EXECUTABLE);
#else
    const QString program = QStringLiteral(HVI_MONITOR_EXECUTABLE);
    // As from a terminal without a display: the PDF finds its own platform.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(name));
    if (!env.contains(QStringLiteral("XDG_RUNTIME_DIR")) && !runtimeDir.isEmpty())
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
#endif
    p.setProcessEnvironment(env);
    p.start(program, arguments);
    Run run;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return run;
    }
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = p.readAllStandardOutput();
    run.err = QString::fromLocal8Bit(p.readAllStandardError());
    return run;
}

QString stamp(const QDateTime &t)
{
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// What lies at a path: "file", "fifo", "character device", "folder" or
// "none".
QString kindAt(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("none");
    if (S_ISFIFO(st.st_mode))
        return QStringLiteral("fifo");
    if (S_ISCHR(st.st_mode))
        return QStringLiteral("character device");
#endif
    const QFileInfo info(path);
    return info.isDir() ? QStringLiteral("folder") : info.isFile() ? QStringLiteral("file") : QStringLiteral("none");
}

} // namespace

class TestReportOutput : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void outputs_data();
    void outputs();
    void sinceBounds_data();
    void sinceBounds();
    void unknownSensor_data();
    void unknownSensor();
    void faultyRowsAreShownAndCounted();

private:
    QString settings(const LabDatabase &lab);
    QStringList reportOf(const QByteArray &csv) const;

    QTemporaryDir m_dir;
    LabDatabase m_lab;
    QString m_ini;
};

void TestReportOutput::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(m_lab.ok());
    // Sensor 65910101 over the last two days: ordinary readings, one whose
    // temperature is 1e308 (a faulty row), one whose time is no time.
    const QDateTime now = QDateTime::currentDateTime();
    QList<Reading> readings;
    for (int hours : {40, 30, 20, 2}) {
        Reading r;
        r.sensor = 65910101;
        r.time = stamp(now.addSecs(-3600 * hours));
        r.temperature = 20.0 + hours / 10.0;
        readings.append(r);
    }
    Reading huge;
    huge.sensor = 65910101;
    huge.time = stamp(now.addSecs(-3600));
    huge.temperature = 1e308;
    readings.append(huge);
    Reading noTime;
    noTime.sensor = 65910101;
    // Sorts within yesterday as text, so the range's statement returns it.
    noTime.time = now.addDays(-1).toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" noon");
    readings.append(noTime);
    m_lab.add(readings);
    m_ini = settings(m_lab);
    runtimeDir = m_dir.filePath(QStringLiteral("runtime"));
    QVERIFY(QDir().mkdir(runtimeDir));
    QVERIFY(QFile::setPermissions(runtimeDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

QString TestReportOutput::settings(const LabDatabase &lab)
{
    const QString path = m_dir.filePath(QFileInfo(lab.path()).baseName() + QStringLiteral(".ini"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(QStringLiteral("[Database]\nDriver=QSQLITE\nDatabase=%1\n").arg(lab.path()).toUtf8());
    f.close();
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

QStringList TestReportOutput::reportOf(const QByteArray &csv) const
{
    return QString::fromUtf8(csv).remove(QChar(0xFEFF)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

void TestReportOutput::outputs_data()
{
    QTest::addColumn<QString>("target"); // what is at the path before
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("stderrHas");
    QTest::addColumn<QString>("kindAfter");

    QTest::newRow("new file") << "none" << "csv" << 0 << "" << "file";
    QTest::newRow("file replaced") << "file" << "csv" << 0 << "" << "file";
    QTest::newRow("new PDF") << "none" << "pdf" << 0 << "" << "file";
    QTest::newRow("folder") << "folder" << "csv" << 2 << "is a folder" << "folder";
    QTest::newRow("folder, PDF") << "folder" << "pdf" << 2 << "is a folder" << "folder";
#ifdef Q_OS_UNIX
    QTest::newRow("FIFO") << "fifo" << "csv" << 0 << "" << "fifo";
    QTest::newRow("FIFO, PDF") << "fifo" << "pdf" << 0 << "" << "fifo";
    QTest::newRow("/dev/null") << "/dev/null" << "csv" << 0 << "" << "character device";
    QTest::newRow("/dev/null, PDF") << "/dev/null" << "pdf" << 0 << "" << "character device";
    QTest::newRow("/dev/full") << "/dev/full" << "csv" << 1 << "/dev/full cannot be written: " << "character device";
    QTest::newRow("/dev/full, PDF") << "/dev/full" << "pdf" << 1 << "/dev/full cannot be written: "
                                    << "character device";
#endif
}

void TestReportOutput::outputs()
{
    QFETCH(QString, target);
    QFETCH(QString, format);
    QFETCH(int, exitCode);
    QFETCH(QString, stderrHas);
    QFETCH(QString, kindAfter);

    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("record.") + format);
    if (target.startsWith(QLatin1Char('/'))) {
        path = target;
    } else if (target == QLatin1String("file")) {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("yesterday's record\n");
    } else if (target == QLatin1String("folder")) {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("record.") + format));
    }
    QByteArray fromFifo;
    std::thread reader;
#ifdef Q_OS_UNIX
    if (target == QLatin1String("fifo")) {
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        reader = std::thread([path, &fromFifo] {
            QFile fifo(path);
            if (fifo.open(QIODevice::ReadOnly))
                fromFifo = fifo.readAll();
        });
    }
#endif
    const Run run = runProgram({QStringLiteral("--config"), m_ini, QStringLiteral("--report"),
                                QStringLiteral("--sensor"), QStringLiteral("65910101"), QStringLiteral("--since"),
                                QStringLiteral("2d"), QStringLiteral("--format"), format, QStringLiteral("--output"),
                                path});
#ifdef Q_OS_UNIX
    if (reader.joinable()) {
        // A reader still waiting for a writer is let go.
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
        reader.join();
    }
#endif
    QVERIFY2(run.exitCode == exitCode, qPrintable(QString::number(run.exitCode) + QLatin1Char(' ') + run.err));
    QVERIFY2(stderrHas.isEmpty() ? run.err.isEmpty() : run.err.contains(stderrHas), qPrintable(run.err));
    QVERIFY(run.out.isEmpty());
    QCOMPARE(kindAt(path), kindAfter);

    const QByteArray head = format == QLatin1String("pdf") ? QByteArray("%PDF-") : QByteArray("\xEF\xBB\xBF" "sensor,");
    if (kindAfter == QLatin1String("file")) {
        QFile written(path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QVERIFY(written.readAll().startsWith(head));
        // Nothing left beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot).size(), 1);
    } else if (kindAfter == QLatin1String("fifo")) {
        QVERIFY2(fromFifo.startsWith(head), fromFifo.left(40).constData());
        if (format == QLatin1String("pdf"))
            QVERIFY(fromFifo.trimmed().endsWith("%%EOF"));
    } else if (kindAfter == QLatin1String("folder")) {
        QVERIFY(QDir(path).isEmpty());
    }
}

void TestReportOutput::sinceBounds_data()
{
    QTest::addColumn<QString>("firstReading"); // "recent": two days ago; else a fixed time
    QTest::addColumn<QString>("since");
    QTest::addColumn<QString>("stderrHas");
    QTest::addColumn<int>("minDays");
    QTest::addColumn<int>("maxDays");

    // A period that reaches back before the table starts, but within ten
    // years: the days are listed, empty, as asked.
    QTest::newRow("30 days") << "recent" << "30d" << "" << 30 << 31;
    QTest::newRow("ten years to the day") << "recent" << "3650d" << "" << 3650 << 3651;
    // Past ten years: all there is, from the first reading.
    QTest::newRow("999999 weeks") << "recent" << "999999w" << "the record starts at the first reading" << 2 << 3;
    QTest::newRow("100000 days") << "recent" << "100000d" << "the record starts at the first reading" << 2 << 3;
    // A table older than ten years: ten years back, no more.
    QTest::newRow("old table") << "2015-03-07 14:05:09" << "999999w" << "the record starts ten years back" << 3653
                               << 3654;
}

void TestReportOutput::sinceBounds()
{
    QFETCH(QString, firstReading);
    QFETCH(QString, since);
    QFETCH(QString, stderrHas);
    QFETCH(int, minDays);
    QFETCH(int, maxDays);

    LabDatabase lab(m_dir.filePath(QStringLiteral("since-%1.db").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'))));
    QVERIFY(lab.ok());
    Reading first;
    first.sensor = 65910101;
    first.time = firstReading == QLatin1String("recent") ? stamp(QDateTime::currentDateTime().addSecs(-36 * 3600))
                                                         : firstReading;
    Reading last;
    last.sensor = 65910101;
    last.time = stamp(QDateTime::currentDateTime().addSecs(-600));
    lab.add({first, last});
    const QString ini = settings(lab);

    const Run run = runProgram({QStringLiteral("--config"), ini, QStringLiteral("--report"),
                                QStringLiteral("--sensor"), QStringLiteral("65910101"), QStringLiteral("--since"),
                                since});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QVERIFY2(stderrHas.isEmpty() ? run.err.isEmpty() : run.err.contains(stderrHas), qPrintable(run.err));
    if (!stderrHas.isEmpty())
        QVERIFY2(run.err.contains(QStringLiteral("--since %1 reaches back more than ten years").arg(since)),
                 qPrintable(run.err));
    // A row per day and quantity, and the heading.
    const qsizetype days = (reportOf(run.out).size() - 1) / 2;
    QVERIFY2(days >= minDays && days <= maxDays, qPrintable(QString::number(days)));

    // The history takes the same bound, and says so.
    if (since == QLatin1String("999999w")) {
        const QTemporaryDir state;
        const Run h = runProgram({QStringLiteral("--config"), ini, QStringLiteral("--history"),
                                  QStringLiteral("--since"), since},
                                 {QStringLiteral("XDG_STATE_HOME=") + state.path(),
                                  QStringLiteral("APPDATA=") + state.path(),
                                  QStringLiteral("LOCALAPPDATA=") + state.path()});
        QVERIFY2(h.exitCode == 0, qPrintable(h.err));
        const QString tenYearsBack = QDateTime::currentDateTime().addYears(-10).toString(QStringLiteral("yyyy-MM-dd"));
        QVERIFY2(h.err.contains(QStringLiteral("--since 999999w reaches back more than ten years: events since %1")
                                    .arg(tenYearsBack)),
                 qPrintable(h.err));
    }
}

void TestReportOutput::unknownSensor_data()
{
    QTest::addColumn<QString>("format");
    QTest::newRow("csv") << "csv";
    QTest::newRow("pdf") << "pdf";
}

void TestReportOutput::unknownSensor()
{
    QFETCH(QString, format);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("record.") + format);
    const Run run = runProgram({QStringLiteral("--config"), m_ini, QStringLiteral("--report"),
                                QStringLiteral("--sensor"), QStringLiteral("65910199"), QStringLiteral("--format"),
                                format, QStringLiteral("--output"), path});
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains(QStringLiteral("--sensor 65910199: the readings table has no sensor of that number")),
             qPrintable(run.err));
    QVERIFY(!QFile::exists(path));
}

void TestReportOutput::faultyRowsAreShownAndCounted()
{
    const Run run = runProgram({QStringLiteral("--config"), m_ini, QStringLiteral("--report"),
                                QStringLiteral("--sensor"), QStringLiteral("65910101"), QStringLiteral("--since"),
                                QStringLiteral("2d")});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    const QStringList lines = reportOf(run.out);
    // The value no sensor reports: short and exact, in every cell it reaches.
    const QStringList huge = lines.filter(QStringLiteral("1.00e+308"));
    QCOMPARE(huge.size(), 1);
    const QStringList cells = huge.first().split(QLatin1Char(','));
    QVERIFY2(cells.at(2) == QLatin1String("temperature") && cells.at(7) == QLatin1String("1.00e+308"),
             qPrintable(huge.first()));
    QVERIFY2(cells.at(8).contains(QLatin1String("e+30")), qPrintable(huge.first()));
    for (const QString &line : lines) {
        for (const QString &cell : line.split(QLatin1Char(',')))
            QVERIFY2(cell.size() < 24, qPrintable(line));
    }
    // Ordinary values keep the unit's two places.
    QVERIFY2(!lines.filter(QRegularExpression(QStringLiteral(",temperature,day,\\d+,0,\\d+\\.\\d\\d,\\d+\\.\\d\\d,\\d+\\.\\d\\d,")))
                  .isEmpty(),
             qPrintable(lines.join(QLatin1Char('\n'))));
    // The row whose time is no time: counted, in no day.
    QCOMPARE(lines.filter(QStringLiteral("65910101,,,unreadable time,1,")).size(), 1);

#ifdef Q_OS_LINUX
    // The PDF says the same, where its text can be read back.
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty())
        return;
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("record.pdf"));
    const Run written = runProgram({QStringLiteral("--config"), m_ini, QStringLiteral("--report"),
                                    QStringLiteral("--sensor"), QStringLiteral("65910101"), QStringLiteral("--since"),
                                    QStringLiteral("2d"), QStringLiteral("--format"), QStringLiteral("pdf"),
                                    QStringLiteral("--output"), pdf});
    QVERIFY2(written.exitCode == 0, qPrintable(written.err));
    QProcess toText;
    toText.start(pdftotext, {pdf, QStringLiteral("-")});
    QVERIFY(toText.waitForFinished(60000));
    const QString text = QString::fromUtf8(toText.readAllStandardOutput());
    QVERIFY2(text.contains(QStringLiteral("Rows whose time cannot be read (in no day): 1")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("1.00e+308")), qPrintable(text));
#endif
}

QTEST_GUILESS_MAIN(TestReportOutput)
#include "tst_reportoutput.moc"
