// hvi-long-read-bench: a trend read of about a minute beside the running
// monitors. A laboratory from the demo schema with its pool counts, the six
// watched sensors' latest readings and a day of readings of one more sensor;
// that sensor's rows are made slow to read (a view over the table that
// hex-encodes a blob for each of them: a statement made slow, as an Oracle
// without the recommended index, or a busy one, is). The pool and sampling
// monitors run at 1 s (the sensor monitor's own statements would visit the
// slow rows and be as slow themselves); the trend window, as the tray opens it, reads the sensor's day
// through the data module's connection. Reported: how long the read took
// and, per monitor, its ticks during the read, the longest gap between two
// of them and how late the latest was. Exit 1 when a monitor's tick came
// more than one interval late.
//
//   hvi-long-read-bench [--seconds 60]

#include "UnMain.h"
#include "Un_MyDM.h"
#include "fakeaudio.h"
#include "labelededit.h"
#include "laboratory.h"
#include "recordingdialogs.h"
#include "trendwindow.h"
#include "vcltimer.h"

#include <QApplication>
#include <QCheckBox>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QLabel>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QTimeZone>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>

using namespace hvi;

namespace {

constexpr qint64 slowSensor = 65990001;
constexpr int slowRows = 1440;

[[noreturn]] void fail(const QString &why)
{
    std::fprintf(stderr, "hvi-long-read-bench: %s\n", qPrintable(why));
    std::exit(2);
}

class Writer
{
public:
    explicit Writer(const QString &path) : m_name(QUuid::createUuid().toString())
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        if (!db.open())
            fail(db.lastError().text());
    }
    ~Writer() { QSqlDatabase::removeDatabase(m_name); }
    void exec(const QString &sql)
    {
        QSqlQuery q(QSqlDatabase::database(m_name, false));
        if (!q.exec(sql))
            fail(sql + QStringLiteral(": ") + q.lastError().text());
    }
    // In processor time: a loaded machine only makes the rows slower still.
    qint64 timedNs(const QString &sql)
    {
        QSqlQuery q(QSqlDatabase::database(m_name, false));
        const std::clock_t start = std::clock();
        if (!q.exec(sql) || !q.next())
            fail(sql + QStringLiteral(": ") + q.lastError().text());
        return std::max<qint64>(1, qint64(double(std::clock() - start) * 1e9 / CLOCKS_PER_SEC));
    }

private:
    QString m_name;
};

// The laboratory, its slow sensor's day ending at dayEnd (the desk's time).
void buildLab(const QString &path, const QDateTime &dayEnd, double seconds)
{
    Writer w(path);
    for (const QString &statement : demo::splitStatements(demo::schemaText()))
        w.exec(statement);
    w.exec(QStringLiteral("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 180)"
                          " INSERT INTO \"v$process\" (pid, program) SELECT i, 'oracle' FROM k"));
    const QString start = dayEnd.addDays(-1).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    w.exec(QStringLiteral("WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i < %1)"
                          " INSERT INTO B_CTN_TEMPERATUREMOISTURE (D_TIME, N_TEMPERATURE, N_TEMPERATUREELIGIBLE,"
                          " N_TEMPERATURESTDDIF, N_MOISTURE, N_MOISTUREELIGIBLE, N_MOISTURESTDDIF, N_SENSORID)"
                          " SELECT datetime('%2', '+' || i || ' minutes'), 20.0 + (i %% 9) / 10.0, 1, 0,"
                          " 65.0, 1, 0, %3 FROM k")
               .arg(slowRows - 1)
               .arg(start)
               .arg(slowSensor)
               .replace(QLatin1String("%%"), QLatin1String("%")));
    for (qint64 id = 65910101; id <= 65910106; ++id)
        w.exec(QStringLiteral("INSERT INTO B_CTN_TEMPERATUREMOISTURE (D_TIME, N_TEMPERATURE, N_TEMPERATUREELIGIBLE,"
                              " N_TEMPERATURESTDDIF, N_MOISTURE, N_MOISTUREELIGIBLE, N_MOISTURESTDDIF, N_SENSORID)"
                              " VALUES ('%1', 20.5, 1, 0, 65.0, 1, 0, %2)")
                   .arg(start)
                   .arg(id));
    // Each slow row hex-encodes a 64 KiB blob so many times that it costs
    // seconds / slowRows of processor time here, the others nothing. One
    // small blob many times over: the cost per byte of a large one jumps with
    // the caches and the allocator, and a size found from one was far off.
    constexpr int blob = 64 << 10;
    constexpr int samples = 64;
    const auto encodings = [](qint64 times, const QString &vary) {
        return QStringLiteral("(with recursive n(k) as (select 1 union all select k + 1 from n where k < %1)"
                              " select sum(length(hex(zeroblob(%2 + (%3) %% 2)))) from n)")
            .arg(times)
            .arg(blob)
            .arg(vary)
            .replace(QLatin1String("%%"), QLatin1String("%"));
    };
    qint64 best = std::numeric_limits<qint64>::max();
    for (int i = 0; i < 5; ++i)
        best = std::min(best, w.timedNs(QStringLiteral("select ") + encodings(samples, QStringLiteral("k"))) / samples);
    const qint64 times = std::max<qint64>(1, qint64(seconds * 1e9 / slowRows / double(std::max<qint64>(best, 1))));
    w.exec(QStringLiteral("alter table B_CTN_TEMPERATUREMOISTURE rename to B_CTN_READINGS_KEPT"));
    w.exec(QStringLiteral("create view B_CTN_TEMPERATUREMOISTURE as select * from B_CTN_READINGS_KEPT where N_SENSORID <> %1 or ")
               .arg(slowSensor)
           + encodings(times, QStringLiteral("k + N_ID")) + QStringLiteral(" > 0"));
}

struct Ticks
{
    QString name;
    VclTimer *timer;
    QList<qint64> at;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A trend read of about a minute beside the running monitors."));
    parser.addHelpOption();
    const QCommandLineOption secondsOption(QStringLiteral("seconds"), QStringLiteral("How long the read is to take."),
                                           QStringLiteral("S"), QStringLiteral("60"));
    parser.addOption(secondsOption);
    parser.process(app);
    bool ok = false;
    const double seconds = parser.value(secondsOption).toDouble(&ok);
    if (!ok || seconds <= 0)
        fail(QStringLiteral("--seconds takes a positive number"));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lab.db"));
    const QDateTime dayEnd = QDateTime::currentDateTime();
    buildLab(path, dayEnd, seconds);

    // The stand-ins install themselves while they live: no sound, no
    // mixer, no box.
    RecordingSoundPlayer player;
    FakeMixer noMixer;
    noMixer.failAt = FakeMixer::Step::Count;
    RecordingDialogs boxes;

    TfrmMain window;
    frmMain = &window;
    window.FormCreate();
    Tmydm dm;
    mydm = &dm;
    dm.SQLDS1->setConnection(dm.SQLConn);
    dm.SQLQueryA->setConnection(dm.SQLConn);
    ConnectionSettings settings;
    settings.driver = QStringLiteral("QSQLITE");
    settings.database = path;
    settings.queryTimeout = int(seconds) * 2 + 10;
    dm.SQLConn->configure(settings);
    window.show();

    for (LabeledEdit *interval : {window.ledtLJCSX, window.ledtCJSX})
        interval->setText(QStringLiteral("1"));
    window.ledtLJCSXChange();
    window.ledtCJSXChange();
    window.CheckBox2->click();
    window.cbAutoLot->click();

    QElapsedTimer clock;
    QList<Ticks> ticks{{QStringLiteral("pool"), window.TimerLJC, {}},
                       {QStringLiteral("sampling"), window.TimerCJ, {}}};
    for (Ticks &t : ticks)
        QObject::connect(t.timer, &VclTimer::timeout, &app, [&t, &clock] { t.at.append(clock.elapsed()); });
    // The monitors settle first.
    QTest::qWait(2500);

    TrendWindow trends(dm.SQLConn);
    trends.setNow(dayEnd.toMSecsSinceEpoch());
    trends.show();
    QSignalSpy loaded(&trends, &TrendWindow::loaded);
    for (Ticks &t : ticks)
        t.at.clear();
    clock.start();
    trends.setSource(slowSensor, 86400);
    if (loaded.isEmpty() && !loaded.wait(int(seconds * 3000) + 30000))
        fail(QStringLiteral("the read did not end"));
    const qint64 readMs = clock.elapsed();

    QTextStream out(stdout);
    out << "hvi-long-read-bench: " << slowRows << " readings read in " << readMs << " ms beside the pool and sampling monitors at 1 s"
        << Qt::endl
        << "  trend window: " << trends.lblTrendStatus->text() << Qt::endl;
    bool late = false;
    for (const Ticks &t : std::as_const(ticks)) {
        qint64 last = 0;
        qint64 longest = 0;
        for (const qint64 at : t.at) {
            if (at > readMs)
                break;
            longest = std::max(longest, at - last);
            last = at;
        }
        longest = std::max(longest, readMs - last);
        const qsizetype during = std::count_if(t.at.cbegin(), t.at.cend(), [readMs](qint64 at) { return at <= readMs; });
        // One interval late at most: no gap over two intervals.
        const bool onTime = longest <= 2000;
        late = late || !onTime;
        out << "  " << t.name << ": " << during << " ticks during the read, longest gap " << longest << " ms"
            << (onTime ? "" : "  LATE") << Qt::endl;
    }
    out << "  pool shown: " << window.leCurPro->text() << " processes" << Qt::endl;
    mydm = nullptr;
    frmMain = nullptr;
    return late ? 1 : 0;
}
