// The trend plots' statements on a real server whose D_TIME is a timestamp:
// the bound times compare right through QPSQL (bound as text, read by the
// server as a timestamp) and through QODBC (bound as a date-time).

#include "realserver.h"
#include "sqlobjects.h"
#include "trendqueries.h"

#include <QDateTime>
#include <QTest>

#include <memory>

using namespace hvi;
using namespace hvi::test;

// Reads trends and sensors from a running server through each available driver; the server is
// started once for the whole case.
class TestTrendServer : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void range_data();
    void range();
    void sensors_data();
    void sensors();

private:
    std::unique_ptr<RealServer> m_server;
};

void TestTrendServer::initTestCase()
{
    // The whole case is skipped when no server can be run here.
    if (const QString why = RealServer::missing(); !why.isEmpty())
        QSKIP(qPrintable(why));
    m_server = std::make_unique<RealServer>();
    QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
}

void TestTrendServer::cleanupTestCase()
{
    m_server.reset();
}

void TestTrendServer::range_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<qint64>("sensor");
    QTest::addColumn<int>("fromMinutes");
    QTest::addColumn<int>("toMinutes");
    QTest::addColumn<qint64>("rows");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");

    // The server's laboratory: a reading every 10 minutes back from the
    // server's local time (minute 0), sensors 1 and 2 in turn; sensor 1 at
    // 0, -20 and -40 minutes with 21.5, 22.0 and 22.5.
    for (const QString &driver : RealServer::drivers()) {
        const QByteArray d = driver.toLatin1();
        // -45 to +5 minutes covers the readings at 0, -20 and -40 minutes: three rows spanning
        // 21.5 to 22.5.
        QTest::newRow(d + " sensor 1, the last 45 minutes") << driver << qint64(1) << -45 << 5 << qint64(3) << 21.5
                                                            << 22.5;
        // -30 to +5 keeps only 0 and -20: 21.5 and 22.0.
        QTest::newRow(d + " sensor 1, its two latest") << driver << qint64(1) << -30 << 5 << qint64(2) << 21.5 << 22.0;
        QTest::newRow(d + " sensor 2, at -10 and -30") << driver << qint64(2) << -45 << 5 << qint64(2) << 21.75 << 22.25;
        // No seeded reading lies in this window, so min and max are NaN.
        QTest::newRow(d + " an hour before") << driver << qint64(1) << -120 << -60 << qint64(0) << qQNaN() << qQNaN();
    }
}

void TestTrendServer::range()
{
    QFETCH(QString, driver);
    QFETCH(qint64, sensor);
    QFETCH(int, fromMinutes);
    QFETCH(int, toMinutes);
    QFETCH(qint64, rows);
    QFETCH(double, min);
    QFETCH(double, max);
    // A driver that is not available skips only its own rows.
    if (const QString why = RealServer::missing(driver); !why.isEmpty())
        QSKIP(qPrintable(why));
    TSQLConnection connection;
    connection.configure(m_server->settings(driver, 10));
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Unlike the SQLite tests, no zone is passed here, so readSensorTrend's default applies.
    const SensorTrend trend =
        readSensorTrend(connection, sensor, now + fromMinutes * 60000LL, now + toMinutes * 60000LL, 100);
    connection.shutDown(5000);
    QCOMPARE(trend.rows, rows);
    QCOMPARE(trend.temperature.samples(), rows);
    double low = qQNaN();
    double high = qQNaN();
    // Minimum and maximum over the non-empty columns; low and high stay NaN if every column is
    // empty.
    for (const TrendColumn &c : trend.temperature.columns()) {
        if (c.empty())
            continue;
        low = qIsNaN(low) ? c.min : std::min(low, c.min);
        high = qIsNaN(high) ? c.max : std::max(high, c.max);
    }
    // With no rows, only the NaN is checked; min and max are not compared.
    if (rows == 0) {
        QVERIFY(qIsNaN(low));
        return;
    }
    QCOMPARE(low, min);
    QCOMPARE(high, max);
}

void TestTrendServer::sensors_data()
{
    QTest::addColumn<QString>("driver");
    RealServer::addDriverRows();
}

void TestTrendServer::sensors()
{
    QFETCH(QString, driver);
    if (const QString why = RealServer::missing(driver); !why.isEmpty())
        QSKIP(qPrintable(why));
    TSQLConnection connection;
    connection.configure(m_server->settings(driver, 10));
    // Only sensors 1 and 2 were seeded, listed in ascending order.
    QCOMPARE(readSensors(connection), (QList<qint64>{1, 2}));
    connection.shutDown(5000);
}

QTEST_GUILESS_MAIN(TestTrendServer)
#include "tst_trendserver.moc"
