#pragma once
// Where the monitor logs on. The values come from an INI file so that no
// password lives in the program; the defaults are the laboratory's driver,
// connect identifier and user.
//
//   [Database]
//   Driver=QOCI            ; QOCI, QODBC or QSQLITE
//   Database=Cotton        ; connect identifier, ODBC connection string or SQLite file
//   User=InsUser
//   Password=...
//   Host=                  ; optional
//   Port=                  ; optional, 1 to 65535
//   ConnectOptions=        ; optional, passed to the Qt SQL driver
//   QueryTimeout=60        ; seconds a logon, statement or fetch may take; 0: no limit; at most 3600
//
// The file is the one named on the command line (--config) when given, else
// $HVI_MONITOR_CONFIG when set, else hvi-lab-monitor/connection.ini in the
// user's configuration folder. A file that holds a password must be readable
// by its owner only.
//
// Every value is checked when it is read. One that is not valid is replaced
// by its default and reported (the key, the file and the value, never the
// password); where no default is safe (an empty Database, a Database or a
// Password that cannot be read as written: see inireader.h) the file is
// refused. So is a file that cannot be read as settings at all: a folder, a
// file that is not UTF-8 text or not in INI form.

#include <QString>
#include <QStringList>

namespace hvi {

struct ConnectionSettings
{
    QString driver = QStringLiteral("QOCI");
    QString database = QStringLiteral("Cotton");
    QString user = QStringLiteral("InsUser");
    QString password;
    QString host;
    int port = -1;
    QString connectOptions;
    // A call that has not answered by then fails like any database failure,
    // so a server that hangs shows as -2 and "失败" instead of stale numbers.
    // A minute: the slowest statement, the readings of a laboratory with two
    // million readings, takes up to 10 s on the benchmark machine.
    int queryTimeout = defaultQueryTimeout;
    static constexpr int defaultQueryTimeout = 60;
    // An hour: no statement of the monitor comes near it, and a wait that
    // long is as good as none.
    static constexpr int maxQueryTimeout = 3600;

    // The time-out in milliseconds; -1 when there is none.
    [[nodiscard]] int queryTimeoutMs() const;

    bool operator==(const ConnectionSettings &) const = default;
};

// The settings file in force (it need not exist).
[[nodiscard]] QString connectionSettingsPath();

// Names the settings file for the rest of the process, ahead of
// $HVI_MONITOR_CONFIG; an empty path drops the choice. Set once at start-up,
// from the command line, before anything reads the settings.
void setConnectionSettingsPath(const QString &path);

// Reads the file at path; a missing file gives the defaults. A value that is
// not valid is replaced by its default and described in *problems (one
// message each, fit for the log). Raises hvi::Error when the file is refused:
// it holds a password that group or others may read, it cannot be read or
// is no settings file, or it gives an empty Database.
[[nodiscard]] ConnectionSettings readConnectionSettings(const QString &path, QStringList *problems = nullptr);

// readConnectionSettings(connectionSettingsPath()), with each problem logged
// as a warning (category hvi.settings).
[[nodiscard]] ConnectionSettings loadConnectionSettings();

// The options for the Qt SQL driver: ConnectOptions, plus the driver's own
// connect and keepalive time-outs taken from the query time-out where the
// driver has them (QPSQL: connect_timeout, keepalives, tcp_user_timeout;
// QODBC: SQL_ATTR_LOGIN_TIMEOUT) and ConnectOptions does not set them.
[[nodiscard]] QString driverConnectOptions(const ConnectionSettings &settings);

} // namespace hvi
