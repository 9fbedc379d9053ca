// The reduction of a quantity over time to the columns of a plot: which
// column a time falls in, what a column keeps, and the tolerance band as the
// deviation columns define it.

#include "trendseries.h"

#include <QTest>

#include <cmath>

using namespace hvi;

namespace {

// "ms:value[:eligible[:deviation]]" separated by blanks; "null" for a NULL.
QList<TrendSample> parseSamples(const QString &text)
{
    QList<TrendSample> out;
    for (const QString &item : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList f = item.split(QLatin1Char(':'));
        TrendSample s;
        // QStringList::value gives an empty string for a missing field, so "150:20" keeps
        // TrendSample's defaults for eligibility and deviation.
        s.ms = f.value(0).toLongLong();
        s.valueNull = f.value(1) == QLatin1String("null");
        s.value = s.valueNull ? 0.0 : f.value(1).toDouble();
        // An absent or "null" eligibility keeps the default, which the "no eligibility" row relies
        // on.
        if (f.size() > 2 && f[2] != QLatin1String("null"))
            s.eligible = f[2].toInt();
        // deviationNull is cleared only when a deviation is actually given.
        if (f.size() > 3 && f[3] != QLatin1String("null")) {
            s.deviation = f[3].toDouble();
            s.deviationNull = false;
        }
        out.append(s);
    }
    return out;
}

QString number(double v)
{
    // An unset statistic is NaN and prints as "-", which the expected strings use.
    return std::isnan(v) ? QStringLiteral("-") : QString::number(v);
}

QString describe(const TrendColumn &c)
{
    // Flattens a column into one string, so a failing row shows every field at once.
    return QStringLiteral("n=%1 null=%2 min=%3 max=%4 first=%5 last=%6 out=%7[%8..%9] up=%10 low=%11")
        .arg(c.count)
        .arg(c.nullCount)
        .arg(number(c.min), number(c.max), number(c.first), number(c.last))
        .arg(c.outCount)
        .arg(number(c.outMin), number(c.outMax), number(c.upper), number(c.lower));
}

} // namespace

class TestTrendSeries : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void columnOf_data();
    void columnOf();
    void columnStartIsTheFirstMillisecondOfItsColumn();
    void reduce_data();
    void reduce();
    void bandIsCarriedFromItsFirstDefinition();
};

void TestTrendSeries::columnOf_data()
{
    QTest::addColumn<qint64>("from");
    QTest::addColumn<qint64>("to");
    QTest::addColumn<int>("columns");
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<int>("column");

    // These rows agree with (ms - from) * columns / (to - from) rounded down, e.g. 100 * 10 / 1000
    // = 1 at the column edge.
    QTest::newRow("first ms") << qint64(1000) << qint64(2000) << 10 << qint64(1000) << 0;
    QTest::newRow("before the range") << qint64(1000) << qint64(2000) << 10 << qint64(999) << -1;
    QTest::newRow("last ms") << qint64(1000) << qint64(2000) << 10 << qint64(1999) << 9;
    QTest::newRow("end is outside") << qint64(1000) << qint64(2000) << 10 << qint64(2000) << -1;
    QTest::newRow("column edge") << qint64(1000) << qint64(2000) << 10 << qint64(1100) << 1;
    QTest::newRow("just before an edge") << qint64(1000) << qint64(2000) << 10 << qint64(1099) << 0;
    // 7 * 3 / 10 = 2.1, so column 2.
    QTest::newRow("uneven widths") << qint64(0) << qint64(10) << 3 << qint64(7) << 2;
    // 2 * 10 / 3 = 6.67, so column 6: some columns get no millisecond at all.
    QTest::newRow("more columns than ms") << qint64(0) << qint64(3) << 10 << qint64(2) << 6;
    // 30 days at 1,000 columns: 43,200 readings a minute apart.
    QTest::newRow("30 days, last minute") << qint64(0) << qint64(30LL * 86400000) << 1000
                                          << qint64(30LL * 86400000 - 60000) << 999;
    // The last millisecond of ten years lands in the last of the most columns allowed.
    QTest::newRow("years at the most columns")
        << qint64(0) << qint64(10LL * 365 * 86400000) << TrendReducer::maxColumns << qint64(10LL * 365 * 86400000 - 1)
        << TrendReducer::maxColumns - 1;
}

void TestTrendSeries::columnOf()
{
    QFETCH(qint64, from);
    QFETCH(qint64, to);
    QFETCH(int, columns);
    QFETCH(qint64, ms);
    QFETCH(int, column);
    // -1 means outside [from, to).
    QCOMPARE(TrendReducer(from, to, columns).columnOf(ms), column);
}

void TestTrendSeries::columnStartIsTheFirstMillisecondOfItsColumn()
{
    // 10,000 ms over 640 columns gives widths of 15.625 ms, so column starts are not evenly spaced
    // in whole ms.
    for (const int columns : {1, 3, 7, 10, 640}) {
        const TrendReducer r(500, 10500, columns);
        for (int c = 0; c < columns; ++c) {
            const qint64 start = r.columnStart(c);
            // columnStart(c) is the smallest ms in column c: it maps to c, and the ms before it to
            // c - 1.
            QCOMPARE(r.columnOf(start), c);
            if (c > 0)
                QCOMPARE(r.columnOf(start - 1), c - 1);
        }
    }
}

void TestTrendSeries::reduce_data()
{
    QTest::addColumn<QString>("samples");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("expected");

    // The range is [0, 1000) in 10 columns of 100 ms.
    QTest::newRow("empty column") << "150:20" << 0 << "n=0 null=0 min=- max=- first=- last=- out=0[-..-] up=- low=-";
    QTest::newRow("one reading")
        << "150:20.5:1:0" << 1 << "n=1 null=0 min=20.5 max=20.5 first=20.5 last=20.5 out=0[-..-] up=- low=-";
    // first and last follow ms: 110 gives 19 and 190 gives 21, though 120 holds the minimum.
    QTest::newRow("extremes, first and last by time, not by order of arrival")
        << "190:21:1:0 110:19:1:0 150:23:1:0 120:18:1:0" << 1
        << "n=4 null=0 min=18 max=23 first=19 last=21 out=0[-..-] up=- low=-";
    QTest::newRow("a NULL value is counted, not drawn")
        << "100:null:1:0 120:20:1:0" << 1 << "n=1 null=1 min=20 max=20 first=20 last=20 out=0[-..-] up=- low=-";
    // Both crossings give the same edge: 23.5 - 1.5 = 22 and 24 - 2 = 22.
    QTest::newRow("out of tolerance above: the upper edge")
        << "200:20:1:0 210:23.5:0:1.5 220:24:0:2" << 2
        << "n=3 null=0 min=20 max=24 first=20 last=24 out=2[23.5..24] up=22 low=-";
    // 17 - (-1) = 18.
    QTest::newRow("out of tolerance below: the lower edge")
        << "300:17:0:-1 310:21:1:0" << 3 << "n=2 null=0 min=17 max=21 first=17 last=21 out=1[17..17] up=- low=18";
    QTest::newRow("both edges in one column")
        << "400:23:0:1 450:16:0:-2" << 4 << "n=2 null=0 min=16 max=23 first=23 last=16 out=2[16..23] up=22 low=18";
    // With no eligibility, deviation 3 marks 25 as out, and 25 - 3 = 22.
    QTest::newRow("no eligibility: the deviation decides")
        << "500:25:null:3 510:21:null:0" << 5 << "n=2 null=0 min=21 max=25 first=25 last=21 out=1[25..25] up=22 low=-";
    // Eligibility 0 marks the reading out, but a deviation of 0 sets no edge.
    QTest::newRow("eligibility wins over a deviation of 0")
        << "600:21:0:0" << 6 << "n=1 null=0 min=21 max=21 first=21 last=21 out=1[21..21] up=- low=-";
    QTest::newRow("a NULL deviation defines no edge")
        << "700:30:0:null" << 7 << "n=1 null=0 min=30 max=30 first=30 last=30 out=1[30..30] up=- low=-";
    // -1 and 1000 lie outside [0, 1000); only 999 lands in column 9.
    QTest::newRow("outside the range is left out")
        << "-1:5 1000:6 999:7" << 9 << "n=1 null=0 min=7 max=7 first=7 last=7 out=0[-..-] up=- low=-";
}

void TestTrendSeries::reduce()
{
    QFETCH(QString, samples);
    QFETCH(int, column);
    QFETCH(QString, expected);
    // One reducer over [0, 1000) in 10 columns of 100 ms for every row.
    TrendReducer r(0, 1000, 10);
    for (const TrendSample &s : parseSamples(samples))
        r.add(s);
    QCOMPARE(describe(r.columns().at(column)), expected);
}

void TestTrendSeries::bandIsCarriedFromItsFirstDefinition()
{
    // Six columns of 100 ms: the upper edge is 22 in column 1 and 23 in column 4; the lower edge
    // is 18 in column 3.
    TrendReducer r(0, 600, 6);
    for (const TrendSample &s : parseSamples(QStringLiteral("50:20:1:0 150:23:0:1 250:21:1:0 350:17:0:-1 450:26:0:3")))
        r.add(s);
    const TrendBand band = carriedBand(r.columns());
    const auto text = [](const QList<double> &edges) {
        QStringList parts;
        for (const double e : edges)
            parts.append(number(e));
        return parts.join(QLatin1Char(' '));
    };
    // Nothing before the first crossing; the upper edge moves where a later
    // reading gives another.
    QCOMPARE(text(band.upper), QStringLiteral("- 22 22 22 23 23"));
    // The lower edge is first defined in column 3 and carried to the end.
    QCOMPARE(text(band.lower), QStringLiteral("- - - 18 18 18"));
}

QTEST_APPLESS_MAIN(TestTrendSeries)
#include "tst_trendseries.moc"
