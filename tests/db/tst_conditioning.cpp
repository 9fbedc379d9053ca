// The conditioning record's computations against a fixture with known
// answers: a day without readings, a NULL value, a reading at exactly
// midnight, a stretch out of tolerance across midnight, and a range that
// crosses the start of daylight saving time in Berlin (29 March 2026, 02:00
// to 03:00 skipped: a day of 23 hours).

#include "conditioning.h"

#include <QDateTime>
#include <QTest>

#include <cmath>

using namespace hvi;

namespace {

// Every fixture time and every day boundary is read in this zone; initTestCase stops the run if
// the system has no data for it.
const QTimeZone berlin("Europe/Berlin");

qint64 at(const QString &local)
{
    const QDateTime t = QDateTime::fromString(local, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // The parsed date and time get the zone only here, so the text is Berlin wall-clock time: on
    // 29 March, 01:59:00 (UTC+1) and 03:00:00 (UTC+2) come out one minute apart.
    return QDateTime(t.date(), t.time(), berlin).toMSecsSinceEpoch();
}

// "value:eligible:deviation", "null" for a NULL.
TrendSample sample(qint64 ms, const QString &text)
{
    // Each field is tested against "null" on its own; for a NULL value or deviation the number is
    // set to 0 and only the flag carries the NULL.
    const QStringList f = text.split(QLatin1Char(':'));
    TrendSample s;
    s.ms = ms;
    s.valueNull = f.at(0) == QLatin1String("null");
    s.value = s.valueNull ? 0.0 : f.at(0).toDouble();
    // For a "null" eligibility the field is not assigned and keeps TrendSample's default, which is
    // how the 30th's rows give an eligibility that is not set.
    if (f.at(1) != QLatin1String("null"))
        s.eligible = f.at(1).toInt();
    s.deviationNull = f.at(2) == QLatin1String("null");
    s.deviation = s.deviationNull ? 0.0 : f.at(2).toDouble();
    return s;
}

// "local time|temperature|humidity" per line.
QList<ConditioningReading> fixture()
{
    const char *lines[] = {
        "2026-03-26 23:59:59|30:0:8|65:1:0", // before the range
        "2026-03-27 08:00:00|20:1:0|65:1:0",
        "2026-03-27 12:00:00|23:0:1|65:1:0",
        "2026-03-27 12:10:00|24.5:0:2.5|null:1:0",
        "2026-03-27 12:20:00|21:1:0|66:1:0",
        // 28 March: nothing.
        "2026-03-29 00:00:00|19:1:0|65:1:0",
        "2026-03-29 01:59:00|17.5:0:-0.5|65:1:0",
        "2026-03-29 03:00:00|17:0:-1|65:1:0", // a minute later: 02:00 to 03:00 does not exist
        "2026-03-29 12:00:00|20:1:0|65:1:0",
        "2026-03-29 23:59:00|15:0:-3|65:1:0",
        "2026-03-30 00:00:00|16:0:-2|65:1:0", // the stretch from the 29th goes on
        "2026-03-30 00:10:00|20:1:0|65:1:0",
        "2026-03-30 00:20:00|20.5:null:0|65:1:0",       // judged by its deviation: within
        "2026-03-30 00:30:00|21:null:null|null:0:-4",   // not judged; humidity out, value NULL
        "2026-03-31 00:00:00|40:0:18|65:1:0",           // the range's end: left out
    };
    // Both samples of a line get the same timestamp, so temperature and humidity share each
    // reading's time.
    QList<ConditioningReading> out;
    for (const char *line : lines) {
        const QStringList f = QString::fromUtf8(line).split(QLatin1Char('|'));
        const qint64 ms = at(f.at(0));
        out.append({ms, sample(ms, f.at(1)), sample(ms, f.at(2))});
    }
    return out;
}

QString number(double v)
{
    // NaN, which the empty 28th has for its statistics, prints as "-"; six significant digits give
    // the 65.3333 and 0.666667 of the expected rows.
    return std::isnan(v) ? QStringLiteral("-") : QString::number(v, 'g', 6);
}

// Packs one quantity's day statistics and its out-of-tolerance stretches into a single line, so
// one QCOMPARE checks every field and a mismatch shows them all.
QString describe(const QuantityDay &d, const QList<OutOfTolerance> &out)
{
    QStringList stretches;
    for (const OutOfTolerance &o : out) {
        // Each stretch prints its start and end as Berlin day and time, its extreme and its
        // reading count; the count goes in a second arg() because the several-argument overload
        // takes strings only.
        stretches.append(QStringLiteral("%1..%2 %3 x%4")
                             .arg(QDateTime::fromMSecsSinceEpoch(o.startMs, berlin).toString(QStringLiteral("dd HH:mm")),
                                  QDateTime::fromMSecsSinceEpoch(o.endMs, berlin).toString(QStringLiteral("dd HH:mm")),
                                  number(o.extreme))
                             .arg(o.readings));
    }
    return QStringLiteral("n=%1 null=%2 min=%3 max=%4 mean=%5 judged=%6 in=%7 share=%8 out=[%9]")
        .arg(d.readings)
        .arg(d.nulls)
        .arg(number(d.min), number(d.max), number(d.mean))
        .arg(d.judged)
        .arg(d.inTolerance)
        .arg(number(d.shareInTolerance()), stretches.join(QStringLiteral(", ")));
}

} // namespace

class TestConditioning : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void daysOfTheRange();
    void day_data();
    void day();
    void anEmptyRange();
};

void TestConditioning::initTestCase()
{
    QVERIFY(berlin.isValid());
}

void TestConditioning::daysOfTheRange()
{
    // The range runs from the 27th's midnight to the 31st's midnight with the end left out, so the
    // 31st's reading yields no day.
    const QList<ConditioningDay> days =
        conditioningDays(fixture(), at(QStringLiteral("2026-03-27 00:00:00")), at(QStringLiteral("2026-03-31 00:00:00")), berlin);
    QStringList dates;
    for (const ConditioningDay &d : days)
        dates.append(d.date.toString(Qt::ISODate));
    // The 28th has no readings yet still gets a day, so the list holds one entry per calendar
    // date.
    QCOMPARE(dates.join(QLatin1Char(' ')), QStringLiteral("2026-03-27 2026-03-28 2026-03-29 2026-03-30"));
}

void TestConditioning::day_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("humidity");
    QTest::addColumn<QString>("expected");

    // Temperatures 20, 23, 24.5, 21 give mean 88.5/4 = 22.125; eligibility 1, 0, 0, 1 gives 2 of 4
    // in tolerance, and the two out readings at 12:00 and 12:10 form one stretch.
    QTest::newRow("27th, temperature: one stretch")
        << 0 << false << "n=4 null=0 min=20 max=24.5 mean=22.125 judged=4 in=2 share=0.5 out=[27 12:00..27 12:10 24.5 x2]";
    // The NULL humidity is left out of n, min, max and mean (196/3 = 65.3333) but still counts as
    // judged, since its eligibility is 1.
    QTest::newRow("27th, humidity: a NULL value")
        << 0 << true << "n=3 null=1 min=65 max=66 mean=65.3333 judged=4 in=4 share=1 out=[]";
    QTest::newRow("28th: no readings")
        << 1 << false << "n=0 null=0 min=- max=- mean=- judged=0 in=0 share=- out=[]";
    // Temperatures 19, 17.5, 17, 20, 15 sum to 88.5, mean 17.7; 2 of 5 eligible gives 0.4. The
    // last stretch runs into the 30th yet is listed on the 29th, where it starts.
    QTest::newRow("29th, 23 hours: midnight's reading, a stretch across the skipped hour, one across midnight")
        << 2 << false
        << "n=5 null=0 min=15 max=20 mean=17.7 judged=5 in=2 share=0.4 out=[29 01:59..29 03:00 17 x2, 29 23:59..30 00:00 15 x2]";
    // 16, 20, 20.5, 21 give mean 19.375; the 21 with NULL eligibility and NULL deviation is not
    // judged, and the 20.5 is judged within by its zero deviation, so 2 of 3.
    QTest::newRow("30th, temperature: the stretch is the 29th's; NULL eligibility")
        << 3 << false << "n=4 null=0 min=16 max=21 mean=19.375 judged=3 in=2 share=0.666667 out=[]";
    // The 00:30 reading is out of tolerance with a NULL value, so its stretch has no extreme and
    // prints "-".
    QTest::newRow("30th, humidity: out with a NULL value")
        << 3 << true << "n=3 null=1 min=65 max=65 mean=65 judged=4 in=3 share=0.75 out=[30 00:30..30 00:30 - x1]";
}

void TestConditioning::day()
{
    QFETCH(int, index);
    QFETCH(bool, humidity);
    QFETCH(QString, expected);
    const QList<ConditioningDay> days =
        conditioningDays(fixture(), at(QStringLiteral("2026-03-27 00:00:00")), at(QStringLiteral("2026-03-31 00:00:00")), berlin);
    // Index 0 to 3 picks the 27th to the 30th, in the order daysOfTheRange checks.
    const ConditioningDay &d = days.at(index);
    QCOMPARE(humidity ? describe(d.moisture, d.moistureOut) : describe(d.temperature, d.temperatureOut), expected);
}

void TestConditioning::anEmptyRange()
{
    // Start equal to end is an empty range and yields no days at all, not even one for the date it
    // falls on.
    QVERIFY(conditioningDays(fixture(), 1000, 1000, berlin).isEmpty());
}

// The tests need no application object, so none is created.
QTEST_APPLESS_MAIN(TestConditioning)
#include "tst_conditioning.moc"
