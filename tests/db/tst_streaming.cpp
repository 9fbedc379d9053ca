// The statement objects on a real server, through the drivers that stream
// their results row by row as Oracle's do (QPSQL, and QODBC with Debian's
// PostgreSQL ODBC driver registered with unixODBC), where SQLite's results
// are read whole at the open: walking a result across batches, first, next
// and end-of-data, refresh, close and re-open, NULLs, a statement the server
// rejects, and the server gone in the middle of a walk.

#include "errors.h"
#include "realserver.h"
#include "sqlobjects.h"

#include <QTest>

#include <memory>

using namespace hvi;
using namespace hvi::test;

class TestStreaming : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void walk_data();
    void walk();
    void refreshAndReopenSeeCurrentData_data();
    void refreshAndReopenSeeCurrentData();
    void rejectedStatement_data();
    void rejectedStatement();
    void serverGoneMidWalk_data();
    void serverGoneMidWalk();

private:
    [[nodiscard]] ConnectionSettings settings(const QString &driver) const;

    std::unique_ptr<RealServer> m_server;
    std::unique_ptr<TSQLConnection> m_connection;
    std::unique_ptr<TSQLQuery> m_query;
};

void TestStreaming::initTestCase()
{
    if (const QString why = RealServer::missing(); !why.isEmpty())
        QSKIP(qPrintable(why));
    m_server = std::make_unique<RealServer>();
    QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
    QVERIFY(m_server->exec(QStringLiteral("create table series as select g, case when g % 3 = 0 then null else "
                                          "'v' || g end as label from generate_series(1, 1500) g")));
    QVERIFY(m_server->exec(QStringLiteral("grant select on series to insuser")));
}

void TestStreaming::cleanupTestCase()
{
    m_server.reset();
}

void TestStreaming::init()
{
    m_connection = std::make_unique<TSQLConnection>();
    m_query = std::make_unique<TSQLQuery>(QStringLiteral("SQLQueryA"));
    m_query->setConnection(m_connection.get());
}

void TestStreaming::cleanup()
{
    m_query.reset();
    m_connection.reset();
}

ConnectionSettings TestStreaming::settings(const QString &driver) const
{
    return m_server->settings(driver, 10);
}

void TestStreaming::walk_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("nulls");
    QTest::addColumn<QString>("last");
    const QString all = QStringLiteral("select g, label from series order by g");
    const QString none = QStringLiteral("select g, label from series where g < 0");
    const QString one = QStringLiteral("select g, label from series where g = 1");
    const QString batch = QStringLiteral("select g, label from series where g <= %1 order by g").arg(TSQLQuery::batchRows);
    for (const QString &driver : {QStringLiteral("QPSQL"), QStringLiteral("QODBC")}) {
        QTest::addRow("%s: 1500 rows over several batches", qPrintable(driver)) << driver << all << 1500 << 500 << "v1499";
        QTest::addRow("%s: no row", qPrintable(driver)) << driver << none << 0 << 0 << "";
        QTest::addRow("%s: one row", qPrintable(driver)) << driver << one << 1 << 0 << "v1";
        QTest::addRow("%s: exactly one batch", qPrintable(driver))
            << driver << batch << TSQLQuery::batchRows << TSQLQuery::batchRows / 3 << "v512";
    }
}

void TestStreaming::walk()
{
    QFETCH(QString, driver);
    QFETCH(QString, sql);
    QFETCH(int, rows);
    QFETCH(int, nulls);
    QFETCH(QString, last);
    m_connection->configure(settings(driver));
    m_query->setSql(sql);
    m_query->open();
    QCOMPARE(m_query->fieldCount(), 2);
    QCOMPARE(m_query->eof(), rows == 0);
    // first() right after the open changes nothing.
    m_query->first();
    int seen = 0;
    int nullsSeen = 0;
    qlonglong previous = 0;
    QString lastLabel;
    while (!m_query->eof()) {
        const qlonglong g = m_query->field(0).toLongLong();
        QCOMPARE(g, previous + 1);
        previous = g;
        const QVariant label = m_query->fieldByName(QStringLiteral("label"));
        if (label.isNull())
            ++nullsSeen;
        else
            lastLabel = label.toString();
        ++seen;
        m_query->next();
    }
    QCOMPARE(seen, rows);
    QCOMPARE(nullsSeen, nulls);
    QCOMPARE(lastLabel, last);
    // At end-of-data a column reads as NULL of its type; next() stays there.
    QVERIFY(m_query->field(1).isNull());
    m_query->next();
    QVERIFY(m_query->eof());
    QCOMPARE(m_connection->logonCount(), 1);
}

void TestStreaming::refreshAndReopenSeeCurrentData_data()
{
    QTest::addColumn<QString>("driver");
    RealServer::addDriverRows();
}

void TestStreaming::refreshAndReopenSeeCurrentData()
{
    QFETCH(QString, driver);
    QVERIFY(m_server->setPendingCount(4));
    m_connection->configure(settings(driver));
    m_query->setSql(QStringLiteral("select count(*) as ct from b_ctn_autolot where N_ISCHECKED=1"));
    m_query->open();
    QCOMPARE(m_query->field(0).toInt(), 4);

    QVERIFY(m_server->setPendingCount(6));
    m_query->refresh();
    QCOMPARE(m_query->field(0).toInt(), 6);

    // A walk left half way, then first(): the statement runs again.
    m_query->setSql(QStringLiteral("select g from series order by g"));
    m_query->open();
    for (int i = 0; i < TSQLQuery::batchRows + 10; ++i)
        m_query->next();
    QCOMPARE(m_query->field(0).toLongLong(), qlonglong(TSQLQuery::batchRows + 11));
    m_query->first();
    QCOMPARE(m_query->field(0).toLongLong(), 1LL);

    m_query->close();
    QVERIFY(!m_query->isOpen());
    QVERIFY(m_query->eof());
    QVERIFY_THROWS_EXCEPTION(DatabaseError, (void)m_query->field(0));
    m_query->open();
    QCOMPARE(m_query->field(0).toLongLong(), 1LL);
    // Closing the connection closes the query; the next open logs on anew.
    m_connection->close();
    QVERIFY(!m_query->isOpen());
    m_query->open();
    QCOMPARE(m_query->field(0).toLongLong(), 1LL);
    QCOMPARE(m_connection->logonCount(), 2);
}

void TestStreaming::rejectedStatement_data()
{
    QTest::addColumn<QString>("driver");
    RealServer::addDriverRows();
}

void TestStreaming::rejectedStatement()
{
    QFETCH(QString, driver);
    m_connection->configure(settings(driver));
    // Not valid for this server: a subquery in FROM without an alias.
    m_query->setSql(QStringLiteral("select * from (select 1)"));
    QVERIFY_THROWS_EXCEPTION(DatabaseError, m_query->open());
    QVERIFY(!m_query->isOpen());
    m_query->setSql(QStringLiteral("select count(*) from no_such_table"));
    try {
        m_query->open();
        QFAIL("a missing table was accepted");
    } catch (const DatabaseError &e) {
        QVERIFY2(e.message().contains(QLatin1String("no_such_table")), qPrintable(e.message()));
        QVERIFY(!e.message().contains(m_server->password()));
    }
    // The logon is still good for the next statement.
    m_query->setSql(QStringLiteral("select count(*) from v$session"));
    m_query->open();
    QVERIFY(m_query->field(0).toInt() >= 1);
}

void TestStreaming::serverGoneMidWalk_data()
{
    QTest::addColumn<QString>("driver");
    RealServer::addDriverRows();
}

void TestStreaming::serverGoneMidWalk()
{
    QFETCH(QString, driver);
    m_connection->configure(settings(driver));
    m_query->setSql(QStringLiteral("select g, label from series order by g"));
    m_query->open();
    int walked = 0;
    QVERIFY2(m_server->stop(), qPrintable(m_server->errorString()));
    // Rows already in hand are read; the next batch fails, and the object
    // is closed with the error.
    bool failed = false;
    try {
        while (!m_query->eof()) {
            m_query->next();
            ++walked;
        }
    } catch (const DatabaseError &) {
        failed = true;
    }
    // A driver may have had the whole result from the server already.
    QVERIFY(failed || walked == 1500);
    if (failed) {
        QVERIFY(walked >= TSQLQuery::batchRows - 1);
        QVERIFY(!m_query->isOpen());
    }
    // Between two ticks: the next open fails, until the server is back.
    m_connection->close();
    QVERIFY_THROWS_EXCEPTION(DatabaseError, m_query->open());
    QVERIFY2(m_server->startAgain(), qPrintable(m_server->errorString()));
    m_query->open();
    QCOMPARE(m_query->field(0).toLongLong(), 1LL);
}

QTEST_GUILESS_MAIN(TestStreaming)
#include "tst_streaming.moc"
