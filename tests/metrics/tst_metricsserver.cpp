// The metrics server over a real socket: /metrics in the text format, 404
// for every other path and verb, a port in use refused with the reason. The
// same on both systems, whichever HTTP library serves.

#include "metricsboard.h"
#include "metricsserver.h"
#include "httpget.h"
#include "metricssample.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

using namespace hvi;
using namespace hvi::test;

class TestMetricsServer : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void server_data();
    void server();
    void portInUse();
};

void TestMetricsServer::server_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("verb");
    QTest::addColumn<int>("status");
    QTest::newRow("GET /metrics") << "/metrics" << QByteArray("GET") << 200;
    QTest::newRow("GET /") << "/" << QByteArray("GET") << 404;
    QTest::newRow("GET /metrics/x") << "/metrics/x" << QByteArray("GET") << 404;
    QTest::newRow("POST /metrics") << "/metrics" << QByteArray("POST") << 404;
    QTest::newRow("HEAD /metrics") << "/metrics" << QByteArray("HEAD") << 404;
    QTest::newRow("GET /metrics?x=1") << "/metrics?x=1" << QByteArray("GET") << 200;
}

void TestMetricsServer::server()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, verb);
    QFETCH(int, status);
    auto board = std::make_shared<MetricsBoard>();
    board->set(fullSnapshot());
    MetricsServer server(board);
    QString error;
    const quint16 port = server.listen(QHostAddress::LocalHost, 0, &error);
    QVERIFY2(port != 0, qPrintable(error));
    const Reply reply = fetch(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)), verb);
    QCOMPARE(reply.status, status);
    if (status == 200) {
        QCOMPARE(reply.contentType, QByteArray(metricsContentType));
        QCOMPARE(reply.body, formatMetrics(fullSnapshot()));
    }
}

void TestMetricsServer::portInUse()
{
    // Another program holds the port: no server, and the reason in Qt's
    // words, whichever library tried.
    QTcpServer other;
    QVERIFY(other.listen(QHostAddress::LocalHost, 0));
    MetricsServer server(std::make_shared<MetricsBoard>());
    QString error;
    QCOMPARE(server.listen(QHostAddress::LocalHost, other.serverPort(), &error), quint16(0));
    QCOMPARE(server.port(), quint16(0));
    QCOMPARE(error, QStringLiteral("The bound address is already in use"));
    // The port held stays the other's: it still takes a connection.
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, other.serverPort());
    QVERIFY(client.waitForConnected(10000));
    QVERIFY(other.waitForNewConnection(10000));
}

QTEST_GUILESS_MAIN(TestMetricsServer)
#include "tst_metricsserver.moc"
