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
//   Port=                  ; optional
//   ConnectOptions=        ; optional, passed to the Qt SQL driver
//   QueryTimeout=60        ; seconds a logon, statement or fetch may take; 0: no limit
//
// The file is the one named on the command line (--config) when given, else
// $HVI_MONITOR_CONFIG when set, else hvi-lab-monitor/connection.ini in the
// user's configuration folder. A file that holds a password must be readable
// by its owner only.

#include <QString>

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
};

// The settings file in force (it need not exist).
[[nodiscard]] QString connectionSettingsPath();

// Names the settings file for the rest of the process, ahead of
// $HVI_MONITOR_CONFIG; an empty path drops the choice. Set once at start-up,
// from the command line, before anything reads the settings.
void setConnectionSettingsPath(const QString &path);

// Reads the file at path; a missing file gives the defaults. Raises
// hvi::Error when the file holds a password and group or others may read it,
// or when it cannot be read.
[[nodiscard]] ConnectionSettings readConnectionSettings(const QString &path);

// readConnectionSettings(connectionSettingsPath()).
[[nodiscard]] ConnectionSettings loadConnectionSettings();

} // namespace hvi
