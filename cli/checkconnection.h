#pragma once
// hvi-lab-monitor --check: what an operator or the laboratory's IT person
// runs to see whether a desk is ready. Each part is a small function that
// returns rows of a report; runCheck puts them together and formatReport
// writes the table. The database rows go through the data module's own
// connection and statement objects, so the check takes the path the
// monitors take. Nothing here needs a display or shows a box, and no text it
// returns holds the password.

#include "connectionsettings.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace hvi {

class Mixer;
class Tmydm;

struct CheckRow
{
    QString name;   // what was checked, e.g. "max processes"
    bool ok = false;
    QString result; // on success a note (may be empty), else the error text
    int rows = -1;  // rows of a statement's result; -1 for other checks
    qint64 ms = -1; // time taken; -1 when not timed
};

struct CheckReport
{
    QString settingsPath;
    QString settingsSource; // "--config", "HVI_MONITOR_CONFIG" or "the default place"
    QString connection;     // driver, database, user; never the password
    QStringList drivers;    // Qt SQL drivers present
    QString sleep;          // whether the machine can be kept from idle sleep, and how
    // The system's output devices, the default and the alarm's marked, and
    // the one the alarm plays on; empty where the mixer cannot list them.
    QStringList outputDevices;
    QString alarmDevice;
    QList<CheckRow> rows;
    // Texts that formatReport never writes: the password, and any password
    // inside an ODBC connection string.
    QStringList secrets;

    [[nodiscard]] bool passed() const;
};

// The settings file at path: accepted, missing, refused, or holding values
// that are not valid (each named; the monitor uses their defaults). settings
// receives what the monitor will use (the defaults when the file is
// missing); usable is false when the file was refused, so the connection is
// not tried.
[[nodiscard]] CheckRow checkSettingsFile(const QString &path, ConnectionSettings *settings, bool *usable);

// Whether Qt's SQL driver of that name is present and loads.
[[nodiscard]] CheckRow checkDriver(const QString &driver);

// A logon, then each of the monitor's statements once: the four pool
// statements the way QueryScalar runs them (each over a fresh logon), the
// pending count, and the readings and aggregation statements for N=2.
// dm must have run DataModuleCreate.
[[nodiscard]] QList<CheckRow> checkStatements(Tmydm &dm);

// The names of checkStatements' rows after the logon, in order.
[[nodiscard]] QStringList statementNames();

// Rows for the logon and the statements when the settings cannot be used.
[[nodiscard]] QList<CheckRow> statementsNotRun(const QString &why);

// An alarm sound at path: present, readable, a WAV file.
[[nodiscard]] CheckRow checkSound(const QString &name, const QString &path);

// The loudspeakers of the alarm's device: its level and mute read, raised to
// full (and switched on) and put back at once, with no sound; ok only when
// the level read back after raising is full and the level and mute are back
// afterwards. Otherwise the row says what refused. An [Alarm] Device= that
// matches no device fails it.
[[nodiscard]] CheckRow checkMixer(Mixer &mixer);

// Whether the machine can be kept from idle sleep while the monitors watch:
// the system's hold taken and given back at once. A line of the heading, not
// a row: a desk that cannot have it still watches while it is awake.
[[nodiscard]] QString checkSleepGuard();

// "QOCI Cotton, user InsUser" with any password inside the database text
// masked; secrets receives the password and the masked texts.
[[nodiscard]] QString describeConnection(const ConnectionSettings &settings, QStringList *secrets);

// Every check, with the settings file in force and the real mixer; Qt's own
// warnings are held back while it runs (the rows carry every failure).
// Needs a QCoreApplication (the sounds are looked up beside the executable).
[[nodiscard]] CheckReport runCheck(const QString &settingsSource);

// The report as text: a heading, the table, a closing verdict.
[[nodiscard]] QString formatReport(const CheckReport &report);

// text with every secret replaced by "***" where it stands on its own (not
// inside a longer word: a password "x" leaves "max" alone).
[[nodiscard]] QString redact(QString text, const QStringList &secrets);

} // namespace hvi
