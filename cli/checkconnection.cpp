/*
 * Runs the checks behind `--check` and prints them. runCheck reads the settings file first, since
 * whether it can be used decides whether the driver and the data module's statements are tried or
 * only listed as not run. It then checks the alarm sounds and the output devices, stores the
 * [Alarm] device setting before the mixer check reads it, and finally checks the sleep guard. Each
 * check yields a CheckRow holding ok, a row count, milliseconds and a result text. formatReport
 * turns the CheckReport into a heading and a table, then passes the whole text through redact with
 * the secrets that describeConnection collected.
 */
#include "checkconnection.h"

#ifdef Q_OS_WIN
#include "winmmplayer.h"
#endif

#include "Un_MyDM.h"
#include "Un_WSDMonitor.h"
#include "version.h"
#include "errors.h"
#include "firststart.h"
#include "funVolume.h"
#include "mixer.h"
#include "sleepguard.h"
#include "outputdevice.h"
#include "monitorsettings.h"
#include "notifysettings.h"
#include "statements.h"
#include "terminaltext.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>

#include <algorithm>
#include <functional>

namespace hvi {

namespace {

// The N of the readings and aggregation statements, as the monitor's default.
constexpr int checkedReadings = 2;

// The alarm's sound files; each name is resolved by soundPath and checked by checkSound.
const QString alarmSounds[] = {QStringLiteral("jcs.wav"), QStringLiteral("vol.wav"), QStringLiteral("wsd.wav")};

// Qt's SQL layer warns on stderr about drivers that do not load; the table
// says the same in its rows, so those messages would only repeat it.
class QuietQt
{
public:
    // The handler that was in place is kept twice: the member restores it in the destructor, and
    // the static copy lets the plain function handle forward to it, because a QtMessageHandler
    // cannot carry state.
    QuietQt() : m_previous(qInstallMessageHandler(&QuietQt::handle)) { s_previous = m_previous; }
    ~QuietQt() { qInstallMessageHandler(m_previous); }
    // Not copyable, so the previous handler is restored exactly once.
    QuietQt(const QuietQt &) = delete;
    QuietQt &operator=(const QuietQt &) = delete;

private:
    // Only critical and fatal messages reach the previous handler; debug, info and warning
    // messages are dropped while a QuietQt lives. With no previous handler, nothing is printed at
    // all.
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if ((type == QtCriticalMsg || type == QtFatalMsg) && s_previous)
            s_previous(type, context, message);
    }
    QtMessageHandler m_previous;
    static inline QtMessageHandler s_previous = nullptr;
};

// One line of text from an error message that may span several.
QString oneLine(const QString &text)
{
    // simplified turns line breaks and runs of blanks into single spaces and trims the ends, so
    // "bad\n   login" becomes "bad login".
    return text.simplified();
}

// An empty message would leave the row saying only FAILED, so it gets a fixed wording instead.
QString failureText(std::exception_ptr error)
{
    const QString text = oneLine(exceptionMessage(error));
    return text.isEmpty() ? QCoreApplication::translate("hvi::Check", "failed without a message") : text;
}

// The logon that opening a statement makes when the connection is down,
// made first so that its failure reads as one.
void logOn(TSQLConnection &connection)
{
    // Only hvi's Error is rewrapped with the "cannot log on" prefix; any other exception passes
    // unchanged to timed, which catches everything.
    try {
        connection.open();
    } catch (const Error &e) {
        throw DatabaseError(QCoreApplication::translate("hvi::Check", "cannot log on: %1").arg(e.message()));
    }
}

// Walks an open statement to its end; the number of rows.
int countRows(TSQLQuery &query)
{
    // Counts from the current row to eof without moving back first, so a statement with no rows
    // gives 0.
    int rows = 0;
    while (!query.eof()) {
        ++rows;
        query.next();
    }
    return rows;
}

QString logonName()
{
    return QCoreApplication::translate("hvi::Check", "logon");
}

// Runs body, timing it; a failure becomes the row's error text.
CheckRow timed(const QString &name, const std::function<void(CheckRow &)> &body)
{
    // ok is set only when body returns normally. Any exception sets rows to -1, which formatReport
    // prints as "-". The time is taken in both cases, so a failed row shows how long it ran before
    // failing.
    CheckRow row;
    row.name = name;
    QElapsedTimer clock;
    clock.start();
    try {
        body(row);
        row.ok = true;
    } catch (...) {
        row.ok = false;
        row.rows = -1;
        row.result = failureText(std::current_exception());
    }
    row.ms = clock.elapsed();
    return row;
}

// A pool statement as QueryScalar runs it: a fresh logon, then the first
// value converted as the monitor converts it. Unlike QueryScalar, the
// failure is kept for the report instead of becoming -2.
CheckRow poolStatement(Tmydm &dm, const QString &name, const QString &sql)
{
    // Closing the connection first forces the fresh logon. The value is read before the rows are
    // counted, because counting moves the cursor to eof.
    return timed(name, [&](CheckRow &row) {
        dm.SQLConn->close();
        dm.SQLDS1->setConnection(dm.SQLConn);
        dm.SQLDS1->setSql(sql);
        logOn(*dm.SQLConn);
        dm.SQLDS1->open();
        int value = 0;
        try {
            // This inner try rewords only conversion errors from scalarValue; the rethrown Error
            // is caught by timed, together with failures of the open itself.
            value = scalarValue(dm.SQLDS1->field(0), dm.SQLDS1->fieldType(0));
        } catch (const Error &e) {
            throw Error(QCoreApplication::translate("hvi::Check", "the monitor would show -2: %1").arg(e.message()));
        }
        row.rows = countRows(*dm.SQLDS1);
        dm.SQLDS1->close();
        row.result = QCoreApplication::translate("hvi::Check", "value %1").arg(value);
    });
}

} // namespace

bool CheckReport::passed() const
{
    // An empty report does not pass; otherwise every row must be ok.
    return !rows.isEmpty() && std::all_of(rows.cbegin(), rows.cend(), [](const CheckRow &r) { return r.ok; });
}

CheckRow checkSettingsFile(const QString &path, ConnectionSettings *settings, bool *usable)
{
    // The row starts as not ok. It becomes ok only at the end, when the file exists and no problem
    // was reported.
    CheckRow row;
    row.name = QCoreApplication::translate("hvi::Check", "settings file");
    *usable = true;
    *settings = ConnectionSettings();
    // The outputs are reset before reading. A caller therefore sees default settings and usable =
    // true unless reading throws, which is the only case that makes the file unusable.
    QStringList problems;
    try {
        *settings = readConnectionSettings(path, &problems);
    } catch (const Error &e) {
        *usable = false;
        row.result = oneLine(e.message());
        return row;
    }
    // A missing file is still usable. The settings that reading produced (the defaults) are named
    // in the text, but the row stays not ok so the table flags it.
    if (!QFileInfo::exists(path)) {
        row.result = QCoreApplication::translate("hvi::Check",
                                                 "no file at %1, so the built-in defaults (driver %2, database "
                                                 "%3, no password) are used; %4")
                         .arg(path, settings->driver, settings->database,
                              settingsCreationAdvice(path, installedDataDir()));
        return row;
    }
    // Problems in the monitor and notification sections count too, in addition to those from the
    // connection settings.
    problems += readMonitorSettings(path).problems;
    problems += readNotifySettings(path).problems;
    if (!problems.isEmpty()) {
        // Usable (each value has its default), but not what was written. The
        // file is named once.
        const QString file = QDir::toNativeSeparators(path) + QStringLiteral(": ");
        // Each problem may begin with the file's path. For path P, "P: bad port" and "P: bad
        // level" become the single result "P: bad port; bad level".
        for (QString &p : problems) {
            if (p.startsWith(file))
                p.remove(0, file.size());
        }
        row.result = file + problems.join(QStringLiteral("; "));
        return row;
    }
    row.ok = true;
    // A missing password leaves the row ok and only adds a note.
    if (settings->password.isEmpty())
        row.result = QCoreApplication::translate("hvi::Check", "no password given");
    return row;
}

CheckRow checkDriver(const QString &driver)
{
    CheckRow row;
    row.name = QCoreApplication::translate("hvi::Check", "driver %1").arg(driver);
    // A driver absent from Qt's list fails at once. The QOCI driver gets a hint about the client
    // it is built against.
    if (!QSqlDatabase::drivers().contains(driver)) {
        row.result = driver == QLatin1String("QOCI")
            ? QCoreApplication::translate("hvi::Check",
                                          "Qt has no SQL driver %1 on this machine (it is built against Oracle's "
                                          "Instant Client; see the README)")
                  .arg(driver)
            : QCoreApplication::translate("hvi::Check", "Qt has no SQL driver %1 on this machine").arg(driver);
        return row;
    }
    // A connection of its own, so that loading the plugin touches nothing of
    // the data module's.
    const QString probe = QStringLiteral("hvi-check-driver");
    // A listed driver can still fail to load its plugin, and then addDatabase returns an invalid
    // handle.
    bool loads = false;
    {
        // The handle lives only in this scope, so it is gone before removeDatabase. Qt warns when
        // a connection is removed while a handle to it is still alive.
        const QSqlDatabase db = QSqlDatabase::addDatabase(driver, probe);
        loads = db.isValid();
    }
    QSqlDatabase::removeDatabase(probe);
    row.ok = loads;
    row.result = loads ? QCoreApplication::translate("hvi::Check", "loads")
                       : QCoreApplication::translate("hvi::Check",
                                                     "the %1 plugin is present but does not load (is the client "
                                                     "library it needs installed?)")
                             .arg(driver);
    return row;
}

QStringList statementNames()
{
    // The order of these names is the order checkStatements uses by index and statementsNotRun
    // lists. Both must change together.
    const QString n = QString::number(checkedReadings);
    return {QCoreApplication::translate("hvi::Check", "max processes"),
            QCoreApplication::translate("hvi::Check", "max sessions"),
            QCoreApplication::translate("hvi::Check", "current processes"),
            QCoreApplication::translate("hvi::Check", "current sessions"),
            QCoreApplication::translate("hvi::Check", "pending checks"),
            QCoreApplication::translate("hvi::Check", "readings N=%1").arg(n),
            QCoreApplication::translate("hvi::Check", "aggregation N=%1").arg(n)};
}

QList<CheckRow> checkStatements(Tmydm &dm)
{
    const QStringList names = statementNames();
    QList<CheckRow> rows;
    // The logon gets a row of its own, after closing the connection, so that a failure to log on
    // is not blamed on the first statement.
    rows.append(timed(logonName(), [&](CheckRow &) {
        dm.SQLConn->close();
        logOn(*dm.SQLConn);
    }));
    // Each pool statement closes the connection and logs on again, so each row's time includes a
    // logon.
    rows.append(poolStatement(dm, names.at(0), sql::MaxProcesses));
    rows.append(poolStatement(dm, names.at(1), sql::MaxSessions));
    rows.append(poolStatement(dm, names.at(2), sql::CurrentProcesses));
    rows.append(poolStatement(dm, names.at(3), sql::CurrentSessions));

    // The sampling monitor reads the first value leniently, NULL as "".
    rows.append(timed(names.at(4), [&](CheckRow &row) {
        // The value is turned to text without scalarValue's conversion, so a NULL shows as "value
        // " with nothing after it, never as -2.
        dm.SQLQueryB->setSql(sql::PendingCount);
        logOn(*dm.SQLConn);
        dm.SQLQueryB->open();
        row.result = QCoreApplication::translate("hvi::Check", "value %1").arg(dm.SQLQueryB->field(0).toString());
        row.rows = countRows(*dm.SQLQueryB);
        dm.SQLQueryB->close();
    }));
    rows.append(timed(names.at(5), [&](CheckRow &row) {
        // Only the row count is reported; the result stays empty, so the table shows just "ok".
        SetReadingsQuery(dm.SQLQueryA, checkedReadings);
        logOn(*dm.SQLConn);
        dm.SQLQueryA->open();
        row.rows = countRows(*dm.SQLQueryA);
        dm.SQLQueryA->close();
    }));
    // The alarm test reads these columns by name.
    rows.append(timed(names.at(6), [&](CheckRow &row) {
        dm.SQLQueryC->setSql(AggregationStatement(checkedReadings));
        logOn(*dm.SQLConn);
        dm.SQLQueryC->open();
        // The values are thrown away. Any exception fieldByName raises for a missing column
        // becomes the row's failure through timed.
        for (const char *column : {"N_SENSORID", "N_SUMTEMPERA", "N_SUMMOIS"})
            (void)dm.SQLQueryC->fieldByName(QLatin1String(column));
        row.rows = countRows(*dm.SQLQueryC);
        dm.SQLQueryC->close();
    }));
    // Closed at the end so that the check leaves no session open.
    dm.SQLConn->close();
    return rows;
}

// Produces the same eight rows checkStatements would, the logon plus each statement, so the table
// has the same shape either way. Rows and ms are -1 and print as "-".
QList<CheckRow> statementsNotRun(const QString &why)
{
    QList<CheckRow> rows;
    for (const QString &name : QStringList{logonName()} + statementNames())
        rows.append(CheckRow{name, false, QCoreApplication::translate("hvi::Check", "not run: %1").arg(why), -1, -1});
    return rows;
}

// The tests run in order, and the first one that fails decides the text: the file exists, on
// Windows it can be read whole, it opens, and its first 12 bytes hold "RIFF" at offset 0 and
// "WAVE" at offset 8. The four size bytes between them are not checked.
CheckRow checkSound(const QString &name, const QString &path)
{
    CheckRow row;
    row.name = QCoreApplication::translate("hvi::Check", "sound %1").arg(name);
    QFile file(path);
    if (!file.exists()) {
        row.result = QCoreApplication::translate("hvi::Check",
                                                 "missing: %1 (the alarm would play the desktop's warning sound "
                                                 "instead)")
                         .arg(path);
        return row;
    }
#ifdef Q_OS_WIN
    // Read whole, as the player reads it before it plays it from memory.
    QString why;
    if (!readSoundFile(path, &why)) {
        row.result = QCoreApplication::translate("hvi::Check", "cannot be read: %1 (%2)").arg(path, why);
        return row;
    }
#endif
    if (!file.open(QIODevice::ReadOnly)) {
        row.result = QCoreApplication::translate("hvi::Check", "cannot be read: %1 (%2)").arg(path, file.errorString());
        return row;
    }
    // Fewer than 12 bytes, as in an empty file, counts as not a WAV file.
    const QByteArray head = file.read(12);
    if (head.size() < 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE") {
        row.result = QCoreApplication::translate("hvi::Check", "not a WAV file: %1").arg(path);
        return row;
    }
    row.ok = true;
    // On success the result is the path, so the table shows which file the alarm would use.
    row.result = path;
    return row;
}

namespace {

QString percentOf(quint16 level)
{
    // Scales the range 0 to 65535 to a rounded percentage: 19661 gives 30.0007, which prints as
    // "30 %", and 65535 gives "100 %".
    return QStringLiteral("%1 %").arg(qRound(level * 100.0 / 65535));
}

// "level 30 %, muted".
QString levelText(quint16 level, std::optional<bool> on)
{
    QString text = QCoreApplication::translate("hvi::Check", "level %1").arg(percentOf(level));
    // Only an explicit false adds "muted"; a line without a switch (nullopt) reads as not muted.
    if (on == false)
        text += QCoreApplication::translate("hvi::Check", ", muted");
    return text;
}

QString refusalOf(const MixerDevice &device, const QString &call)
{
    const QString why = device.lastRefusal();
    // The device's own refusal text is preferred; if it has none, the failed call is named.
    return why.isEmpty() ? QCoreApplication::translate("hvi::Check", "%1 refused").arg(call) : why;
}

// The device the alarm plays on; *matched is false when [Alarm] Device=
// names none of devices.
QString alarmDeviceText(Mixer &mixer, const QList<OutputDevice> &devices, bool *matched)
{
    // matched is true when no device is configured, when the mixer lists no devices, or when the
    // setting finds one. If the setting finds none, the device shown is the default choice;
    // failing that, it is the mixer's device 0, which is also used when no devices are listed.
    const QString setting = alarmDeviceSetting();
    const std::optional<OutputDevice> chosen = chooseOutputDevice(devices, setting);
    *matched = setting.isEmpty() || devices.isEmpty() || chosen.has_value();
    if (chosen)
        return outputDeviceLabel(*chosen);
    if (!setting.isEmpty() && !devices.isEmpty()) {
        const std::optional<OutputDevice> fallback = chooseOutputDevice(devices, QString());
        return fallback ? outputDeviceLabel(*fallback) : mixer.deviceName(0);
    }
    return mixer.deviceName(0);
}

} // namespace

CheckRow checkMixer(Mixer &mixer)
{
    CheckRow row;
    row.name = QCoreApplication::translate("hvi::Check", "mixer loudspeakers");
    bool matched = true;
    const QList<OutputDevice> devices = mixer.outputDevices();
    QString device = alarmDeviceText(mixer, devices, &matched);
    // A setting that matches nothing fails the row before the mixer is touched, so the level is
    // never raised in that case.
    if (!matched) {
        row.result = QCoreApplication::translate("hvi::Check",
                                                 "[Alarm] Device=%1 matches no output device; the alarm would "
                                                 "play on the default output, %2")
                         .arg(alarmDeviceSetting(), device);
        return row;
    }
    // Writes the reason into row, prefixed with the device's name when there is one, and returns a
    // copy of row, so every early exit below reads as one line.
    const auto fail = [&](const QString &why) {
        row.result = device.isEmpty() ? why : QStringLiteral("%1: %2").arg(device, why);
        return row;
    };
    if (mixer.deviceCount() < 1) {
        // Nothing answers: there is no device to name.
        if (devices.isEmpty())
            device.clear();
        return fail(QCoreApplication::translate("hvi::Check",
                                                "no mixer device: no sound server or sound card answers, so the "
                                                "alarm cannot raise the volume"));
    }
    // Device 0 is the one opened. Each lookup below can fail, and the first that fails names the
    // missing step.
    const std::unique_ptr<MixerDevice> open = mixer.open(0);
    if (!open)
        return fail(QCoreApplication::translate("hvi::Check", "the mixer device cannot be opened"));
    MixerDevice &d = *open;
    const std::optional<MixerLineId> line = d.line(MixerLineKind::Speakers);
    if (!line)
        return fail(QCoreApplication::translate("hvi::Check", "the mixer has no loudspeaker line"));
    const std::optional<MixerControlId> control = d.volumeControl(*line);
    if (!control)
        return fail(QCoreApplication::translate("hvi::Check", "the loudspeaker line has no volume control"));
    const std::optional<quint16> level = d.volume(*control);
    if (!level)
        return fail(QCoreApplication::translate("hvi::Check", "the loudspeaker level cannot be read"));
    // A line with no playback switch gives nullopt, which the later tests treat like a line that
    // is on.
    const std::optional<bool> on = d.playbackSwitch(*line);
    const QString before = levelText(*level, on);

    // Raised to full and put back at once, as an alarm does, with nothing
    // playing. What the mixer reads back after raising is what counts: a
    // mixer may take the level and change nothing.
    QElapsedTimer clock;
    clock.start();
    QString refused;
    // The line is switched on only when the level was accepted and the line was explicitly muted.
    if (!d.setVolume(*control, 65535))
        refused = refusalOf(d, QStringLiteral("setting the level"));
    if (refused.isEmpty() && on == false && !d.setPlaybackSwitch(*line, true))
        refused = refusalOf(d, QStringLiteral("switching the line on"));
    // The read-backs are taken before anything is put back; they decide whether raising worked.
    const std::optional<quint16> raised = d.volume(*control);
    const std::optional<bool> raisedOn = d.playbackSwitch(*line);
    // Put back whatever happened: the switch first, so that the full level
    // never sounds once the check is over.
    if (on == false)
        (void)d.setPlaybackSwitch(*line, false);
    // Whether it worked shows in what is read next.
    (void)d.setVolume(*control, *level);
    // The time covers the raise and the putting back, not the final reads.
    const qint64 ms = clock.elapsed();
    const std::optional<quint16> after = d.volume(*control);
    const std::optional<bool> afterOn = d.playbackSwitch(*line);
    row.ms = ms;

    QString result = before;
    // The row passes only when nothing was refused, the level reads back at full, and the line was
    // not muted or reads on after raising. Otherwise the first matching reason is reported: a
    // refusal, then a level that did not stay, then a line that stayed muted.
    if (refused.isEmpty() && raised == quint16(65535) && (on != false || raisedOn == true)) {
        result += QCoreApplication::translate("hvi::Check", "; raised to 100 % and put back");
        row.ok = true;
    } else if (!refused.isEmpty()) {
        result += QCoreApplication::translate("hvi::Check", "; raising it was refused: %1").arg(refused);
    } else if (raised != quint16(65535)) {
        result += QCoreApplication::translate("hvi::Check", "; raised to full it reads back %1: the level cannot be "
                                                            "raised")
                      .arg(raised ? percentOf(*raised) : QCoreApplication::translate("hvi::Check", "nothing"));
    } else {
        result += QCoreApplication::translate("hvi::Check", "; switched on it still reads muted: the line cannot "
                                                            "be unmuted");
    }
    // A level or switch that reads differently afterwards fails the row even when raising worked.
    // An after value of nullopt against a known level also counts as different.
    if (after != level || afterOn != on) {
        row.ok = false;
        result += QCoreApplication::translate("hvi::Check", "; NOT put back: it reads %1 now")
                      .arg(after ? levelText(*after, afterOn) : QCoreApplication::translate("hvi::Check", "nothing"));
    }
    row.result = QStringLiteral("%1: %2").arg(device, result);
    return row;
}

QString describeConnection(const ConnectionSettings &settings, QStringList *secrets)
{
    // Everything that could print a password goes into secrets, for redact to mask later.
    if (!settings.password.isEmpty())
        secrets->append(settings.password);
    // An ODBC connection string may carry its own password.
    static const QRegularExpression inline_(QStringLiteral("\\b(PWD|PASSWORD)\\s*=\\s*(\\{[^}]*\\}|[^;]*)"),
                                            QRegularExpression::CaseInsensitiveOption);
    // The pattern takes a braced value whole or stops at the next ';'. For example,
    // "DSN=lab;PWD={a;b};UID=u" adds the secret "{a;b}" and is shown as "DSN=lab;PWD=***;UID=u".
    QString database = settings.database;
    for (auto it = inline_.globalMatch(settings.database); it.hasNext();) {
        const QString value = it.next().captured(2).trimmed();
        if (!value.isEmpty())
            secrets->append(value);
    }
    database.replace(inline_, QStringLiteral("\\1=***"));

    QStringList parts{QCoreApplication::translate("hvi::Check", "%1 \"%2\", user %3")
                          .arg(settings.driver, database, settings.user)};
    if (!settings.host.isEmpty())
        parts << QCoreApplication::translate("hvi::Check", "host %1").arg(settings.host);
    // A port of zero or less is left out.
    if (settings.port > 0)
        parts << QCoreApplication::translate("hvi::Check", "port %1").arg(settings.port);
    parts << (settings.password.isEmpty() ? QCoreApplication::translate("hvi::Check", "no password")
                                          : QCoreApplication::translate("hvi::Check", "password given"));
    return parts.join(QCoreApplication::translate("hvi::Check", ", "));
}

CheckReport runCheck(const QString &settingsSource)
{
    // Qt's warnings stay off for the whole check, including driver loading inside the data module.
    const QuietQt quiet;
    CheckReport report;
    report.settingsPath = connectionSettingsPath();
    report.settingsSource = settingsSource;
    report.drivers = QSqlDatabase::drivers();

    ConnectionSettings settings;
    bool usable = false;
    report.rows.append(checkSettingsFile(report.settingsPath, &settings, &usable));
    // Only a usable settings file leads to the driver check and the statements; otherwise both are
    // listed as not checked.
    if (usable) {
        report.connection = describeConnection(settings, &report.secrets);
        report.rows.append(checkDriver(settings.driver));
        // The data module configures itself from the same file, as at start-up.
        Tmydm dm;
        try {
            dm.DataModuleCreate();
            report.rows.append(checkStatements(dm));
        } catch (...) {
            report.rows.append(statementsNotRun(failureText(std::current_exception())));
        }
    } else {
        report.rows.append(CheckRow{QCoreApplication::translate("hvi::Check", "driver"), false,
                                    QCoreApplication::translate("hvi::Check",
                                                                "not checked: the settings file was refused"),
                                    -1, -1});
        report.rows.append(
            statementsNotRun(QCoreApplication::translate("hvi::Check", "the settings file was refused")));
    }

    for (const QString &name : alarmSounds)
        report.rows.append(checkSound(name, soundPath(name)));
    // The alarm's device as the desk would choose it.
    setAlarmDeviceSetting(readMonitorSettings(report.settingsPath).alarmDevice);
    Mixer &m = mixer();
    const QList<OutputDevice> devices = m.outputDevices();
    bool matched = true;
    const QString alarmDevice = alarmDeviceText(m, devices, &matched);
    const std::optional<OutputDevice> chosen = chooseOutputDevice(devices, alarmDeviceSetting());
    for (const OutputDevice &d : devices) {
        QString line = outputDeviceLabel(d);
        if (d.isDefault)
            line += QCoreApplication::translate("hvi::Check", "  [default]");
        // The chosen device is marked only when a Device= setting picked it; with no setting, the
        // default mark already shows which device will play.
        if (chosen && d.name == chosen->name && !alarmDeviceSetting().isEmpty())
            line += QCoreApplication::translate("hvi::Check", "  [Device=%1]").arg(alarmDeviceSetting());
        report.outputDevices.append(line);
    }
    // With no devices listed, matched is always true, so the text comes from the setting instead.
    if (devices.isEmpty())
        // The mixer cannot list the devices: the name is the setting's.
        report.alarmDevice = alarmDeviceSetting().isEmpty()
                                 ? QCoreApplication::translate("hvi::Check", "the system's default output")
                                 : QCoreApplication::translate("hvi::Check", "the device [Alarm] Device=%1 names")
                                       .arg(alarmDeviceSetting());
    else
        report.alarmDevice = matched ? alarmDevice
                                     : QCoreApplication::translate("hvi::Check", "%1 (Device=%2 matches nothing)")
                                           .arg(alarmDevice, alarmDeviceSetting());
    // The mixer check runs last among the rows and reads the same stored setting.
    report.rows.append(checkMixer(m));
    report.sleep = checkSleepGuard();
    return report;
}

QString checkSleepGuard()
{
    QString how;
    QString why;
    // how names the method that worked, and why names the reason when none did.
    if (trySystemSleepGuard(&how, &why))
        return QCoreApplication::translate("hvi::Check", "kept from idle sleep while a switch is on (%1)").arg(how);
    return QCoreApplication::translate("hvi::Check", "NOT kept from idle sleep while the monitors watch: %1").arg(why);
}

QString formatReport(const CheckReport &report)
{
    QStringList lines;
    lines << QStringLiteral("%1 --check").arg(versionText());
    // The heading pairs labels with values. Only the first output device carries a label; later
    // devices get an empty one so they line up under it.
    QList<std::pair<QString, QString>> heading{
        {QCoreApplication::translate("hvi::Check", "settings file:"),
         QCoreApplication::translate("hvi::Check", "%1 (from %2)").arg(report.settingsPath, report.settingsSource)}};
    if (!report.connection.isEmpty())
        heading.append({QCoreApplication::translate("hvi::Check", "database:"), report.connection});
    heading.append({QCoreApplication::translate("hvi::Check", "Qt SQL drivers:"),
                    report.drivers.isEmpty() ? QCoreApplication::translate("hvi::Check", "none")
                                             : report.drivers.join(QLatin1Char(' '))});
    for (qsizetype i = 0; i < report.outputDevices.size(); ++i)
        heading.append({i == 0 ? QCoreApplication::translate("hvi::Check", "output devices:") : QString(),
                        report.outputDevices.at(i)});
    if (!report.alarmDevice.isEmpty())
        heading.append({QCoreApplication::translate("hvi::Check", "alarm plays on:"), report.alarmDevice});
    if (!report.sleep.isEmpty())
        heading.append({QCoreApplication::translate("hvi::Check", "sleep:"), report.sleep});
    // Every value starts one column past the widest label.
    int labelWidth = 0;
    for (const auto &[label, value] : std::as_const(heading))
        labelWidth = std::max(labelWidth, displayWidth(label));
    for (const auto &[label, value] : std::as_const(heading))
        lines << padded(label, labelWidth + 1) + value;
    lines << QString();

    const QString checkHead = QCoreApplication::translate("hvi::Check", "check");
    int nameWidth = displayWidth(checkHead);
    for (const CheckRow &r : report.rows)
        nameWidth = std::max(nameWidth, displayWidth(r.name));
    // A negative count or time, such as -1 for a row that failed or did not run, prints as "-".
    const auto number = [](qint64 n) { return n < 0 ? QStringLiteral("-") : QString::number(n); };
    const auto line = [&](const QString &name, const QString &rows, const QString &ms, const QString &result) {
        return padded(name, nameWidth) + QStringLiteral("  ") + paddedLeft(rows, 6) + QStringLiteral("  ")
            + paddedLeft(ms, 6) + QStringLiteral("  ") + result;
    };
    lines << line(checkHead, QCoreApplication::translate("hvi::Check", "rows"),
                  QCoreApplication::translate("hvi::Check", "ms"), QCoreApplication::translate("hvi::Check", "result"));
    int failed = 0;
    for (const CheckRow &r : report.rows) {
        QString result = r.ok ? QCoreApplication::translate("hvi::Check", "ok")
                              : QCoreApplication::translate("hvi::Check", "FAILED");
        if (!r.result.isEmpty())
            result = QCoreApplication::translate("hvi::Check", "%1: %2").arg(result, oneLine(r.result));
        if (!r.ok)
            ++failed;
        lines << line(r.name, number(r.rows), number(r.ms), result);
    }
    lines << QString();
    const qsizetype total = report.rows.size();
    // An empty report reads "0 of 0 checks failed", because passed is false when there are no
    // rows.
    lines << (report.passed() ? QCoreApplication::translate("hvi::Check", "Check passed: all %1 checks ok.").arg(total)
                              : QCoreApplication::translate("hvi::Check", "Check FAILED: %1 of %2 checks failed.")
                                    .arg(failed)
                                    .arg(total));
    // Redacting the finished text also covers secrets that drivers echoed in error messages inside
    // the rows.
    return redact(lines.join(QLatin1Char('\n')) + QLatin1Char('\n'), report.secrets);
}

QString redact(QString text, const QStringList &secrets)
{
    // Longest first, so that a secret inside another is not half replaced.
    QStringList ordered = secrets;
    // Longer secrets go first. Sorting by length alone means secrets of equal length keep no
    // particular order.
    std::sort(ordered.begin(), ordered.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    const auto word = [](QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); };
    for (const QString &secret : std::as_const(ordered)) {
        if (secret.isEmpty())
            continue;
        // Only where the secret stands on its own, as it does in a connection
        // string or a driver's message: a password "x" leaves "max" alone.
        qsizetype from = 0;
        for (;;) {
            const qsizetype at = text.indexOf(secret, from);
            if (at < 0)
                break;
            const qsizetype end = at + secret.size();
            // An edge counts as free when it is the start or end of the text, when the secret's
            // own end character is not a word character, or when the neighbouring character is not
            // one. For secret "x" in "max x", the first hit has 'a' before it and is skipped; the
            // second hit is replaced, giving "max ***".
            const bool alone = (at == 0 || !word(secret.front()) || !word(text.at(at - 1)))
                               && (end == text.size() || !word(secret.back()) || !word(text.at(end)));
            if (alone) {
                text.replace(at, secret.size(), QStringLiteral("***"));
                // The search resumes after the inserted mask, so it never matches inside "***" it
                // just wrote.
                from = at + 3;
            } else {
                // A hit that is part of a longer word is left as it is, and the search moves on by
                // one character.
                from = at + 1;
            }
        }
    }
    return text;
}

} // namespace hvi
