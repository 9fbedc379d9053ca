// The reading list's model on its own: the red rule that colours a row, the
// in-place rewrite of the rows, and, for every kind of value the database
// client delivers, that the texts the list shows (made when a view asks for
// them) are those the conversions write, with the red rule on them.

#include "formats.h"
#include "readingsmodel.h"
#include "scopedstate.h"

#include <QColor>
#include <QPaintEvent>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <cmath>
#include <limits>

using namespace hvi;
using namespace hvi::test;

namespace {
const QColor red(255, 0, 0);

std::array<QString, 5> subItems(const QString &temperatureDeviation, const QString &humidityDeviation)
{
    return {QStringLiteral("2015-03-07 14:05:09"), QStringLiteral("21"), temperatureDeviation, QStringLiteral("65"),
            humidityDeviation};
}
} // namespace

class TestReadingsModel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void redRule_data();
    void redRule();
    void rewriteKeepsCheckMarksOfKeptRows();
    void textsAndRedRuleForEveryValueKind_data();
    void textsAndRedRuleForEveryValueKind();
    void rewriteInPlaceReportsOnlyChangedRows_data();
    void rewriteInPlaceReportsOnlyChangedRows();
    void viewRepaintsOnlyChangedRows();
    void listMemoryFollowsItsSize();
};

void TestReadingsModel::redRule_data()
{
    QTest::addColumn<QString>("temperatureDeviation");
    QTest::addColumn<QString>("humidityDeviation");
    QTest::addColumn<bool>("red");

    QTest::newRow("both 0") << QStringLiteral("0") << QStringLiteral("0") << false;
    QTest::newRow("temperature 0.5") << QStringLiteral("0.5") << QStringLiteral("0") << true;
    QTest::newRow("humidity 0.5") << QStringLiteral("0") << QStringLiteral("0.5") << true;
    QTest::newRow("both off") << QStringLiteral("-0.5") << QStringLiteral("1") << true;
    QTest::newRow("temperature 0.0 text") << QStringLiteral("0.0") << QStringLiteral("0") << true;
    QTest::newRow("humidity 0.0 text") << QStringLiteral("0") << QStringLiteral("0.0") << true;
    QTest::newRow("temperature empty") << QString() << QStringLiteral("0") << true;
    QTest::newRow("humidity empty") << QStringLiteral("0") << QString() << true;
    QTest::newRow("blank after 0") << QStringLiteral("0 ") << QStringLiteral("0") << true;
}

void TestReadingsModel::redRule()
{
    QFETCH(QString, temperatureDeviation);
    QFETCH(QString, humidityDeviation);
    QFETCH(bool, red);

    // A normal row follows, so that the colour is seen to be per row.
    ReadingsModel model;
    {
        ReadingsModel::Rewrite rewrite(model);
        rewrite.add(QStringLiteral("65910101"), subItems(temperatureDeviation, humidityDeviation));
        rewrite.add(QStringLiteral("65910102"), subItems(QStringLiteral("0"), QStringLiteral("0")));
    }
    // The whole row takes the colour.
    for (int c = 0; c < model.columnCount(); ++c) {
        QCOMPARE(model.data(model.index(0, c), Qt::ForegroundRole).value<QColor>(), red ? ::red : QColor());
        QCOMPARE(model.data(model.index(1, c), Qt::ForegroundRole).value<QColor>(), QColor());
    }
    QCOMPARE(deviationColour(model.row(0)), red ? ::red : QColor());
}

void TestReadingsModel::rewriteKeepsCheckMarksOfKeptRows()
{
    ReadingsModel model;
    {
        ReadingsModel::Rewrite rewrite(model);
        for (int i = 0; i < 3; ++i)
            rewrite.add(QString::number(i), subItems(QStringLiteral("0"), QStringLiteral("0")));
    }
    QVERIFY(model.setData(model.index(1, 0), Qt::Checked, Qt::CheckStateRole));
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    {
        ReadingsModel::Rewrite rewrite(model);
        rewrite.add(QStringLiteral("a"), subItems(QStringLiteral("0"), QStringLiteral("0")));
        rewrite.add(QStringLiteral("b"), subItems(QStringLiteral("1"), QStringLiteral("0")));
    }
    QCOMPARE(model.count(), 2);
    QCOMPARE(removed.size(), 1);
    QCOMPARE(model.data(model.index(1, 0), Qt::DisplayRole).toString(), QStringLiteral("b"));
    QCOMPARE(model.data(model.index(1, 0), Qt::CheckStateRole).toInt(), int(Qt::Checked));
    QCOMPARE(model.data(model.index(1, 0), Qt::ForegroundRole).value<QColor>(), ::red);
}

namespace {

// A row as the database thread makes it, every column from values.
ReadingRow rowOf(const std::array<QVariant, ReadingRow::columns> &values)
{
    ReadingRow row;
    for (int c = 0; c < ReadingRow::columns; ++c)
        row.set(c, values[size_t(c)]);
    return row;
}

// A reading of sensor with temperature t and the humidity deviation d.
ReadingRow reading(qlonglong sensor, double t, double d = 0)
{
    return rowOf({sensor, QStringLiteral("2015-03-07 14:05:09"), t, 0, 65.0, d});
}

void publish(ReadingsModel &model, const QList<ReadingRow> &rows)
{
    ReadingsModel::Rewrite rewrite(model);
    for (const ReadingRow &r : rows)
        rewrite.add(r);
}

// Other formats than the window's, to see that the texts follow the
// settings in force when they are made, as the conversions do.
FormatSettings otherFormats()
{
    FormatSettings f = fixedFormatSettings();
    f.shortDateFormat = QStringLiteral("dd.MM.yy");
    f.longTimeFormat = QStringLiteral("h:mm:ss AP");
    return f;
}

} // namespace

void TestReadingsModel::textsAndRedRuleForEveryValueKind_data()
{
    QTest::addColumn<QVariant>("value");
    const auto row = [](const char *name, const QVariant &value) { QTest::newRow(name) << value; };
    // Integers, as the drivers deliver counts, identifiers and flags.
    row("integer", qlonglong(65910101));
    row("int", 21);
    row("int zero", 0);
    row("negative integer", qlonglong(-3));
    row("largest integer", std::numeric_limits<qlonglong>::max());
    row("smallest integer", std::numeric_limits<qlonglong>::min());
    row("unsigned", 4000000000u);
    row("unsigned 64-bit, small", qulonglong(17));
    row("unsigned 64-bit, beyond signed", std::numeric_limits<qulonglong>::max());
    // Fractions and whole numbers as doubles (Oracle NUMBER, SQLite REAL).
    row("fraction", 21.3);
    row("half", 0.5);
    row("negative fraction", -0.5);
    row("binary fraction noise", 20.1);
    row("sum with noise", 0.1 + 0.2);
    row("third", 1.0 / 3);
    row("small", 1e-7);
    row("fraction with many digits", 123456.789012345);
    row("zero double", 0.0);
    row("negative zero", -0.0);
    row("whole double", 21.0);
    row("negative whole double", -17.0);
    row("whole 1e14", 1e14);
    row("largest whole below 1e15", 999999999999999.0);
    row("whole 1e15", 1e15);
    row("whole 2^53 + 2", 9007199254740994.0);
    row("whole 1e20", 1e20);
    row("not a number", std::nan(""));
    row("infinity", std::numeric_limits<double>::infinity());
    row("minus infinity", -std::numeric_limits<double>::infinity());
    row("float", QVariant(0.25f));
    // Texts, as SQLite delivers DATE columns and as damaged rows hold.
    row("time text", QStringLiteral("2015-03-07 14:05:09"));
    row("midnight text", QStringLiteral("2015-03-07 00:00:00"));
    row("one second after midnight", QStringLiteral("2015-03-07 00:00:01"));
    row("time text with fraction", QStringLiteral("2015-03-07 08:05:09.25"));
    row("midnight text with fraction", QStringLiteral("2015-03-07 00:00:00.999"));
    row("time text with T", QStringLiteral("2015-03-07T14:05:09"));
    row("time text without seconds", QStringLiteral("2015-03-07 14:05"));
    row("date text", QStringLiteral("2015-03-07"));
    row("no such month", QStringLiteral("2015-13-07 10:00:00"));
    row("dashed code", QStringLiteral("1234-56-78-9"));
    row("text 0", QStringLiteral("0"));
    row("text 0.0", QStringLiteral("0.0"));
    row("text -0", QStringLiteral("-0"));
    row("text 007", QStringLiteral("007"));
    row("text +5", QStringLiteral("+5"));
    row("text with blank", QStringLiteral(" 5"));
    row("digits", QStringLiteral("65910101"));
    row("digits beyond 64 bits", QStringLiteral("99999999999999999999"));
    row("letters", QStringLiteral("abc"));
    row("empty text", QStringLiteral(""));
    row("null text object", QVariant(QString()));
    // Date-times, as Oracle DATE arrives.
    row("date-time", QDateTime(QDate(2015, 3, 7), QTime(14, 5, 9)));
    row("date-time at midnight", QDateTime(QDate(2015, 3, 7), QTime(0, 0)));
    row("date-time with milliseconds", QDateTime(QDate(2015, 3, 7), QTime(23, 59, 59, 999)));
    row("date-time, midnight with milliseconds", QDateTime(QDate(2015, 3, 7), QTime(0, 0, 0, 400)));
    row("date-time in UTC", QDateTime(QDate(2015, 3, 7), QTime(14, 5, 9), Qt::UTC));
    row("date-time before 1000", QDateTime(QDate(999, 12, 31), QTime(12, 0)));
    row("invalid date-time", QDateTime());
    row("date", QDate(2015, 3, 7));
    // Anything else is converted as the client's value converts.
    row("boolean", true);
    row("bytes", QByteArray("12"));
    // NULLs, of the column types the drivers give them.
    row("NULL", QVariant());
    row("NULL number", QVariant(QMetaType::fromType<double>()));
    row("NULL integer", QVariant(QMetaType::fromType<qlonglong>()));
    row("NULL text", QVariant(QMetaType::fromType<QString>()));
    row("NULL date-time", QVariant(QMetaType::fromType<QDateTime>()));
}

void TestReadingsModel::textsAndRedRuleForEveryValueKind()
{
    QFETCH(QVariant, value);
    const QVariant zero = 0.0;
    ReadingsModel model;
    // The value in every column; then in one deviation at a time, the other
    // deviation "0", for the red rule.
    publish(model, {rowOf({value, value, value, value, value, value}),
                    rowOf({1, QStringLiteral("2015-03-07"), 20.0, value, 65.0, zero}),
                    rowOf({2, QStringLiteral("2015-03-07"), 20.0, zero, 65.0, value})});
    for (const FormatSettings &formats : {fixedFormatSettings(), otherFormats()}) {
        const ScopedFormats inForce(formats);
        // The text the list wrote before its texts were made when shown.
        const QString expected = VarToStr(value);
        for (int c = 0; c < ReadingRow::columns; ++c) {
            QCOMPARE(model.data(model.index(0, c), Qt::DisplayRole).toString(), expected);
            QCOMPARE(model.text(0, c), expected);
        }
        const QColor red = expected == QLatin1String("0") ? QColor() : ::red;
        for (int row = 0; row < 3; ++row) {
            for (int c = 0; c < ReadingRow::columns; ++c)
                QCOMPARE(model.data(model.index(row, c), Qt::ForegroundRole).value<QColor>(), red);
            QCOMPARE(deviates(model.row(row)), expected != QLatin1String("0"));
        }
    }
}

void TestReadingsModel::rewriteInPlaceReportsOnlyChangedRows_data()
{
    QTest::addColumn<QList<double>>("before"); // one temperature per row
    QTest::addColumn<QList<double>>("after");
    QTest::addColumn<QList<int>>("changed");   // first and last row of each range reported changed
    QTest::addColumn<QList<int>>("inserted");  // first and last, or nothing
    QTest::addColumn<QList<int>>("removed");

    using L = QList<double>;
    using I = QList<int>;
    QTest::newRow("same values") << L{20, 21, 22} << L{20, 21, 22} << I{} << I{} << I{};
    QTest::newRow("one row") << L{20, 21, 22} << L{20, 25, 22} << I{1, 1} << I{} << I{};
    QTest::newRow("two rows apart") << L{20, 21, 22} << L{19, 21, 23} << I{0, 0, 2, 2} << I{} << I{};
    QTest::newRow("two neighbours") << L{20, 21, 22, 23} << L{20, 1, 2, 23} << I{1, 2} << I{} << I{};
    QTest::newRow("every row") << L{20, 21} << L{30, 31} << I{0, 1} << I{} << I{};
    QTest::newRow("fewer rows, one changed") << L{20, 21, 22, 23} << L{20, 25} << I{1, 1} << I{} << I{2, 3};
    QTest::newRow("more rows, none changed") << L{20, 21} << L{20, 21, 22, 23} << I{} << I{2, 3} << I{};
    QTest::newRow("emptied") << L{20, 21, 22} << L{} << I{} << I{} << I{0, 2};
    QTest::newRow("filled") << L{} << L{20, 21} << I{} << I{0, 1} << I{};
}

void TestReadingsModel::rewriteInPlaceReportsOnlyChangedRows()
{
    QFETCH(QList<double>, before);
    QFETCH(QList<double>, after);
    QFETCH(QList<int>, changed);
    QFETCH(QList<int>, inserted);
    QFETCH(QList<int>, removed);
    const ScopedFormats fixed(fixedFormatSettings());
    const auto rows = [](const QList<double> &temperatures) {
        QList<ReadingRow> out;
        for (qsizetype i = 0; i < temperatures.size(); ++i)
            out.append(reading(65910101 + i, temperatures.at(i)));
        return out;
    };

    ReadingsModel model;
    publish(model, rows(before));
    // A check mark on every row: it belongs to the position and stays.
    for (int i = 0; i < model.count(); ++i)
        QVERIFY(model.setData(model.index(i, 0), Qt::Checked, Qt::CheckStateRole));
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removals(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    publish(model, rows(after));

    QCOMPARE(model.count(), after.size());
    for (int i = 0; i < model.count(); ++i) {
        QCOMPARE(model.text(i, 0), QString::number(65910101 + i));
        QCOMPARE(model.text(i, 2), numberText(after.at(i)));
        QCOMPARE(model.isChecked(i), i < before.size());
    }
    QList<int> reported;
    for (const QList<QVariant> &signal : std::as_const(changes)) {
        const auto topLeft = signal.at(0).value<QModelIndex>();
        const auto bottomRight = signal.at(1).value<QModelIndex>();
        QCOMPARE(topLeft.column(), 0);
        QCOMPARE(bottomRight.column(), ReadingRow::columns - 1);
        reported << topLeft.row() << bottomRight.row();
    }
    QCOMPARE(reported, changed);
    const auto range = [](const QSignalSpy &spy) {
        QList<int> out;
        for (const QList<QVariant> &signal : spy)
            out << signal.at(1).toInt() << signal.at(2).toInt();
        return out;
    };
    QCOMPARE(range(inserts), inserted);
    QCOMPARE(range(removals), removed);
    QCOMPARE(resets.count(), 0);
}

void TestReadingsModel::viewRepaintsOnlyChangedRows()
{
    // The list over 200 rows, as the window has it; what its viewport paints
    // after each refresh.
    class PaintSpy : public QObject
    {
    public:
        QRegion painted;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                painted += static_cast<QPaintEvent *>(event)->region();
            return false;
        }
    };
    const ScopedFormats fixed(fixedFormatSettings());
    QList<ReadingRow> rows;
    for (int i = 0; i < 200; ++i)
        rows.append(reading(65910101 + i, 20 + i / 10.0));
    ReadingsModel model;
    publish(model, rows);
    QTableView view;
    view.setModel(&model);
    view.resize(700, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    PaintSpy spy;
    view.viewport()->installEventFilter(&spy);
    const auto refresh = [&](const QList<ReadingRow> &shown) {
        QTest::qWait(20);
        spy.painted = QRegion();
        publish(model, shown);
        QCoreApplication::sendPostedEvents();
        QTest::qWait(50);
    };

    // The same values: nothing is painted.
    refresh(rows);
    QVERIFY2(spy.painted.isEmpty(), qPrintable(QStringLiteral("%1 rectangles").arg(spy.painted.rectCount())));
    // A row on screen changes its humidity deviation: that row alone, red now.
    rows[2] = reading(65910103, rows.at(2).value(ReadingRow::Temperature).toDouble(), 0.5);
    refresh(rows);
    // The row's cells, without the grid lines the view paints with them.
    const auto inner = [&](int r) {
        return view.visualRect(model.index(r, 0)).united(view.visualRect(model.index(r, 5))).adjusted(0, 2, 0, -2);
    };
    QVERIFY(spy.painted.intersects(inner(2)));
    QVERIFY(!spy.painted.intersects(inner(1)));
    QVERIFY(!spy.painted.intersects(inner(3)));
    QCOMPARE(model.data(model.index(2, 3), Qt::ForegroundRole).value<QColor>(), ::red);
    // A row far below the screen changes: nothing on screen is painted.
    rows[190] = reading(65910291, 99.5);
    refresh(rows);
    QVERIFY(spy.painted.isEmpty());
    QCOMPARE(model.text(190, 2), QStringLiteral("99.5"));
}

void TestReadingsModel::listMemoryFollowsItsSize()
{
    // The rows are kept in one array of plain values that follows the list's
    // size, also when the list shrinks.
    static_assert(sizeof(ReadingRow) <= 64);
    static_assert(QTypeInfo<ReadingRow>::isRelocatable);
    QList<ReadingRow> many;
    for (int i = 0; i < 10000; ++i)
        many.append(reading(65910101 + i % 1000, 20 + i % 30 / 10.0));
    ReadingsModel model;
    publish(model, many);
    QCOMPARE(model.count(), 10000);
    QVERIFY(model.rows().capacity() <= 10000 + 10000 / 8 + 16);
    publish(model, many.mid(0, 10));
    QCOMPARE(model.count(), 10);
    QVERIFY2(model.rows().capacity() <= 10 + 16, qPrintable(QString::number(model.rows().capacity())));
}

QTEST_MAIN(TestReadingsModel)
#include "tst_readingsmodel.moc"
