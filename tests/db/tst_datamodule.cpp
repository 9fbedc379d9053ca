// The data module against a real SQLite file: the scalar query, the
// statement objects' open/close rules and the connection settings file.

#include "errors.h"
#include "Un_MyDM.h"
#include "filemode.h"
#include "logcatcher.h"
#include "scopedstate.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace hvi;
using namespace hvi::test;

class TestDataModule : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void queryScalar_data();
    void queryScalar();
    void queryScalarUnreachableDatabase();
    void queryScalarLogsOnAnewEachCall();
    void queryScalarClosesEveryQuery();
    void replacingTextClosesEvenWhenEqual();
    void openConnectsFirstAndReadsForward();
    void everyOpenSeesCurrentData();
    void twoColumnsWithTheSameName();
    void settingsFile_data();
    void settingsFile();
    void settingsRefusedPasswordNeverInMessage();
    void settingsProblemsAreLogged();
    void driverTimeoutsFromTheQueryTimeout_data();
    void driverTimeoutsFromTheQueryTimeout();

private:
    // Lives for the whole test case and holds the SQLite fixture and every settings file the tests
    // write.
    QTemporaryDir m_dir;
    QString m_db;
    // Recreated before and destroyed after each test, so no connection or open statement carries
    // from one test to the next.
    std::unique_ptr<Tmydm> m_dm;
};

void TestDataModule::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_db = m_dir.filePath(QStringLiteral("lab.db"));
    {
        // The fixture is built over a connection of its own name, in an inner scope so the
        // database and query handles are gone before removeDatabase, which Qt warns about while a
        // handle is still held.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fixture"));
        db.setDatabaseName(m_db);
        QVERIFY(db.open());
        QSqlQuery q(db);
        // The values cover QueryScalar's conversions: whole numbers as text, a leading blank,
        // letters, a fraction, empty text and NULL; numbers holds halves for the rounding rows and
        // a NULL integer.
        const char *statements[] = {
            // As in the laboratory's demo: a writer never waits for the monitor.
            "PRAGMA journal_mode=WAL",
            "CREATE TABLE \"v$parameter\" (name VARCHAR2(80), value VARCHAR2(512))",
            "INSERT INTO \"v$parameter\" VALUES ('processes', '300'), ('sessions', '472'),"
            " ('letters', 'abc'), ('fraction', '12.5'), ('empty', ''), ('nothing', NULL),"
            " ('blank', ' 42')",
            "CREATE TABLE \"v$session\" (sid INTEGER)",
            "INSERT INTO \"v$session\" VALUES (1), (2), (3)",
            "CREATE TABLE numbers (n FLOAT, i INTEGER)",
            "INSERT INTO numbers VALUES (12.5, NULL), (13.5, 7), (-2.5, 8), (2.6, 9)",
            "CREATE TABLE pairs (a INTEGER, b INTEGER)",
            "INSERT INTO pairs VALUES (1, 10), (2, 20)",
        };
        // Any failing statement stops the run with the driver's error text.
        for (const char *s : statements)
            QVERIFY2(q.exec(QString::fromLatin1(s)), qPrintable(q.lastError().text()));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fixture"));
}

void TestDataModule::init()
{
    // DataModuleCreate runs first and configure after it, so the fixture's settings replace
    // whatever DataModuleCreate set up.
    m_dm = std::make_unique<Tmydm>();
    m_dm->DataModuleCreate();
    ConnectionSettings s;
    s.driver = QStringLiteral("QSQLITE");
    s.database = m_db;
    m_dm->SQLConn->configure(s);
}

void TestDataModule::cleanup()
{
    m_dm.reset();
}

// The rows expect -2 for any failure or any text that is not a whole number, and 0 for a numeric
// column with no row or a NULL.
void TestDataModule::queryScalar_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("result");
    QTest::newRow("text 300") << "select value from v$parameter where name = 'processes' " << 300;
    QTest::newRow("text with leading blank") << "select value from v$parameter where name = 'blank'" << 42;
    QTest::newRow("numeric count") << "select count(*) from v$session" << 3;
    QTest::newRow("text abc") << "select value from v$parameter where name = 'letters'" << -2;
    QTest::newRow("text 12.5") << "select value from v$parameter where name = 'fraction'" << -2;
    QTest::newRow("empty text") << "select value from v$parameter where name = 'empty'" << -2;
    QTest::newRow("NULL text") << "select value from v$parameter where name = 'nothing'" << -2;
    // With no row the answer depends on the column: -2 for this text column, 0 for the numeric one
    // below.
    QTest::newRow("no row, text column") << "select value from v$parameter where name = 'none'" << -2;
    QTest::newRow("no row, numeric column") << "select i from numbers where 1 = 0" << 0;
    QTest::newRow("NULL numeric") << "select i from numbers where n = 12.5" << 0;
    // Fractions round half to even: 12.5 to 12, 13.5 to 14, -2.5 to -2, while 2.6 goes to 3.
    QTest::newRow("12.5 rounds to even 12") << "select n from numbers where n = 12.5" << 12;
    QTest::newRow("13.5 rounds to even 14") << "select n from numbers where n = 13.5" << 14;
    QTest::newRow("-2.5 rounds to even -2") << "select n from numbers where n = -2.5" << -2;
    QTest::newRow("2.6 rounds to 3") << "select n from numbers where n = 2.6" << 3;
    QTest::newRow("first row only") << "select a from pairs order by a desc" << 2;
    // 3000000000 is above 2147483647, the largest 32-bit int, so the call fails instead of
    // wrapping.
    QTest::newRow("too large for 32 bits") << "select 3000000000" << -2;
    QTest::newRow("rejected statement") << "select frobnicate from nowhere" << -2;
    // Later tests still find the two rows of pairs, so this statement must leave the table as it
    // is.
    QTest::newRow("not a query") << "delete from pairs" << -2;
    QTest::newRow("empty statement") << "" << -2;
}

void TestDataModule::queryScalar()
{
    QFETCH(QString, sql);
    QFETCH(int, result);
    QCOMPARE(m_dm->QueryScalar(sql), result);
    // A second call behaves like the first.
    QCOMPARE(m_dm->QueryScalar(sql), result);
}

// The file's folder does not exist, so the open fails; the check after two calls shows no file was
// created along the way.
void TestDataModule::queryScalarUnreachableDatabase()
{
    ConnectionSettings s;
    s.driver = QStringLiteral("QSQLITE");
    s.database = m_dir.filePath(QStringLiteral("no/such/folder/lab.db"));
    m_dm->SQLConn->configure(s);
    QCOMPARE(m_dm->QueryScalar(QStringLiteral("select count(*) from v$session")), -2);
    QCOMPARE(m_dm->QueryScalar(QStringLiteral("select count(*) from v$session")), -2);
    QVERIFY(!QFile::exists(s.database));

    // A driver that is not installed (no Oracle client here) is a failure too.
    s.driver = QStringLiteral("QOCI");
    s.database = QStringLiteral("Cotton");
    m_dm->SQLConn->configure(s);
    QCOMPARE(m_dm->QueryScalar(QStringLiteral("select count(*) from v$session")), -2);
}

void TestDataModule::queryScalarLogsOnAnewEachCall()
{
    // Each QueryScalar call logs on again, one logon per call, even though the connection from the
    // first call is still up.
    const int before = m_dm->SQLConn->logonCount();
    QCOMPARE(m_dm->QueryScalar(QStringLiteral("select count(*) from v$session")), 3);
    QCOMPARE(m_dm->QueryScalar(QStringLiteral("select count(*) from v$session")), 3);
    QCOMPARE(m_dm->SQLConn->logonCount(), before + 2);
    // The connection stays up after the call, for the other monitors.
    QVERIFY(m_dm->SQLConn->connected());
}

void TestDataModule::queryScalarClosesEveryQuery()
{
    // Three statement objects are left open, then a single QueryScalar call must close all of
    // them.
    m_dm->SQLQueryA->setSql(QStringLiteral("select a from pairs"));
    m_dm->SQLQueryB->setSql(QStringLiteral("select count(*) as ct from pairs"));
    m_dm->SQLQueryC->setSql(QStringLiteral("select b from pairs"));
    m_dm->SQLQueryA->open();
    m_dm->SQLQueryB->open();
    m_dm->SQLQueryC->open();
    QVERIFY(m_dm->SQLQueryA->isOpen() && m_dm->SQLQueryB->isOpen() && m_dm->SQLQueryC->isOpen());
    (void)m_dm->QueryScalar(QStringLiteral("select count(*) from v$session"));
    QVERIFY(!m_dm->SQLQueryA->isOpen());
    QVERIFY(!m_dm->SQLQueryB->isOpen());
    QVERIFY(!m_dm->SQLQueryC->isOpen());
    // Also after a failing call.
    m_dm->SQLQueryB->open();
    QCOMPARE(m_dm->QueryScalar(QStringLiteral("select nope")), -2);
    QVERIFY(!m_dm->SQLQueryB->isOpen());
    // The statements stay in place, and an open works again.
    m_dm->SQLQueryB->open();
    // The text set before survives the close, so opening again reruns it and counts the two rows.
    QCOMPARE(m_dm->SQLQueryB->field(0).toInt(), 2);
}

void TestDataModule::replacingTextClosesEvenWhenEqual()
{
    TSQLQuery *q = m_dm->SQLQueryB;
    const QString sql = QStringLiteral("select count(*) as ct from pairs");
    q->setSql(sql);
    q->open();
    QVERIFY(q->isOpen());
    // Setting the same text again still closes the query; the text itself stays.
    q->setSql(sql);
    QVERIFY(!q->isOpen());
    QCOMPARE(q->sql(), sql);
}

void TestDataModule::openConnectsFirstAndReadsForward()
{
    // A fresh module has not logged on after init; open logs on by itself.
    QVERIFY(!m_dm->SQLConn->connected());
    TSQLQuery *q = m_dm->SQLQueryA;
    q->setSql(QStringLiteral("select a, b from pairs order by a"));
    q->open();
    QVERIFY(m_dm->SQLConn->connected());
    QVERIFY(!q->eof());
    QCOMPARE(q->field(0).toInt(), 1);
    // Field names match regardless of case: "B" finds column b.
    QCOMPARE(q->fieldByName(QStringLiteral("B")).toInt(), 10);
    q->next();
    QCOMPARE(q->fieldByName(QStringLiteral("a")).toInt(), 2);
    q->next();
    // eof turns true only once next moves past the last row.
    QVERIFY(q->eof());
    // first() goes back by executing again.
    q->first();
    QCOMPARE(q->field(0).toInt(), 1);
    QVERIFY_THROWS_EXCEPTION(DatabaseError, (void)q->fieldByName(QStringLiteral("missing")));
    // Closing a query leaves the connection up.
    q->close();
    QVERIFY(m_dm->SQLConn->connected());
    // A closed query has no current row, so reading a field throws.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, (void)q->field(0));

    // A result without rows stands at end-of-data at once.
    q->setSql(QStringLiteral("select a from pairs where a > 5"));
    q->open();
    QVERIFY(q->eof());
    // On an empty result the field reads as a null QVariant and does not throw.
    QVERIFY(q->field(0).isNull());

    // Refresh executes again and sees new data of another writer.
    q->setSql(QStringLiteral("select count(*) from pairs"));
    q->open();
    QCOMPARE(q->field(0).toInt(), 2);
    {
        // The writer works in an inner scope so its handle is gone before removeDatabase; the
        // added row is deleted again so later tests still see two rows.
        QSqlDatabase w = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("writer"));
        w.setDatabaseName(m_db);
        QVERIFY(w.open());
        QSqlQuery(w).exec(QStringLiteral("insert into pairs values (3, 30)"));
        // refresh runs the statement again, so the count sees the writer's row.
        q->refresh();
        QCOMPARE(q->field(0).toInt(), 3);
        QSqlQuery(w).exec(QStringLiteral("delete from pairs where a = 3"));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("writer"));
}

void TestDataModule::everyOpenSeesCurrentData()
{
    // The monitors leave their queries open between ticks; on SQLite an
    // unfinished statement would hold the whole connection on an old
    // snapshot, and the counts would freeze.
    QSqlDatabase w = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("writer2"));
    w.setDatabaseName(m_db);
    QVERIFY(w.open());
    TSQLQuery *count = m_dm->SQLQueryB;
    TSQLQuery *scan = m_dm->SQLQueryC;
    count->setSql(QStringLiteral("select count(*) from pairs"));
    count->open();
    QCOMPARE(count->field(0).toInt(), 2);
    scan->setSql(QStringLiteral("select a from pairs order by a"));
    scan->open(); // stopped on its first row, as a scan that ends early
    QVERIFY(QSqlQuery(w).exec(QStringLiteral("insert into pairs values (3, 30)")));
    // The refresh sees the third row although scan still stands open on the same connection.
    count->refresh();
    QCOMPARE(count->field(0).toInt(), 3);
    m_dm->SQLQueryA->setSql(QStringLiteral("select max(a) from pairs"));
    m_dm->SQLQueryA->open();
    // A query opened after the write sees it too.
    QCOMPARE(m_dm->SQLQueryA->field(0).toInt(), 3);
    // The open scan still walks its own rows.
    QCOMPARE(scan->field(0).toInt(), 1);
    scan->next();
    QCOMPARE(scan->field(0).toInt(), 2);
    scan->next();
    // The scan ends after two rows: the row inserted after it was opened is not among them.
    QVERIFY(scan->eof());
    QVERIFY(QSqlQuery(w).exec(QStringLiteral("delete from pairs where a = 3")));
    w.close();
    // The handle is dropped before removeDatabase so Qt does not warn that the connection is still
    // in use.
    w = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("writer2"));
}

void TestDataModule::twoColumnsWithTheSameName()
{
    TSQLQuery *q = m_dm->SQLQueryC;
    // Two result columns share the name N_MAXID; open must accept them and report all three
    // columns.
    q->setSql(QStringLiteral("SELECT a, Max(a) N_MAXID, Max(b) N_MAXID FROM pairs GROUP BY a"));
    q->open();
    QCOMPARE(q->fieldCount(), 3);
    QVERIFY(!q->eof());
}

void TestDataModule::settingsFile_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<int>("permissions"); // octal file mode
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("user");
    QTest::addColumn<int>("timeout");
    // Rows that keep the default expect defaultQueryTimeout itself, so the test holds whatever its
    // value is.
    const int byDefault = ConnectionSettings::defaultQueryTimeout;
    const QString withPassword = QStringLiteral("[Database]\nDriver=QODBC\nDatabase=DSN=Cotton\nUser=InsUser\nPassword=s3cret\n");
    // A file with a password is accepted only when group and others have no access: 0600 passes,
    // 0640 and 0604 are refused.
    QTest::newRow("password, owner only") << withPassword << 0600 << true << "QODBC" << "InsUser" << byDefault;
    QTest::newRow("password, group may read") << withPassword << 0640 << false << "" << "" << 0;
    QTest::newRow("password, world may read") << withPassword << 0604 << false << "" << "" << 0;
    // Without a password any mode is accepted; the file names no user and User comes out as the
    // default InsUser.
    QTest::newRow("no password, world may read")
        << QStringLiteral("[Database]\nDriver=QSQLITE\nDatabase=/tmp/x.db\n") << 0644 << true << "QSQLITE"
        << "InsUser" << byDefault;
    // With no file at all the defaults are driver QOCI, user InsUser and database Cotton.
    QTest::newRow("no file") << QString() << 0 << true << "QOCI" << "InsUser" << byDefault;
    const QString timeout = QStringLiteral("[Database]\nDriver=QSQLITE\nQueryTimeout=%1\n");
    QTest::newRow("query timeout 5") << timeout.arg(5) << 0600 << true << "QSQLITE" << "InsUser" << 5;
    // 0 is kept and means no limit; a negative or non-numeric value falls back to the default.
    QTest::newRow("query timeout 0: no limit") << timeout.arg(0) << 0600 << true << "QSQLITE" << "InsUser" << 0;
    QTest::newRow("query timeout negative") << timeout.arg(-3) << 0600 << true << "QSQLITE" << "InsUser" << byDefault;
    QTest::newRow("query timeout text") << timeout.arg("soon") << 0600 << true << "QSQLITE" << "InsUser" << byDefault;
}

void TestDataModule::settingsFile()
{
    QFETCH(QString, content);
    QFETCH(int, permissions);
    QFETCH(bool, accepted);
    QFETCH(QString, driver);
    QFETCH(QString, user);
    QFETCH(int, timeout);
    // A file of its own per row: QSettings caches a file it has read by its
    // size and time, which two rows written within a second may share.
    const QString path = m_dir.filePath(QStringLiteral("connection-%1.ini").arg(qHash(QString::fromLatin1(QTest::currentDataTag()))));
    // The file is removed first, so the "no file" row reads a path where nothing exists.
    QFile::remove(path);
    if (!content.isNull()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content.toUtf8());
        f.close();
        // The mode is set after writing, so the file's permissions are exactly the row's.
        QVERIFY(setFileMode(path, permissions));
    }
    if (!accepted) {
        // A refused file throws Error rather than returning settings.
        QVERIFY_THROWS_EXCEPTION(Error, (void)readConnectionSettings(path));
        return;
    }
    const ConnectionSettings s = readConnectionSettings(path);
    QCOMPARE(s.driver, driver);
    QCOMPARE(s.user, user);
    QCOMPARE(s.queryTimeout, timeout);
    // Database is checked only without a file, where it must come from the defaults.
    if (content.isNull())
        QCOMPARE(s.database, QStringLiteral("Cotton"));
}

void TestDataModule::settingsRefusedPasswordNeverInMessage()
{
    const QString path = m_dir.filePath(QStringLiteral("open.ini"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[Database]\nPassword=Qa7_secret\n");
    f.close();
    QVERIFY(setFileMode(path, 0604));
    // The environment variable points DataModuleCreate at this file, which it reads and refuses.
    const ScopedEnv config("HVI_MONITOR_CONFIG", path);
    Tmydm dm;
    try {
        dm.DataModuleCreate();
        QFAIL("a readable password file was accepted");
    } catch (const Error &e) {
        // The message names the file with native separators and gives the owner-only advice, yet
        // never shows the password.
        QVERIFY(e.message().contains(QDir::toNativeSeparators(path)));
        QVERIFY(e.message().contains(ownerOnlyAdviceWord()));
        QVERIFY(!e.message().contains(QStringLiteral("Qa7_secret")));
    }
    // The refused password is not used for a logon either.
    QCOMPARE(dm.SQLConn->settings().password, QString());
    // With the settings refused, the logon fails and QueryScalar returns -2.
    QCOMPARE(dm.QueryScalar(QStringLiteral("select 1")), -2);
}

void TestDataModule::settingsProblemsAreLogged()
{
    const QString path = m_dir.filePath(QStringLiteral("problems.ini"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Port=70000 is above 65535, the highest TCP port, and QueryTimeout=abc is not a number; both
    // sit in an otherwise usable file.
    f.write("[Database]\nDriver=QSQLITE\nDatabase=/tmp/x.db\nPassword=Qa7_secret\nQueryTimeout=abc\nPort=70000\n");
    f.close();
    QVERIFY(setFileMode(path, 0600));
    const ScopedEnv config("HVI_MONITOR_CONFIG", path);
    LogCatcher log("hvi.settings");
    Tmydm dm;
    dm.DataModuleCreate();
    // The defaults are used, and each value is logged with the file and key.
    QCOMPARE(dm.SQLConn->settings().queryTimeout, ConnectionSettings::defaultQueryTimeout);
    QCOMPARE(dm.SQLConn->settings().port, -1);
    const QStringList warnings = log.texts(QtWarningMsg);
    // Exactly one warning per bad value, Port's first, each beginning with the file, the section
    // and the key.
    QCOMPARE(warnings.size(), 2);
    // The file as the system writes its names (backslashes on Windows).
    const QString file = QDir::toNativeSeparators(path);
    QVERIFY(warnings.at(0).startsWith(file + QStringLiteral(": [Database] Port=70000")));
    QVERIFY(warnings.at(1).startsWith(file + QStringLiteral(": [Database] QueryTimeout=abc")));
    // The password appears in no warning.
    QVERIFY(!warnings.join(QLatin1Char(' ')).contains(QStringLiteral("Qa7_secret")));
}

void TestDataModule::driverTimeoutsFromTheQueryTimeout_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<int>("timeout");
    QTest::addColumn<QString>("connectOptions");
    QTest::addColumn<QString>("expected");
    // The PostgreSQL rows expect connect_timeout, keepalives_idle and tcp_user_timeout (in
    // milliseconds) from the query timeout, keepalives_interval at a third of it (60 to 20, 30 to
    // 10) but not below 1, and three keepalive probes.
    QTest::newRow("QPSQL") << "QPSQL" << 60 << ""
                           << "connect_timeout=60;keepalives=1;keepalives_idle=60;keepalives_interval=20;"
                              "keepalives_count=3;tcp_user_timeout=60000";
    // connect_timeout is raised to 2, the least that libpq takes, while the other options keep the
    // 1 s.
    QTest::newRow("QPSQL, 1 s: libpq's least connect time-out")
        << "QPSQL" << 1 << ""
        << "connect_timeout=2;keepalives=1;keepalives_idle=1;keepalives_interval=1;keepalives_count=3;"
           "tcp_user_timeout=1000";
    // A connect_timeout already in the settings is kept and no computed one is added; the other
    // computed options follow the settings' own.
    QTest::newRow("QPSQL, the settings' own win")
        << "QPSQL" << 30 << "sslmode=require;connect_timeout=5"
        << "sslmode=require;connect_timeout=5;keepalives=1;keepalives_idle=30;keepalives_interval=10;"
           "keepalives_count=3;tcp_user_timeout=30000";
    // A timeout of 0 means no limit, so no options are added.
    QTest::newRow("QPSQL, no limit") << "QPSQL" << 0 << "" << "";
    QTest::newRow("QODBC") << "QODBC" << 60 << "" << "SQL_ATTR_LOGIN_TIMEOUT=60";
    // An ODBC login timeout in the settings likewise stays as given.
    QTest::newRow("QODBC, its own") << "QODBC" << 60 << "SQL_ATTR_LOGIN_TIMEOUT=9" << "SQL_ATTR_LOGIN_TIMEOUT=9";
    QTest::newRow("QOCI: none that Qt's driver takes") << "QOCI" << 60 << "" << "";
    // SQLite gets no time-out option, only read-only access.
    QTest::newRow("QSQLITE: read-only") << "QSQLITE" << 60 << "" << "QSQLITE_OPEN_READONLY";
}

void TestDataModule::driverTimeoutsFromTheQueryTimeout()
{
    QFETCH(QString, driver);
    QFETCH(int, timeout);
    QFETCH(QString, connectOptions);
    QFETCH(QString, expected);
    ConnectionSettings s;
    s.driver = driver;
    s.queryTimeout = timeout;
    s.connectOptions = connectOptions;
    QCOMPARE(driverConnectOptions(s), expected);
    // Computed without overflow, within the largest time-out.
    QCOMPARE(s.queryTimeoutMs(), timeout > 0 ? timeout * 1000 : -1);
    // 2147483647 × 1000 would not fit an int; the result is held at maxQueryTimeout seconds, in
    // milliseconds.
    s.queryTimeout = 2147483647;
    QCOMPARE(s.queryTimeoutMs(), ConnectionSettings::maxQueryTimeout * 1000);
}

// The tests run under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestDataModule)
#include "tst_datamodule.moc"
