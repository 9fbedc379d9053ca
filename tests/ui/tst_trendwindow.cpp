// The trend window on a real SQLite laboratory: a sensor's day with an
// excursion, drawn red over its tolerance band; hovering; a range that ends
// before it starts; a laboratory that cannot be read. On the offscreen
// platform, at an English desk and at a Chinese one.
//
// The pool's counts over a week, from the samples kept in a real history
// file. The report button's record of the day shown: CSV, and a PDF opened as
// pages (converted to images by pdftoppm).
//
// A long read beside the running monitors: the pool monitor's ticks keep
// coming at their interval while a slow laboratory is read.
//
// With HVI_SCREENSHOT_DIR set, the window is saved there as trend-window.png
// (Chinese) and trend-window-en.png (the README's pictures).

#include "UnMain.h"
#include "deskrig.h"
#include "eventhistory.h"
#include "labelededit.h"
#include "hostprogram.h"
#include "labdatabase.h"
#include "sqlobjects.h"
#include "translations.h"
#include "trendplot.h"
#include "trendwindow.h"
#include "vcltimer.h"

#include <QComboBox>
#include <QApplication>
#include <QDateTimeEdit>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace hvi;
using namespace hvi::test;

namespace {

// Drives TrendWindow against a LabDatabase that init seeds with one sensor's day, and against
// EventHistory files written by writePoolWeek. It then checks the plots, status label, hover text,
// reports and screenshots the window produces. Every sensor test goes through openOn, which fixes
// the zone and clock to the Shanghai day ending at dayEnd before calling setSource and waiting for
// the loaded signal. The pool tests instead point the window at a history file through
// setHistoryPath and use the real current time. The last test opens the window on a DeskRig's
// connection while the rig's pool timer runs, and times the ticks around a slowed read.
const QTimeZone shanghai("Asia/Shanghai");
// The day plotted ends at 2015-03-08 00:00 in Shanghai.
const QDateTime dayEnd(QDate(2015, 3, 8), QTime(0, 0), shanghai);

// A reading every 5 minutes over the day; 13:00 to 13:40 the temperature
// climbs past its band (20 ± 2) and back, as a door left open does.
QList<Reading> dayWithExcursion(qint64 sensor)
{
    QList<Reading> out;
    const QDateTime start = dayEnd.addDays(-1);
    // 288 readings (24 × 12), 300 s apart, from a day before dayEnd; start carries the Shanghai
    // zone, so t.time() is Shanghai time, while the stored text has no zone.
    for (int i = 0; i < 24 * 12; ++i) {
        const QDateTime t = start.addSecs(300LL * i);
        Reading r;
        r.sensor = sensor;
        r.time = t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        const double wave = std::sin(i / 20.0);
        // Outside the excursion the wave keeps within 20 ± 0.8, well inside the band.
        r.temperature = 20.0 + 0.8 * wave;
        r.moisture = 65.0 + 1.5 * std::cos(i / 30.0);
        // Both ends are inclusive, so 13:00, 13:05 … 13:40 makes nine readings, the nine outCount
        // that plotsADayWithItsExcursion sums.
        if (t.time() >= QTime(13, 0) && t.time() <= QTime(13, 40)) {
            // over is 0.6 at 13:00, peaks at 0.6 + 0.5 = 1.1 at 13:20 where the sine reaches π/2,
            // and falls back to about 0.6 at 13:40; the worst reading is therefore 23.1, the 23.10
            // the CSV report carries.
            const double over = 0.6 + 0.5 * std::sin((t.time().minute()) / 40.0 * 3.14159);
            r.temperature = 22.0 + over;
            // These readings are marked not eligible, with their excess over the band as the
            // deviation.
            r.temperatureEligible = 0;
            r.temperatureDeviation = over;
        }
        out.append(r);
    }
    return out;
}

// The pool's counts of a week before now; busy: a day's rise and fall of
// the load every few hours, as for the README's picture.
bool writePoolWeek(const QString &path, qint64 now, bool busy)
{
    // Milliseconds in a day; every time in this function is epoch milliseconds.
    constexpr qint64 day = 86400 * 1000;
    EventHistory history(path);
    if (!busy) {
        // The 150 from eight days back lies before the week and is the value in force when it
        // starts. Processes then change to 180, 230 and 190, and sessions has a single count of
        // 200, which gives the 5 samples the pool status reports. The pending count of 20, a
        // minute ago, is what pendingSource finds.
        for (const CountSample &s : {CountSample{now - 8 * day, CountQuantity::Processes, 150},
                                     CountSample{now - 6 * day, CountQuantity::Processes, 180},
                                     CountSample{now - 6 * day, CountQuantity::Sessions, 200},
                                     CountSample{now - 3 * day, CountQuantity::Processes, 230},
                                     CountSample{now - 3600 * 1000, CountQuantity::Processes, 190},
                                     CountSample{now - 60 * 1000, CountQuantity::PendingChecks, 20}})
            history.appendCount(s);
    } else {
        // One pair of samples every 20 minutes over seven days: 504 steps, 1008 samples.
        for (qint64 t = now - 7 * day; t < now; t += 20 * 60 * 1000) {
            // Hour of the day taken from epoch milliseconds, so it is counted in UTC, not in a
            // local zone.
            const double hour = double((t / 3600000) % 24);
            // The load is above zero only between hours 7 and 19 and peaks at 1 at hour 13; the
            // night hours clamp to 0.
            const double load = std::max(0.0, std::sin((hour - 7) / 12.0 * 3.14159));
            // Processes run from 150 up to 150 + 70 + 6 = 226; the 20-minute step number mod 7
            // adds a small jitter.
            const qint64 processes = 150 + qint64(70 * load) + (t / 1200000) % 7;
            history.appendCount({t, CountQuantity::Processes, processes});
            // Sessions stay 25 to 29 above the processes of the same moment.
            history.appendCount({t, CountQuantity::Sessions, processes + 25 + (t / 1200000) % 5});
        }
    }
    // The result is whether waitForIdle succeeds; callers check it before the window reads the
    // file.
    return history.waitForIdle();
}

// Counts strongly red pixels (red above 180, green and blue below 90), the measure these tests use
// for a painted excursion.
int redPixels(const QImage &image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 180 && c.green() < 90 && c.blue() < 90)
                ++n;
        }
    }
    return n;
}

} // namespace

// Qt Test runs init before and cleanup after each private slot, so every test starts with a fresh
// laboratory and connection.
class TestTrendWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void plotsADayWithItsExcursion();
    void hoverNamesTimeAndValue();
    void aRangeThatEndsBeforeItStarts();
    void anUnreadableLaboratoryShowsInTheStatus();
    void poolCountsOfAWeek();
    void reportOfTheDayShown_data();
    void reportOfTheDayShown();
    void screenshot_data();
    void screenshot();
    void poolScreenshot_data();
    void poolScreenshot();
    void poolTicksGoOnDuringALongRead();

private:
    // Opens the window on sensor 65910101 over the one day ending at dayEnd, and returns once
    // loaded has fired.
    void openOn(TrendWindow &window);

    // Both are rebuilt per test; the connection takes its settings from m_lab.
    std::unique_ptr<LabDatabase> m_lab;
    std::unique_ptr<TSQLConnection> m_connection;
};

void TestTrendWindow::init()
{
    // Every day boundary in these tests is in Shanghai time, so a missing zone fails here first.
    QVERIFY(shanghai.isValid());
    m_lab = std::make_unique<LabDatabase>();
    QVERIFY(m_lab->ok());
    // Each test starts with the 288 readings of sensor 65910101.
    m_lab->add(dayWithExcursion(65910101));
    m_connection = std::make_unique<TSQLConnection>();
    m_connection->configure(m_lab->settings());
}

void TestTrendWindow::cleanup()
{
    // The connection is shut down (5000 passed to shutDown) and released before the laboratory it
    // reads is destroyed.
    m_connection->shutDown(5000);
    m_connection.reset();
    m_lab.reset();
}

void TestTrendWindow::openOn(TrendWindow &window)
{
    // Zone and clock are set before setSource, so that the day read is the Shanghai day ending at
    // dayEnd rather than a day before the real now.
    window.setTimeZone(shanghai);
    window.setNow(dayEnd.toMSecsSinceEpoch());
    window.resize(900, 560);
    window.show();
    // Later grabs and mouse moves need a shown, exposed window.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The spy exists before setSource; the count check accepts a load that already finished inside
    // setSource, which wait alone would miss.
    QSignalSpy loaded(&window, &TrendWindow::loaded);
    // 86400 is the span in seconds: one day.
    window.setSource(65910101, 86400);
    QVERIFY(loaded.count() == 1 || loaded.wait(10000));
}

void TestTrendWindow::plotsADayWithItsExcursion()
{
    TrendWindow window(m_connection.get());
    openOn(window);
    // The status names the 288 readings read.
    QVERIFY2(window.lblTrendStatus->text().contains(QStringLiteral("288")), qPrintable(window.lblTrendStatus->text()));
    const QList<PlotLine> &lines = window.plotTemperature->lines();
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.first().data.samples(), qint64(288));
    // The data is binned into exactly as many columns as the plot asks for.
    QCOMPARE(lines.first().data.columns().size(), window.plotTemperature->columnsWanted());
    int out = 0;
    for (const TrendColumn &c : lines.first().data.columns())
        out += c.outCount;
    // Nine readings out of tolerance: 13:00 to 13:40 inclusive.
    QCOMPARE(out, 9);
    // The excursion is painted red; the humidity, always within, is not.
    QVERIFY(redPixels(window.plotTemperature->grab().toImage()) > 20);
    QCOMPARE(redPixels(window.plotMoisture->grab().toImage()), 0);
}

void TestTrendWindow::hoverNamesTimeAndValue()
{
    TrendWindow window(m_connection.get());
    openOn(window);
    const TrendScale s = window.plotTemperature->scale();
    // The x of 13:20, in the middle of the excursion, plus half a pixel.
    const double x = s.xOf(QDateTime(QDate(2015, 3, 7), QTime(13, 20), shanghai).toMSecsSinceEpoch()) + 0.5;
    const QString text = window.plotTemperature->hoverText(x);
    // Only the hour is pinned, because the reading nearest x can be a neighbour of 13:20.
    QVERIFY2(text.contains(QStringLiteral("2015-03-07 13:")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("°C")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("out of tolerance")), qPrintable(text));
    // Left of the plot area there is no hover text.
    QVERIFY(window.plotTemperature->hoverText(s.plotRect().left() - 5).isEmpty());
    QTest::mouseMove(window.plotTemperature, QPoint(int(x), int(s.plotRect().center().y())));
    // The status follows the mouse through events, hence QTRY; it must end up with the same text
    // hoverText gives.
    QTRY_COMPARE(window.lblTrendStatus->text(), text);
}

void TestTrendWindow::aRangeThatEndsBeforeItStarts()
{
    TrendWindow window(m_connection.get());
    openOn(window);
    // A fresh spy, so only the reload below is counted.
    QSignalSpy loaded(&window, &TrendWindow::loaded);
    window.dteTrendFrom->setDateTime(QDateTime(QDate(2015, 3, 7), QTime(12, 0)));
    window.dteTrendTo->setDateTime(QDateTime(QDate(2015, 3, 7), QTime(11, 0)));
    // With a span of 0, the expected status shows that the From and To fields set above (12:00 to
    // 11:00) decide the range.
    window.setSource(65910101, 0);
    QVERIFY(loaded.count() == 1 || loaded.wait(10000));
    QCOMPARE(window.lblTrendStatus->text(), QStringLiteral("The range ends before it starts."));
}

void TestTrendWindow::anUnreadableLaboratoryShowsInTheStatus()
{
    // Dropping the readings table makes the read fail inside the real SQLite file.
    m_lab->exec(QStringLiteral("drop table B_CTN_TEMPERATUREMOISTURE"));
    TrendWindow window(m_connection.get());
    openOn(window);
    QVERIFY2(window.lblTrendStatus->text().startsWith(QStringLiteral("The readings cannot be read: ")),
             qPrintable(window.lblTrendStatus->text()));
    // The failure is reported in the status only: no message box is left visible.
    for (QWidget *w : QApplication::topLevelWidgets())
        QVERIFY(!w->inherits("QMessageBox") || !w->isVisible());
}

void TestTrendWindow::poolCountsOfAWeek()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("events.db"));
    // Real time, so the samples written fall in the week before the window's now.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QVERIFY(writePoolWeek(path, now, false));
    TrendWindow window(m_connection.get());
    window.setHistoryPath(path);
    window.setNow(now);
    window.resize(900, 560);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy loaded(&window, &TrendWindow::loaded);
    // A span of seven days, in seconds.
    window.setSource(TrendWindow::poolSource, 7 * 86400);
    QVERIFY(loaded.count() == 1 || loaded.wait(10000));
    // The value in force a week ago (150), then each change.
    QCOMPARE(window.lblTrendStatus->text(), QStringLiteral("Samples kept in the history: 5"));
    // Counts use one plot only; the moisture plot is hidden.
    QVERIFY(!window.plotMoisture->isVisible());
    const QList<PlotLine> &lines = window.plotTemperature->lines();
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0].name, QStringLiteral("processes"));
    QCOMPARE(lines[1].name, QStringLiteral("sessions"));
    double highest = 0;
    for (const TrendColumn &c : lines[0].data.columns()) {
        if (!c.empty())
            highest = std::max(highest, c.max);
    }
    // 230, three days back, is the week's highest, and the 150 in force at the week's start opens
    // the first column.
    QCOMPARE(highest, 230.0);
    QCOMPARE(lines[0].data.columns().first().first, 150.0);
    // The single sessions sample of 200.
    QCOMPARE(lines[1].data.samples(), qint64(1));
    // Counts have no tolerance band, so nothing is drawn red.
    QCOMPARE(redPixels(window.plotTemperature->grab().toImage()), 0);

    // Cleared, so the count check below sees only the next load.
    loaded.clear();
    window.setSource(TrendWindow::pendingSource, 86400);
    QVERIFY(loaded.count() == 1 || loaded.wait(10000));
    QCOMPARE(window.plotTemperature->lines().size(), 1);
    // The one pending count, 20, a minute before now.
    QCOMPARE(window.plotTemperature->lines().first().data.samples(), qint64(1));
    // Back to a sensor: both plots again; no record of a count.
    loaded.clear();
    // The sensor's day lies in 2015, so clock and zone return to openOn's values before the source
    // changes.
    window.setNow(dayEnd.toMSecsSinceEpoch());
    window.setTimeZone(shanghai);
    window.setSource(65910101, 86400);
    QVERIFY(loaded.count() == 1 || loaded.wait(10000));
    QVERIFY(window.plotMoisture->isVisible());
    QCOMPARE(window.plotTemperature->lines().first().data.samples(), qint64(288));
}

void TestTrendWindow::reportOfTheDayShown_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("CSV") << "record.csv";
    QTest::newRow("PDF") << "record.pdf";
}

void TestTrendWindow::reportOfTheDayShown()
{
    QFETCH(QString, file);
    TrendWindow window(m_connection.get());
    openOn(window);
    QCOMPARE(window.btnTrendReport->objectName(), QStringLiteral("btnTrendReport"));
    HostFolder folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(file);
    // An empty string from writeReport means success; the status then names the path.
    QCOMPARE(window.writeReport(path), QString());
    QCOMPARE(window.lblTrendStatus->text(), QStringLiteral("Report written: %1").arg(path));
    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    if (file.endsWith(QLatin1String(".csv"))) {
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        // The day's one stretch: 13:00 to 13:40, 1.1 over at its worst.
        QVERIFY2(bytes.contains("65910101,2015-03-07,temperature,out of tolerance,9,,,,,,2015-03-07 13:00:00,"
                                "2015-03-07 13:40:00,23.10\r\n"),
                 bytes.constData());
        // The humidity's row for the day: 288 readings, then 0.
        QVERIFY2(bytes.contains("65910101,2015-03-07,humidity,day,288,0,"), bytes.constData());
        return;
    }
    QVERIFY(bytes.startsWith("%PDF-"));
    const QString pdftoppm = QStringLiteral("/usr/bin/pdftoppm");
    QVERIFY2(HostFolder::exists(pdftoppm), "pdftoppm is missing: scripts/install-deps.sh installs poppler-utils");
    QString error;
    // pdftoppm at 60 dpi writes one PNG per page, named from the prefix page as page-1.png and
    // onward; the paths it is given come from folder.hostPath.
    QVERIFY2(folder.run(pdftoppm,
                        {QStringLiteral("-r"), QStringLiteral("60"), QStringLiteral("-png"), folder.hostPath(file),
                         folder.hostPath(QStringLiteral("page"))},
                        &error),
             qPrintable(error));
    // One sensor: one page, with the excursion in red.
    const QStringList pages = QDir(folder.filePath(QString())).entryList({QStringLiteral("page*.png")});
    // Exactly one page for the one sensor.
    QCOMPARE(pages, QStringList{QStringLiteral("page-1.png")});
    const QImage page(folder.filePath(pages.first()));
    QVERIFY(!page.isNull());
    // A portrait page, over 400 pixels wide at 60 dpi.
    QVERIFY(page.width() > 400 && page.height() > page.width());
    // The excursion's red survives into the printed plot.
    QVERIFY2(redPixels(page) > 5, qPrintable(QString::number(redPixels(page))));
}

void TestTrendWindow::screenshot_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("file");
    QTest::newRow("Chinese") << QLocale(QLocale::Chinese, QLocale::China) << "trend-window.png";
    QTest::newRow("English") << QLocale::c() << "trend-window-en.png";
}

void TestTrendWindow::screenshot()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, file);
    // Translations are installed before the window is built, so its texts are in that locale.
    installTranslations(locale);
    {
        // The window lives in its own scope, so it is destroyed before the translations go back to
        // the C locale.
        TrendWindow window(m_connection.get());
        openOn(window);
        const QPixmap shot = window.grab();
        const QString target = qEnvironmentVariable("HVI_SCREENSHOT_DIR");
        // Without HVI_SCREENSHOT_DIR the grab still runs, but nothing is saved.
        if (!target.isEmpty())
            QVERIFY(shot.save(target + QLatin1Char('/') + file));
    }
    // Back to the C locale for the tests that follow, which compare English strings.
    installTranslations(QLocale::c());
}

void TestTrendWindow::poolScreenshot_data()
{
    // The same two locales; the saved names get a pool- prefix.
    screenshot_data();
}

void TestTrendWindow::poolScreenshot()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, file);
    installTranslations(locale);
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("events.db"));
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // busy: a daily rise and fall of the load, 1008 samples.
        QVERIFY(writePoolWeek(path, now, true));
        TrendWindow window(m_connection.get());
        window.setHistoryPath(path);
        window.setNow(now);
        window.resize(900, 560);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QSignalSpy loaded(&window, &TrendWindow::loaded);
        window.setSource(TrendWindow::poolSource, 7 * 86400);
        QVERIFY(loaded.count() == 1 || loaded.wait(10000));
        QCOMPARE(window.plotTemperature->lines().size(), 2);
        // The legend names both lines above the plot, each by its colour.
        const QImage top = window.plotTemperature->grab().toImage().copy(0, 0, window.plotTemperature->width(), 20);
        // Each line's exact colour must appear there at least once; the loops stop at the first
        // match.
        for (const PlotLine &line : window.plotTemperature->lines()) {
            bool drawn = false;
            for (int y = 0; y < top.height() && !drawn; ++y) {
                for (int x = 0; x < top.width() && !drawn; ++x)
                    drawn = top.pixelColor(x, y) == line.color;
            }
            QVERIFY2(drawn, qPrintable(line.name));
        }
        const QPixmap shot = window.grab();
        const QString target = qEnvironmentVariable("HVI_SCREENSHOT_DIR");
        if (!target.isEmpty())
            QVERIFY(shot.save(target + QStringLiteral("/pool-") + file));
    }
    installTranslations(QLocale::c());
}

void TestTrendWindow::poolTicksGoOnDuringALongRead()
{
    // A full desk whose pool reports 215 processes.
    DeskRig rig({.processes = 215});
    QVERIFY(rig.lab->ok());
    rig.lab->add(dayWithExcursion(65910101));
    TfrmMain &w = rig.window();
    // ledtLJCSX takes 1, applied through its change handler; the gap checks below expect a tick
    // about once a second.
    w.ledtLJCSX->setText(QStringLiteral("1"));
    w.ledtLJCSXChange();
    // CheckBox2 starts the pool monitor, whose tick fills leCurPro with 215.
    w.CheckBox2->click();
    QTRY_COMPARE_WITH_TIMEOUT(w.leCurPro->text(), QStringLiteral("215"), 5000);
    // The day's 288 readings take about 4 s to read.
    rig.lab->slowReadings(15.0);
    QVERIFY(rig.lab->ok());

    QElapsedTimer clock;
    QList<qint64> ticks;
    // Each TimerLJC timeout records its time since the read began.
    connect(w.TimerLJC, &VclTimer::timeout, this, [&] { ticks.append(clock.elapsed()); });
    // The window reads through the same connection as the desk, dm().SQLConn.
    TrendWindow window(rig.dm().SQLConn);
    clock.start();
    openOn(window);
    // readMs covers openOn: showing, reading and the loaded signal.
    const qint64 readMs = clock.elapsed();
    QVERIFY2(window.lblTrendStatus->text().contains(QStringLiteral("readings: 288")),
             qPrintable(window.lblTrendStatus->text()));
    // Shows that the read really was slow; after a quick read the gap checks would prove nothing.
    QVERIFY2(readMs > 2500, qPrintable(QString::number(readMs)));
    // Never more than one interval late: no gap of over two seconds between
    // ticks, nor from the start of the read to the first or from the last to
    // its end.
    QStringList seen;
    // last starts at 0, so the first gap runs from the start of the read to the first tick.
    qint64 last = 0;
    qint64 longestGap = 0;
    for (const qint64 t : std::as_const(ticks)) {
        seen.append(QString::number(t));
        longestGap = std::max(longestGap, t - last);
        last = t;
    }
    // The closing gap runs from the last tick to the end of the read.
    longestGap = std::max(longestGap, readMs - last);
    QVERIFY2(longestGap <= 2000, qPrintable(QStringLiteral("read %1 ms, ticks at %2").arg(readMs).arg(seen.join(u' '))));
    // About one tick per second of read, less one for the edges: a 4200 ms read needs at least 3
    // ticks.
    QVERIFY2(ticks.size() >= readMs / 1000 - 1, qPrintable(seen.join(u' ')));
    // The monitor's value is unchanged after the read.
    QCOMPARE(w.leCurPro->text(), QStringLiteral("215"));
    // Readings are fast again for whatever follows.
    rig.lab->fastReadings();
}

QTEST_MAIN(TestTrendWindow)
#include "tst_trendwindow.moc"
