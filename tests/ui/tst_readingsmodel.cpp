// The reading list's model on its own, without a window: the red rule that
// colours a row, and the in-place rewrite of the rows.

#include "readingsmodel.h"

#include <QColor>
#include <QSignalSpy>
#include <QTest>

using namespace hvi;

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

QTEST_GUILESS_MAIN(TestReadingsModel)
#include "tst_readingsmodel.moc"
