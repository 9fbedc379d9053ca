// The trend plot's geometry without a widget: mapping both ways, round value
// axes, and time ticks at round local times, also across daylight-saving
// changes.

#include "trendscale.h"

#include <QDateTime>
#include <QTest>

using namespace hvi;

namespace {

// Parses the text with no zone, then rebuilds the same wall date and time in the given zone and
// returns its milliseconds since the epoch.
qint64 localMs(const QString &text, const QTimeZone &zone)
{
    QDateTime t = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm"));
    t = QDateTime(t.date(), t.time(), zone);
    return t.toMSecsSinceEpoch();
}

} // namespace

// Checks TrendScale's geometry and axes with plain numbers; no widget is created.
class TestTrendScale : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void mapsBothWays();
    void columnsArePixels();
    void niceAxis_data();
    void niceAxis();
    void axisTicks_data();
    void axisTicks();
    void timeTicks_data();
    void timeTicks();
};

// Ten seconds over 500 pixels is 20 ms a pixel: 6000 is 5000 ms after the start, 250 pixels in, so
// 50 + 250 = 300. Values run upward: 18 sits at the bottom (10 + 200 = 210), 24 at the top, 21
// half way at 110.
void TestTrendScale::mapsBothWays()
{
    TrendScale s;
    s.setTimeRange(1000, 11000);
    s.setPlotRect(QRectF(50, 10, 500, 200));
    s.setValueAxis({18.0, 24.0, 1.0});
    QCOMPARE(s.xOf(1000), 50.0);
    QCOMPARE(s.xOf(11000), 550.0);
    QCOMPARE(s.xOf(6000), 300.0);
    QCOMPARE(s.msAt(300.0), qint64(6000));
    QCOMPARE(s.yOf(18.0), 210.0);
    QCOMPARE(s.yOf(24.0), 10.0);
    QCOMPARE(s.yOf(21.0), 110.0);
    QCOMPARE(s.valueAt(110.0), 21.0);
}

// 700.7 pixels give 700 whole columns from 40.5: 41.6 is 1.1 in, column 1; 740.4 is 699.9 in,
// column 699; 740.6 would be column 700, outside, so -1, as is 40.0 to the left.
void TestTrendScale::columnsArePixels()
{
    TrendScale s;
    s.setPlotRect(QRectF(40.5, 0, 700.7, 100));
    QCOMPARE(s.columns(), 700);
    QCOMPARE(s.columnAt(40.0), -1);
    QCOMPARE(s.columnAt(40.5), 0);
    QCOMPARE(s.columnAt(41.6), 1);
    QCOMPARE(s.columnAt(740.4), 699);
    QCOMPARE(s.columnAt(740.6), -1);
    QCOMPARE(s.columnX(3), 43.5);
}

// For temperature, step 1 from 18 to 24 would need 7 ticks, over the limit of 6, so the step is 2
// and the axis is 18 to 26.
void TestTrendScale::niceAxis_data()
{
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    QTest::addColumn<int>("maxTicks");
    QTest::addColumn<double>("axisLow");
    QTest::addColumn<double>("axisHigh");
    QTest::addColumn<double>("step");

    QTest::newRow("temperature") << 18.3 << 23.9 << 6 << 18.0 << 26.0 << 2.0;
    QTest::newRow("humidity") << 61.0 << 69.5 << 6 << 60.0 << 70.0 << 2.0;
    QTest::newRow("counts") << 150.0 << 231.0 << 6 << 140.0 << 240.0 << 20.0;
    QTest::newRow("small spread") << 20.01 << 20.09 << 6 << 20.0 << 20.1 << 0.02;
    QTest::newRow("flat line") << 21.0 << 21.0 << 6 << 19.0 << 23.0 << 1.0;
    QTest::newRow("flat zero") << 0.0 << 0.0 << 6 << -0.5 << 0.5 << 0.5;
    QTest::newRow("reversed") << 24.0 << 18.0 << 6 << 16.0 << 26.0 << 2.0;
    QTest::newRow("no data") << qQNaN() << qQNaN() << 6 << -0.5 << 1.5 << 0.5;
    QTest::newRow("negative") << -12.0 << -3.0 << 6 << -15.0 << 0.0 << 5.0;
    QTest::newRow("three ticks") << 2.0 << 9.0 << 3 << 0.0 << 10.0 << 5.0;
}

// Both bounds are shifted by 1000 before comparing, since qFuzzyCompare cannot compare against
// zero, which several rows expect.
void TestTrendScale::niceAxis()
{
    QFETCH(double, low);
    QFETCH(double, high);
    QFETCH(int, maxTicks);
    QFETCH(double, axisLow);
    QFETCH(double, axisHigh);
    QFETCH(double, step);
    const ValueAxis axis = TrendScale::niceAxis(low, high, maxTicks);
    QVERIFY2(qFuzzyCompare(axis.low + 1000, axisLow + 1000), qPrintable(QString::number(axis.low)));
    QVERIFY2(qFuzzyCompare(axis.high + 1000, axisHigh + 1000), qPrintable(QString::number(axis.high)));
    QVERIFY2(qFuzzyCompare(axis.step, step), qPrintable(QString::number(axis.step)));
    QVERIFY(axis.ticks().size() <= maxTicks);
    // With no data there is no range the axis must cover.
    if (!qIsNaN(low)) {
        QVERIFY(axis.low <= std::min(low, high));
        QVERIFY(axis.high >= std::max(low, high));
    }
}

// decimals is the number of digits the step needs: 2 needs none, 0.2 one, 0.05 two.
void TestTrendScale::axisTicks_data()
{
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    QTest::addColumn<double>("step");
    QTest::addColumn<QString>("ticks");
    QTest::addColumn<int>("decimals");

    QTest::newRow("whole") << 18.0 << 24.0 << 2.0 << "18 20 22 24" << 0;
    QTest::newRow("tenths add up exactly") << 0.0 << 0.6 << 0.2 << "0 0.2 0.4 0.6" << 1;
    QTest::newRow("hundredths") << 20.0 << 20.1 << 0.05 << "20 20.05 20.1" << 2;
    // Ticks start at the axis low, not at multiples of the step: 140, 190, 240.
    QTest::newRow("tens") << 140.0 << 240.0 << 50.0 << "140 190 240" << 0;
}

void TestTrendScale::axisTicks()
{
    QFETCH(double, low);
    QFETCH(double, high);
    QFETCH(double, step);
    QFETCH(QString, ticks);
    QFETCH(int, decimals);
    const ValueAxis axis{low, high, step};
    QStringList shown;
    for (const double t : axis.ticks())
        shown.append(QString::number(t));
    QCOMPARE(shown.join(QLatin1Char(' ')), ticks);
    QCOMPARE(axis.decimals(), decimals);
}

// The range and the plot width together choose the tick step; labels show dates at midnight and
// times elsewhere.
void TestTrendScale::timeTicks_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<double>("width");
    QTest::addColumn<qint64>("step");
    QTest::addColumn<QString>("labels");

    // The first tick is the first round time after 14:20, and midnight shows its date, 03-07,
    // instead of 00:00.
    QTest::newRow("24 h in Shanghai, 3-hourly")
        << QByteArray("Asia/Shanghai") << "2026-03-06 14:20" << "2026-03-07 14:20" << 480.0 << qint64(3 * 3600)
        << "15:00 18:00 21:00 03-07 03:00 06:00 09:00 12:00";
    QTest::newRow("an hour, 10-minutely")
        << QByteArray("Asia/Shanghai") << "2026-03-07 08:05" << "2026-03-07 09:05" << 400.0 << qint64(600)
        << "08:10 08:20 08:30 08:40 08:50 09:00";
    QTest::newRow("7 days, daily from midnight")
        << QByteArray("Asia/Shanghai") << "2026-03-01 12:00" << "2026-03-08 12:00" << 700.0 << qint64(86400)
        << "03-02 03-03 03-04 03-05 03-06 03-07 03-08";
    QTest::newRow("30 days, weekly on Mondays")
        << QByteArray("Asia/Shanghai") << "2026-03-01 00:00" << "2026-03-31 00:00" << 600.0 << qint64(7 * 86400)
        << "03-02 03-09 03-16 03-23 03-30";
    // Berlin skips 02:00 to 03:00 on 29 March 2026: no 02:00 tick, and the
    // day has 23 hours.
    QTest::newRow("spring forward, hourly")
        << QByteArray("Europe/Berlin") << "2026-03-29 00:00" << "2026-03-29 05:00" << 300.0 << qint64(3600)
        << "03-29 01:00 03:00 04:00";
    // On 25 October 2026 02:00 to 03:00 comes twice: one tick each hour.
    QTest::newRow("fall back, hourly")
        << QByteArray("Europe/Berlin") << "2026-10-25 00:00" << "2026-10-25 05:00" << 450.0 << qint64(3600)
        << "10-25 01:00 02:00 03:00 04:00";
    // A day step over the 23-hour day still lands each tick on local midnight.
    QTest::newRow("days across a change stay at midnight")
        << QByteArray("Europe/Berlin") << "2026-03-27 12:00" << "2026-03-31 12:00" << 400.0 << qint64(86400)
        << "03-28 03-29 03-30 03-31";
}

// Each tick's x must match xOf for its time, and a tick is major exactly when it falls on local
// midnight.
void TestTrendScale::timeTicks()
{
    QFETCH(QByteArray, zone);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(double, width);
    QFETCH(qint64, step);
    QFETCH(QString, labels);
    // A zone missing from the system fails the row with its name.
    const QTimeZone tz(zone);
    QVERIFY2(tz.isValid(), zone.constData());
    TrendScale s;
    s.setTimeZone(tz);
    s.setTimeRange(localMs(from, tz), localMs(to, tz));
    s.setPlotRect(QRectF(0, 0, width, 100));
    QCOMPARE(s.tickStepSeconds(), step);
    const QList<TimeTick> ticks = s.timeTicks();
    QStringList shown;
    for (const TimeTick &t : ticks) {
        shown.append(t.label);
        QCOMPARE(t.x, s.xOf(t.ms));
        QCOMPARE(t.major, QDateTime::fromMSecsSinceEpoch(t.ms, tz).time() == QTime(0, 0));
    }
    QCOMPARE(shown.join(QLatin1Char(' ')), labels);
}

QTEST_GUILESS_MAIN(TestTrendScale)
#include "tst_trendscale.moc"
