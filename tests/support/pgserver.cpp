/*
 * Runs a throwaway PostgreSQL server for a test. start() checks for the needed packages, creates a
 * folder under /tmp and runs initdb with a random superuser password. It then starts the
 * postmaster with pg_ctl on a free loopback port, trying up to three ports, and creates the test
 * role, the database, and the tables and views the monitor queries. Admin statements go through
 * execAs(), which opens and then removes a new named QPSQL connection on each call. freeze() and
 * thaw() stop and continue every server process with signals. stop() shuts down through pg_ctl and
 * kills whatever lingers. Each server registers in a fixed table of slots, which an atexit hook
 * and the fatal-signal handlers read to shut down running servers when no destructor runs.
 */
#include "pgserver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <mutex>

namespace hvi::test {

namespace {

// initdb and pg_ctl are run from this folder, and missingPackages() checks for both there.
const QString kBinDir = QStringLiteral("/usr/lib/postgresql/15/bin");
// The superuser initdb creates. execAs() always logs on as this role with m_adminPassword.
const QString kAdmin = QStringLiteral("hvi_admin");
// The limit for each initdb and pg_ctl run; pg_ctl's start and stop are also given their own 30 s
// wait.
constexpr int kCommandTimeoutMs = 60000;

// --- Emergency stop -------------------------------------------------------
// A test program that dies of a fatal signal or leaves through exit() runs no
// destructor of a stack-held fixture. These slots let a signal handler and an
// atexit hook end the servers anyway, using only async-signal-safe calls.
constexpr int kSlots = 8;
// freeze() copies at most this many pids into a slot, so the emergency stop continues only the
// first kFrozenMax frozen processes.
constexpr int kFrozenMax = 128;
// Record of one server made only of atomics, so the signal handler can read it. owner is the
// PgServer that claimed the slot (null when the slot is free), postmaster is its pid, and frozen
// with frozenCount holds the pids freeze() stopped.
struct Slot
{
    std::atomic<const void *> owner{nullptr};
    std::atomic<pid_t> postmaster{0};
    std::atomic<int> frozenCount{0};
    std::array<std::atomic<pid_t>, kFrozenMax> frozen{};
};
// At most kSlots servers are registered at a time. When every slot is taken, start() goes on
// without registering, and that server is then not stopped by the emergency stop.
std::array<Slot, kSlots> g_slots;

constexpr std::array<int, 9> kFatalSignals{SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGILL,
                                           SIGABRT, SIGBUS, SIGFPE, SIGSEGV};
// Holds the dispositions displaced by installEmergencyStop. Its indexes match kFatalSignals, so
// onFatalSignal can restore the right one.
std::array<struct sigaction, kFatalSignals.size()> g_previous{};

void stopAllNow()
{
    for (Slot &slot : g_slots) {
        if (!slot.owner.load())
            continue;
        // Stopped processes would not act on SIGQUIT, so continue them first.
        const int frozen = slot.frozenCount.load();
        // frozenCount is read once. thaw() and forget() set it to 0 before the recorded pids stop
        // applying.
        for (int i = 0; i < frozen; ++i)
            ::kill(slot.frozen[i].load(), SIGCONT);
        if (const pid_t pm = slot.postmaster.load(); pm > 0) {
            ::kill(pm, SIGCONT);
            // Immediate shutdown: the postmaster ends its children, then itself.
            ::kill(pm, SIGQUIT);
        }
    }
}

// Runs for each signal in kFatalSignals and stops every registered server before the signal takes
// its usual course.
void onFatalSignal(int signal)
{
    stopAllNow();
    // Looks up the index of the signal so that its own previous disposition is restored.
    for (size_t i = 0; i < kFatalSignals.size(); ++i) {
        if (kFatalSignals[i] == signal) {
            // Hand the signal on to whoever handled it before (QTest or the
            // default action); it is delivered once this handler returns.
            ::sigaction(signal, &g_previous[i], nullptr);
            ::raise(signal);
            return;
        }
    }
}

void installEmergencyStop()
{
    static std::once_flag once;
    // call_once installs the atexit hook and the handlers once per process, however many servers
    // start. sa_flags stays 0, so the handler is not reset by itself, and onFatalSignal restores
    // g_previous instead.
    std::call_once(once, [] {
        std::atexit(stopAllNow);
        for (size_t i = 0; i < kFatalSignals.size(); ++i) {
            struct sigaction action = {};
            action.sa_handler = onFatalSignal;
            sigemptyset(&action.sa_mask);
            ::sigaction(kFatalSignals[i], &action, &g_previous[i]);
        }
    });
}

// A linear search by address. It returns null for a server that got no slot, or one that has been
// through forget().
Slot *slotOf(const void *owner)
{
    for (Slot &slot : g_slots)
        if (slot.owner.load() == owner)
            return &slot;
    return nullptr;
}

// --- /proc ---------------------------------------------------------------
struct ProcStat
{
    char state = 0;
    qint64 ppid = 0;
};

// Reads the state letter and the parent pid from /proc/<pid>/stat. For a line such as "123
// (postgres) S 1 ...", the text after ") " gives state 'S' and ppid 1. Returns false when the
// process is gone or the line has too few fields.
bool readStat(qint64 pid, ProcStat *out)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = file.readAll();
    // The command name sits in parentheses and may itself contain ") ".
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return false;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    if (fields.size() < 2 || fields[0].isEmpty())
        return false;
    out->state = fields[0][0];
    out->ppid = fields[1].toLongLong();
    return true;
}

// A zombie counts as gone: it has ended, and in a container nobody may reap it.
bool isAlive(qint64 pid)
{
    ProcStat stat;
    // 'X' is the dead state. A pid of 0 or below never counts as alive.
    return pid > 0 && readStat(pid, &stat) && stat.state != 'Z' && stat.state != 'X';
}

// Scans every numeric /proc entry for processes whose parent is parent, skipping zombies. Only
// direct children are found.
QList<qint64> childrenOf(qint64 parent)
{
    QList<qint64> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        ProcStat stat;
        if (numeric && readStat(pid, &stat) && stat.ppid == parent && stat.state != 'Z')
            children.append(pid);
    }
    return children;
}

// Polls every 5 ms and returns true once each pid shows state (such as 'T' for stopped), is a
// zombie, or can no longer be read. Returns false once timeoutMs has passed.
bool waitForState(const QList<qint64> &pids, char state, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        bool all = true;
        for (qint64 pid : pids) {
            ProcStat stat;
            if (readStat(pid, &stat) && stat.state != state && stat.state != 'Z')
                all = false;
        }
        if (all)
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(5);
    }
}

// Polls every 10 ms until no pid is alive. With timeoutMs 0 the deadline has already expired, so
// it checks exactly once.
bool waitUntilGone(const QList<qint64> &pids, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        bool gone = true;
        for (qint64 pid : pids)
            gone = gone && !isAlive(pid);
        if (gone)
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(10);
    }
}

void signalAll(const QList<qint64> &pids, int signal)
{
    for (qint64 pid : pids)
        ::kill(pid_t(pid), signal);
}

// --- Helpers ---------------------------------------------------------------
QString randomWord(int length)
{
    // bounded() gets sizeof alphabet - 1 so that the terminating NUL is never picked.
    static const char alphabet[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    QString word;
    for (int i = 0; i < length; ++i)
        word += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(int(sizeof alphabet) - 1)]);
    return word;
}

// Makes an SQL literal by doubling each single quote: it's becomes 'it''s'.
QString sqlText(QString text)
{
    return QLatin1Char('\'') + text.replace(QLatin1Char('\''), QLatin1String("''")) + QLatin1Char('\'');
}

// A port nobody listens on now; the kernel picks it from its ephemeral range.
int freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

bool runningAsRoot()
{
    return ::geteuid() == 0;
}

// Null when the system has no postgres account. missingPackages() treats that as missing only when
// running as root.
const passwd *postgresAccount()
{
    return ::getpwnam("postgres");
}

QString psqlOdbcLibrary()
{
    // The multiarch folder differs between architectures.
    const QStringList folders = QDir(QStringLiteral("/usr/lib")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &folder : folders) {
        const QString candidate = QStringLiteral("/usr/lib/%1/odbc/psqlodbcw.so").arg(folder);
        if (QFile::exists(candidate))
            return candidate;
    }
    return {};
}

// unixODBC reads ODBCSYSINI and ODBCINSTINI once per process and keeps them,
// so the driver registration lives in one folder for the whole run rather
// than in each server's own folder.
bool registerOdbcDriver(QString *error)
{
    // Static, so the folder and the registration last for the whole process. Once written is set,
    // later calls return at once, while a failed attempt is tried again on the next call.
    static QTemporaryDir folder(QStringLiteral("/tmp/hvi-odbc-XXXXXX"));
    static bool written = false;
    if (written)
        return true;
    const QString library = psqlOdbcLibrary();
    if (library.isEmpty()) {
        *error = QStringLiteral("psqlodbcw.so not found (package odbc-postgresql)");
        return false;
    }
    if (!folder.isValid()) {
        *error = QStringLiteral("cannot create the ODBC folder: %1").arg(folder.errorString());
        return false;
    }
    QFile ini(folder.filePath(QStringLiteral("odbcinst.ini")));
    if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = QStringLiteral("cannot write %1: %2").arg(ini.fileName(), ini.errorString());
        return false;
    }
    ini.write(QStringLiteral("[%1]\nDescription=PostgreSQL through psqlODBC (Unicode)\nDriver=%2\n")
                  .arg(PgServer::odbcDriverName(), library)
                  .toUtf8());
    ini.close();
    // Both variables are set only after the file has been written.
    qputenv("ODBCSYSINI", QFile::encodeName(folder.path()));
    qputenv("ODBCINSTINI", "odbcinst.ini");
    written = true;
    return true;
}

} // namespace

PgServer::PgServer() = default;

// Thaws, stops the server, frees the emergency slot, and only then removes the folder that holds
// the data directory and the log.
PgServer::~PgServer()
{
    if (m_frozen)
        thaw();
    stop();
    forget();
    m_dir.reset();
}

// Returns package names instead of failing, so a test can skip and name them. As root, the
// postgres account is also needed, because run() switches to that user.
QStringList PgServer::missingPackages()
{
    QStringList missing;
    if (!QFile::exists(kBinDir + QStringLiteral("/initdb")) || !QFile::exists(kBinDir + QStringLiteral("/pg_ctl"))
        || (runningAsRoot() && !postgresAccount()))
        missing << QStringLiteral("postgresql-15");
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
        missing << QStringLiteral("libqt6sql6-psql");
    return missing;
}

QStringList PgServer::missingOdbcPackages()
{
    QStringList missing;
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QODBC")))
        missing << QStringLiteral("libqt6sql6-odbc");
    if (psqlOdbcLibrary().isEmpty())
        missing << QStringLiteral("odbc-postgresql");
    return missing;
}

// Stores the reason and returns false, so callers can write return fail(...). m_error keeps only
// the latest reason, plus the log excerpt that startPostmaster() may append.
bool PgServer::fail(const QString &reason)
{
    m_error = reason;
    return false;
}

QString PgServer::logFile() const
{
    return m_dir ? m_dir->filePath(QStringLiteral("server.log")) : QString();
}

// Runs one server tool in the server's folder with merged output and waits up to timeoutMs,
// killing the tool on a timeout. A failure message carries the exit code and the tool's output.
// Needs m_dir to be set.
bool PgServer::run(const QString &program, const QStringList &arguments, int timeoutMs)
{
    QProcess process;
    process.setWorkingDirectory(m_dir->path());
    process.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The server's messages are parsed (connectionCount), so keep them English,
    // and keep the caller's libpq settings out of the way.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    // Drops every variable beginning with PG, such as PGHOST or PGPORT, so only the given
    // arguments steer the tools.
    for (const QString &key : environment.keys())
        if (key.startsWith(QLatin1String("PG")))
            environment.remove(key);
    process.setProcessEnvironment(environment);
    if (runningAsRoot()) {
        // PostgreSQL refuses to run as root.
        process.setProgram(QStringLiteral("runuser"));
        process.setArguments(QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"), program}
                             + arguments);
    } else {
        process.setProgram(program);
        process.setArguments(arguments);
    }
    process.start();
    if (!process.waitForStarted())
        return fail(QStringLiteral("cannot run %1: %2").arg(process.program(), process.errorString()));
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return fail(QStringLiteral("%1 did not finish within %2 ms").arg(program).arg(timeoutMs));
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return fail(QStringLiteral("%1 failed (exit code %2): %3")
                        .arg(program)
                        .arg(process.exitCode())
                        .arg(QString::fromLocal8Bit(process.readAll()).trimmed()));
    return true;
}

bool PgServer::start()
{
    // start() runs once per object. m_dir is set only after the package check, so a call that
    // failed earlier may be repeated.
    if (m_dir)
        return fail(QStringLiteral("start() was already called"));
    if (const QStringList missing = missingPackages(); !missing.isEmpty())
        return fail(QStringLiteral("missing Debian packages: %1").arg(missing.join(QLatin1Char(' '))));
    installEmergencyStop();
    // ODBC registration is tried only when its packages are present. Its error is ignored here and
    // reported again by odbcConnectionString().
    if (missingOdbcPackages().isEmpty()) {
        // Before any ODBC call of the process, which fixes unixODBC's folders.
        QString ignored;
        registerOdbcDriver(&ignored);
    }

    // Under /tmp, so every folder above is searchable by the postgres user.
    m_dir = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/hvi-pg-XXXXXX"));
    if (!m_dir->isValid())
        return fail(QStringLiteral("cannot create a folder under /tmp: %1").arg(m_dir->errorString()));
    const QString socketDir = m_dir->filePath(QStringLiteral("sock"));
    const QString passwordFile = m_dir->filePath(QStringLiteral("pwfile"));
    if (!QDir().mkdir(socketDir))
        return fail(QStringLiteral("cannot create %1").arg(socketDir));
    // Two random 20-character passwords: m_password for the test role and m_adminPassword for the
    // superuser. The latter reaches initdb through a file that is removed right after.
    m_password = randomWord(20);
    m_adminPassword = randomWord(20);
    {
        QFile file(passwordFile);
        if (!file.open(QIODevice::WriteOnly) || file.write(m_adminPassword.toUtf8() + '\n') < 0)
            return fail(QStringLiteral("cannot write %1").arg(passwordFile));
    }
    if (runningAsRoot()) {
        const passwd *account = postgresAccount();
        // account is not null here, since missingPackages() would have failed start() otherwise.
        // The folder, the socket folder and the password file go to the postgres user, which runs
        // the tools.
        for (const QString &path : {m_dir->path(), socketDir, passwordFile})
            if (::chown(QFile::encodeName(path).constData(), account->pw_uid, account->pw_gid) != 0)
                return fail(QStringLiteral("cannot hand %1 to the postgres user").arg(path));
    }

    const bool initialized = run(kBinDir + QStringLiteral("/initdb"),
                                 {QStringLiteral("-D"), m_dir->filePath(QStringLiteral("data")), QStringLiteral("-U"), kAdmin,
                                  QStringLiteral("-A"), QStringLiteral("scram-sha-256"),
                                  QStringLiteral("--pwfile=") + passwordFile, QStringLiteral("--locale=C"),
                                  QStringLiteral("-E"), QStringLiteral("UTF8"),
                                  // Test data need not survive a power cut.
                                  QStringLiteral("--no-sync"), QStringLiteral("--no-instructions")},
                                 kCommandTimeoutMs);
    // Removed whether initdb succeeded or not.
    QFile::remove(passwordFile);
    if (!initialized)
        return false;

    m_frozen = false;
    // Claims the first free slot atomically, so the emergency stop can find this server.
    for (Slot &slot : g_slots) {
        const void *none = nullptr;
        if (slot.owner.compare_exchange_strong(none, this))
            break;
    }

    // Another program may take the chosen port before the server binds it.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // A new port is chosen on each attempt. After three failed starts, start() returns false
        // with the last failure's reason.
        m_port = freeLoopbackPort();
        if (m_port == 0)
            return fail(QStringLiteral("no free loopback port"));
        // If the start failed while a postmaster still runs, trying another port cannot help, so
        // start() gives up.
        if (startPostmaster())
            return createObjects();
        if (isRunning())
            return false;
    }
    return false;
}

bool PgServer::startPostmaster()
{
    // The socket folder and the port belong to this server alone. log_connections=on writes the
    // "connection authorized" lines that connectionCount() counts.
    const QString options = QStringLiteral("-k %1 -p %2 -c listen_addresses=127.0.0.1 -c log_connections=on "
                                           "-c fsync=off -c full_page_writes=off")
                                .arg(m_dir->filePath(QStringLiteral("sock")))
                                .arg(m_port);
    const bool started = run(kBinDir + QStringLiteral("/pg_ctl"),
                             {QStringLiteral("-D"), m_dir->filePath(QStringLiteral("data")), QStringLiteral("-o"),
                              options, QStringLiteral("-l"), logFile(), QStringLiteral("-w"), QStringLiteral("-t"),
                              QStringLiteral("30"), QStringLiteral("start")},
                             kCommandTimeoutMs);
    // The pid is read from postmaster.pid even after a failed pg_ctl, so a postmaster that is
    // still running is still recorded in the slot and in m_running.
    const qint64 pid = postmasterPid();
    if (Slot *slot = slotOf(this))
        slot->postmaster = pid_t(pid);
    m_running = pid > 0;
    if (started && !m_running)
        return fail(QStringLiteral("pg_ctl reported a start, but no postmaster runs"));
    if (!started) {
        // pg_ctl only says that it failed; the server's log says why.
        QFile log(logFile());
        // Only the last 1500 bytes of the log are appended to the error.
        if (log.open(QIODevice::ReadOnly))
            m_error += QStringLiteral("\nserver log:\n") + QString::fromUtf8(log.readAll().right(1500));
    }
    return started;
}

// Creates the role and the database, then seeds the pool parameters 300 and 472, three lots of
// which one has N_ISCHECKED 1, and six readings for g = 0..5 taken ten minutes apart. The readings
// alternate between sensors 1 and 2; for example, g = 2 goes to sensor 1 with temperature 22.0,
// deviation 0, and humidity 57 with deviation 0. The seeding runs in one transaction.
bool PgServer::createObjects()
{
    // These two statements run outside a transaction, because PostgreSQL refuses to create a
    // database inside a transaction block.
    if (!execAs(QStringLiteral("postgres"),
                {QStringLiteral("create role %1 login password %2").arg(user(), sqlText(m_password)),
                 QStringLiteral("create database %1 owner %2").arg(database(), user())},
                false))
        return false;
    // Oracle folds unquoted names to upper case, PostgreSQL to lower case:
    // either way the statements' spelling reaches these objects.
    return execAs(
        database(),
        {QStringLiteral("create table v$parameter (name text primary key, value text)"),
         QStringLiteral("insert into v$parameter values ('processes', '300'), ('sessions', '472')"),
         // Oracle lists background processes too, so every server process counts.
         QStringLiteral("create view v$process as select pid from pg_stat_activity"),
         QStringLiteral("create view v$session as select pid as sid, usename as username, application_name as program "
                        "from pg_stat_activity where backend_type = 'client backend'"),
         QStringLiteral("create table b_ctn_autolot (N_ID serial primary key, N_ISCHECKED int not null default 0)"),
         QStringLiteral("insert into b_ctn_autolot (N_ISCHECKED) values (1), (0), (0)"),
         QStringLiteral("create table B_CTN_TEMPERATUREMOISTURE (N_ID serial primary key, D_TIME timestamp not null, "
                        "N_TEMPERATURE numeric(6,2), N_TEMPERATUREELIGIBLE numeric(1), N_TEMPERATURESTDDIF numeric(6,2), "
                        "N_MOISTURE numeric(6,2), N_MOISTUREELIGIBLE numeric(1), N_MOISTURESTDDIF numeric(6,2), "
                        "N_SENSORID numeric(10))"),
         QStringLiteral("insert into B_CTN_TEMPERATUREMOISTURE (D_TIME, N_TEMPERATURE, N_TEMPERATUREELIGIBLE, "
                        "N_TEMPERATURESTDDIF, N_MOISTURE, N_MOISTUREELIGIBLE, N_MOISTURESTDDIF, N_SENSORID) "
                        "select date_trunc('second', localtimestamp) - g * interval '10 minutes', 21.5 + g * 0.25, 1, "
                        "g * 0.25 - 0.5, 55 + g, 1, g - 2, 1 + g % 2 from generate_series(0, 5) as g"),
         QStringLiteral("grant select on all tables in schema public to %1").arg(user())},
        true);
}

bool PgServer::execAs(const QString &databaseName, const QStringList &statements, bool inTransaction)
{
    if (!m_running)
        return fail(QStringLiteral("the server is not running"));
    if (m_frozen)
        return fail(QStringLiteral("the server is frozen"));
    // The counter gives each call a connection name of its own.
    static std::atomic<int> counter{0};
    const QString connection = QStringLiteral("hvi-pgserver-admin-%1").arg(++counter);
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
        db.setHostName(host());
        db.setPort(m_port);
        db.setDatabaseName(databaseName);
        db.setUserName(kAdmin);
        db.setPassword(m_adminPassword);
        db.setConnectOptions(QStringLiteral("connect_timeout=5"));
        if (!db.open()) {
            ok = fail(QStringLiteral("superuser logon failed: %1").arg(db.lastError().text()));
        } else {
            // In a transaction, a failing statement stops the rest and rolls back everything
            // before it. Without one, the statements that ran before the failure stay applied.
            if (inTransaction)
                db.transaction();
            for (const QString &statement : statements) {
                QSqlQuery query(db);
                if (!query.exec(statement)) {
                    ok = fail(QStringLiteral("%1: %2").arg(statement, query.lastError().text()));
                    break;
                }
            }
            if (inTransaction) {
                if (ok && !db.commit())
                    ok = fail(QStringLiteral("commit failed: %1").arg(db.lastError().text()));
                else if (!ok)
                    db.rollback();
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return ok;
}

bool PgServer::exec(const QString &sql)
{
    return execAs(database(), {sql}, false);
}

bool PgServer::setParameter(const QString &name, const QString &value)
{
    // An upsert: a new name is inserted, and an existing one has its value replaced.
    return execAs(database(),
                  {QStringLiteral("insert into v$parameter (name, value) values (%1, %2) "
                                  "on conflict (name) do update set value = excluded.value")
                       .arg(sqlText(name), sqlText(value))},
                  true);
}

bool PgServer::setPendingCount(int count)
{
    if (count < 0)
        return fail(QStringLiteral("negative pending count"));
    // Leaves count lots with N_ISCHECKED 1 and two with 0. The identity is restarted so ids begin
    // at 1 again. With count 0, generate_series yields nothing and only the two remain.
    return execAs(database(),
                  {QStringLiteral("truncate b_ctn_autolot restart identity"),
                   QStringLiteral("insert into b_ctn_autolot (N_ISCHECKED) select 1 from generate_series(1, %1)").arg(count),
                   QStringLiteral("insert into b_ctn_autolot (N_ISCHECKED) values (0), (0)")},
                  true);
}

// Returns 0 when there is no folder, no readable pid file, or the pid on the file's first line is
// not alive.
qint64 PgServer::postmasterPid() const
{
    if (!m_dir)
        return 0;
    QFile file(m_dir->filePath(QStringLiteral("data/postmaster.pid")));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const qint64 pid = file.readLine().trimmed().toLongLong();
    return isAlive(pid) ? pid : 0;
}

bool PgServer::isRunning() const
{
    return postmasterPid() > 0;
}

QList<qint64> PgServer::serverPids() const
{
    const qint64 pid = postmasterPid();
    if (pid == 0)
        return {};
    // Only direct children of the postmaster are included.
    return QList<qint64>{pid} + childrenOf(pid);
}

bool PgServer::stop()
{
    if (m_frozen)
        thaw();
    const QList<qint64> pids = serverPids();
    // When no server process exists, there is nothing to stop, and that counts as success.
    if (pids.isEmpty()) {
        m_running = false;
        return true;
    }
    const bool stopped = run(kBinDir + QStringLiteral("/pg_ctl"),
                             {QStringLiteral("-D"), m_dir->filePath(QStringLiteral("data")), QStringLiteral("-m"),
                              QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("30"),
                              QStringLiteral("stop")},
                             kCommandTimeoutMs);
    // pg_ctl returns when postmaster.pid is gone; the processes may linger
    // a moment, and after a failed pg_ctl they must go anyway.
    if (!waitUntilGone(pids, 10000)) {
        // If processes remain after 10 s, they get SIGKILL and 5 s more. This also happens when
        // pg_ctl failed.
        signalAll(pids, SIGKILL);
        waitUntilGone(pids, 5000);
    }
    m_running = false;
    if (Slot *slot = slotOf(this))
        slot->postmaster = 0;
    if (!stopped)
        return false;
    // A final single check: processes still alive after the kill turn a successful pg_ctl into a
    // failure.
    return waitUntilGone(pids, 0) || fail(QStringLiteral("server processes outlived the stop"));
}

bool PgServer::startAgain()
{
    // Requires an earlier start() that got as far as a port, and reuses that port and the data
    // folder.
    if (!m_dir || m_port == 0)
        return fail(QStringLiteral("start() has not succeeded before"));
    if (isRunning())
        return fail(QStringLiteral("the server is running"));
    return startPostmaster();
}

// Stops the postmaster, waits for it to show 'T', then stops its children and records every pid
// for thaw() and the emergency slot. m_frozen is set before the waits, so thaw() continues the
// processes even when freeze() reports a failure.
bool PgServer::freeze()
{
    if (m_frozen)
        return true;
    const qint64 postmaster = postmasterPid();
    if (postmaster == 0)
        return fail(QStringLiteral("the server is not running"));
    // The postmaster first, so it forks nothing while the children are listed.
    ::kill(pid_t(postmaster), SIGSTOP);
    m_frozenPids = {postmaster};
    m_frozen = true;
    bool ok = waitForState({postmaster}, 'T', 5000);
    const QList<qint64> children = childrenOf(postmaster);
    signalAll(children, SIGSTOP);
    m_frozenPids += children;
    if (Slot *slot = slotOf(this)) {
        // The pids are stored before frozenCount, so the handler never reads an entry that has not
        // been written.
        const int count = int(std::min<qsizetype>(m_frozenPids.size(), kFrozenMax));
        for (int i = 0; i < count; ++i)
            slot->frozen[i] = pid_t(m_frozenPids[i]);
        slot->frozenCount = count;
    }
    ok = ok && waitForState(children, 'T', 5000);
    return ok || fail(QStringLiteral("not every server process stopped"));
}

bool PgServer::thaw()
{
    if (!m_frozen)
        return true;
    // Clears the slot's count, then continues every recorded pid. Always returns true.
    if (Slot *slot = slotOf(this))
        slot->frozenCount = 0;
    signalAll(m_frozenPids, SIGCONT);
    m_frozenPids.clear();
    m_frozen = false;
    return true;
}

int PgServer::connectionCount() const
{
    QFile file(logFile());
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // Counts log lines that hold "connection authorized: user=" followed by this role's name. The
    // trailing space keeps a longer name with the same prefix from matching.
    const QByteArray marker = "connection authorized: user=" + user().toUtf8() + ' ';
    int count = 0;
    while (!file.atEnd())
        if (file.readLine().contains(marker))
            ++count;
    return count;
}

// Counts log lines that hold both "STATEMENT:" and fragment, reading the whole log on each call.
int PgServer::failedStatementCount(const QString &fragment) const
{
    QFile file(logFile());
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = fragment.toUtf8();
    int count = 0;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        if (line.contains("STATEMENT:") && line.contains(text))
            ++count;
    }
    return count;
}

// A port above 0 replaces the server's own port in the string. A registration failure is only
// warned about, and the string is built anyway.
QString PgServer::odbcConnectionString(int port) const
{
    QString error;
    if (!registerOdbcDriver(&error))
        qWarning("hvi::test::PgServer: %s", qPrintable(error));
    return QStringLiteral("DRIVER={%1};SERVER=%2;PORT=%3;DATABASE=%4;UID=%5;PWD=%6")
        .arg(odbcDriverName(), host())
        .arg(port > 0 ? port : m_port)
        .arg(database(), user(), m_password);
}

// Count and postmaster are cleared before owner, so the slot is empty by the time another server
// can claim it.
void PgServer::forget()
{
    if (Slot *slot = slotOf(this)) {
        slot->frozenCount = 0;
        slot->postmaster = 0;
        slot->owner = nullptr;
    }
}

} // namespace hvi::test
