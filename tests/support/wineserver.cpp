/*
 * Drives a PostgreSQL server that runs as a Linux program under Wine: each command launches the
 * host script through Wine with the command and the Linux path of a private temporary folder, then
 * waits for the script to leave a status file there. That folder is the only state shared with the
 * script; its port, password and admin-password files are read afresh by each accessor. start(),
 * stop() and startAgain() each run one script command, and the destructor runs "destroy" when a
 * port file is present. The connection strings and setPendingCount() read those files, so they
 * need a start() that succeeded.
 */
#include "wineserver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <string>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace hvi::test {

namespace {

// The Linux side of the machine, as Wine shows it.
const QString linuxRoot = QStringLiteral("Z:");
const QString hostScript = QStringLiteral(HVI_PGSERVER_HOST_SCRIPT);

// Starts a Linux program through Wine, as CreateProcess starts a Windows
// one. Wine gives no handle to wait on for a Linux program, nor its exit
// code: the caller watches for what the program leaves behind.
bool startLinuxProgram(const QStringList &arguments, QString *error)
{
    // Each argument is quoted and followed by a space, so a path with spaces stays one argument;
    // trimmed() then drops the last space, e.g. {"Z:\bin\sh", script, "start", "/tmp/x"} becomes
    // "Z:\bin\sh" "script" "start" "/tmp/x".
    QString commandLine;
    for (const QString &argument : arguments)
        commandLine += QLatin1Char('"') + argument + QStringLiteral("\" ");
    std::wstring line = commandLine.trimmed().toStdWString();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into its command-line buffer, which is why the mutable data() of a
    // std::wstring is passed rather than a constant string.
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        *error = QStringLiteral("cannot start %1 (error %2)").arg(arguments.value(0)).arg(GetLastError());
        return false;
    }
    // The handles are closed at once because nothing waits on them; closing them does not end the
    // process.
    if (process.hThread)
        CloseHandle(process.hThread);
    if (process.hProcess)
        CloseHandle(process.hProcess);
    return true;
}

QString readText(const QString &path)
{
    QFile file(path);
    // A missing or unreadable file gives an empty string, which run() reports as "no status" and
    // port() turns into 0.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

} // namespace

WinePgServer::WinePgServer()
    : m_dir(linuxRoot + qEnvironmentVariable("HVI_PGWINE_ROOT", QStringLiteral("/tmp"))
            + QStringLiteral("/hvi-pgwine-XXXXXX"))
{
}

WinePgServer::~WinePgServer()
{
    // The port file only exists once the script has written one, so a folder with no server in it
    // is not sent "destroy"; the result is ignored because a destructor cannot report it.
    if (m_dir.isValid() && QFileInfo::exists(m_dir.filePath(QStringLiteral("port"))))
        (void)run(QStringLiteral("destroy"));
}

QStringList WinePgServer::missingPackages()
{
    if (!QFileInfo::exists(linuxRoot + QStringLiteral("/usr/lib/postgresql/15/bin/initdb")))
        return {QStringLiteral("postgresql-15")};
    return {};
}

QStringList WinePgServer::missingOdbcPackages()
{
    // unixODBC's driver list, where odbc-postgresql registers its driver.
    if (!QFileInfo::exists(linuxRoot + QStringLiteral("/etc/odbcinst.ini")))
        return {QStringLiteral("unixodbc"), QStringLiteral("odbc-postgresql")};
    return {};
}

bool WinePgServer::start()
{
    // The folder could not be made in the constructor, so no script is launched.
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("cannot create a folder for the server: %1").arg(m_dir.errorString());
        return false;
    }
    return run(QStringLiteral("start"));
}

bool WinePgServer::stop()
{
    return run(QStringLiteral("stop"));
}

bool WinePgServer::startAgain()
{
    return run(QStringLiteral("start-again"));
}

bool WinePgServer::run(const QString &command)
{
    const QString statusFile = m_dir.filePath(QStringLiteral("status"));
    // The old status file goes first, so the wait below cannot take the previous command's status
    // for this one's.
    QFile::remove(statusFile);
    // Strips "Z:" to give the script its own path, e.g. "Z:/tmp/hvi-pgwine-ab12cd" becomes
    // "/tmp/hvi-pgwine-ab12cd".
    const QString linuxPath = m_dir.path().mid(linuxRoot.size());
    if (!startLinuxProgram(
                {QDir::toNativeSeparators(linuxRoot + QStringLiteral("/bin/sh")), hostScript, command, linuxPath},
                &m_error))
        return false;
    // The script writes its status last.
    QDeadlineTimer deadline(120000);
    // Polls every 50 ms for at most 120 s; qWait keeps the event loop running meanwhile. On
    // timeout the file is absent and the status reads empty.
    while (!QFileInfo::exists(statusFile) && !deadline.hasExpired())
        QTest::qWait(50);
    // One more short pause after the file appears, so the script can finish writing it before it
    // is read.
    QTest::qWait(50);
    const QString status = readText(statusFile);
    // Anything other than exactly "ok" after trimming fails, and the script's own text becomes the
    // error, as "stop: <status text>".
    if (status != QLatin1String("ok")) {
        m_error = QStringLiteral("%1: %2").arg(command, status.isEmpty() ? QStringLiteral("no status") : status);
        return false;
    }
    return true;
}

int WinePgServer::port() const
{
    return readText(m_dir.filePath(QStringLiteral("port"))).toInt();
}

QString WinePgServer::password() const
{
    return readText(m_dir.filePath(QStringLiteral("password")));
}

QString WinePgServer::odbcConnectionString(int port) const
{
    // Zero or a negative port falls back to the server's own port file.
    return QStringLiteral("DRIVER={PostgreSQL Unicode};SERVER=%1;PORT=%2;DATABASE=%3;UID=%4;PWD=%5")
        .arg(host())
        .arg(port > 0 ? port : this->port())
        .arg(database(), user(), password());
}

QString WinePgServer::adminConnectionString() const
{
    return QStringLiteral("DRIVER={PostgreSQL Unicode};SERVER=%1;PORT=%2;DATABASE=%3;UID=hviadmin;PWD=%4")
        .arg(host())
        .arg(port())
        .arg(database(), readText(m_dir.filePath(QStringLiteral("admin-password"))));
}

bool WinePgServer::setPendingCount(int count)
{
    bool ok = false;
    {
        // A named connection keeps the default one untouched; the inner block destroys db and q
        // before removeDatabase, which Qt wants no live handles to.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), QStringLiteral("hvi-admin"));
        db.setDatabaseName(adminConnectionString());
        if (db.open()) {
            QSqlQuery q(db);
            // Restart identity also resets the table's id sequence; count rows with N_ISCHECKED 1
            // then two with 0 follow, so count 20 leaves 22 rows. The && chain stops at the first
            // failing statement, whose error is kept.
            ok = q.exec(QStringLiteral("truncate b_ctn_autolot restart identity"))
                 && q.exec(QStringLiteral("insert into b_ctn_autolot (N_ISCHECKED) select 1 from "
                                          "generate_series(1, %1)")
                               .arg(count))
                 && q.exec(QStringLiteral("insert into b_ctn_autolot (N_ISCHECKED) values (0), (0)"));
            if (!ok)
                m_error = q.lastError().text();
            db.close();
        } else {
            m_error = db.lastError().text();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("hvi-admin"));
    return ok;
}

} // namespace hvi::test
