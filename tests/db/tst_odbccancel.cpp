// A call that hangs on the real server through QODBC and Debian's psqlODBC
// driver is ended with SQLCancel on its statement handle: the server holds
// the statement (it waits for a lock another session keeps), the call fails
// within QueryTimeout + 1 s, the server logs the cancel, the call's thread
// ends while the lock is still held, and the next call logs on afresh.

#include "Un_MyDM.h"
#include "realserver.h"
#include "sqlobjects.h"
#include "statements.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

using namespace hvi;
using namespace hvi::test;

class TestOdbcCancel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void heldStatementEndedBySqlCancel();
};

namespace {
QString readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}
} // namespace

void TestOdbcCancel::heldStatementEndedBySqlCancel()
{
    if (const QString why = RealServer::missing(QStringLiteral("QODBC")); !why.isEmpty())
        QSKIP(qPrintable(why));
    RealServer server;
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    QVERIFY2(server.setPendingCount(6), qPrintable(server.errorString()));
    QVERIFY2(server.exec(QStringLiteral("grant all on b_ctn_autolot to %1").arg(server.user())),
             qPrintable(server.errorString()));

    Tmydm dm;
    dm.SQLConn->configure(server.settings(QStringLiteral("QODBC"), 2));
    const QString count = sql::PendingCount;
    QCOMPARE(dm.QueryScalar(count), 6);
    const int logons = server.connectionCount();

    const QString lockName = QStringLiteral("hvi-lock");
    {
        QSqlDatabase lock = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), lockName);
        lock.setDatabaseName(server.odbcConnectionString());
        QVERIFY2(lock.open(), qPrintable(lock.lastError().text()));
        QVERIFY(lock.transaction());
        QSqlQuery q(lock);
        QVERIFY2(q.exec(QStringLiteral("LOCK TABLE b_ctn_autolot IN ACCESS EXCLUSIVE MODE")),
                 qPrintable(q.lastError().text()));

        QElapsedTimer took;
        took.start();
        QCOMPARE(dm.QueryScalar(count), -2);
        const qint64 ms = took.elapsed();
        qInfo("the held count failed after %lld ms (QueryTimeout 2 s)", ms);
        QVERIFY2(ms < 3000, qPrintable(QString::number(ms)));
        // Ended on the server by the cancel, not only given up on: its
        // thread goes while the lock is still held.
        QTRY_COMPARE_WITH_TIMEOUT(TSQLConnection::abandonedCalls(), 0, 3000);
        QTRY_VERIFY_WITH_TIMEOUT(readAll(server.logFile()).contains(QStringLiteral("canceling statement due to user request")),
                                 3000);
        QVERIFY(lock.rollback());
        lock.close();
    }
    QSqlDatabase::removeDatabase(lockName);

    QCOMPARE(dm.QueryScalar(count), 6);
    QVERIFY(server.connectionCount() > logons);
}

QTEST_MAIN(TestOdbcCancel)
#include "tst_odbccancel.moc"
