#pragma once
// The program's command line. It is read before any application object
// exists, so --help, --version and --check answer on a machine without a
// display; only the window needs one.

#include <QString>
#include <QStringList>

#include <optional>

namespace hvi {

struct CommandLine
{
    enum class Action {
        Run,     // show the window
        Help,    // print the options
        Version, // print the version
        Check,   // check the settings, the database, the sounds and the mixer
        History, // print the event history
        Report,  // write the conditioning record
        Misuse,  // an option the program does not know, or a missing value
    };
    Action action = Action::Run;
    // --config FILE as given (empty when absent).
    QString configFile;
    // --since and --monitor of --history as given (empty when absent).
    QString since;
    QString monitor;
    // --detail of --history: every event, not only the alarm episodes.
    bool detail = false;
    // --sensor, --format and --output of --report as given (empty when absent).
    QString sensor;
    QString format;
    QString output;
    // For Misuse: what was wrong.
    QString error;
};

// Exit codes beside 0.
inline constexpr int ExitCheckFailed = 1;
inline constexpr int ExitMisuse = 2;

// arguments without the options that Qt's GUI application takes for itself
// (-platform NAME, -style=NAME, -reverse ...; with one dash or two): the
// window's application object reads them from the command line as usual.
[[nodiscard]] QStringList withoutToolkitOptions(const QStringList &arguments);

// Reads arguments (the program's name first): the program's own options only
// (main() leaves Qt's GUI options out first, withoutToolkitOptions). --help wins over --version,
// which wins over --check, which wins over --history, which wins over
// --report; a mistake anywhere, --since without --history or --report, or
// --monitor without --history, or --sensor, --format or --output without
// --report, gives Misuse.
[[nodiscard]] CommandLine parseCommandLine(const QStringList &arguments);

// The usage and the options; programName heads the usage line.
[[nodiscard]] QString helpText(const QString &programName);

// Where the settings file came from, for messages: "--config",
// "HVI_MONITOR_CONFIG" or "the default place".
[[nodiscard]] QString settingsSource(const CommandLine &commandLine);

// Does what the command line asks when that needs no window (help, the
// version, a mistake, --history, --check, a CSV --report) and returns the
// exit code; for a PDF --report it returns nothing once the settings file
// is in force (start-up draws it, reportRequest says what). For the
// window it makes the file of --config the settings file in force, prints
// the first-start hint when no settings file exists, and returns nothing:
// start-up then opens the window. Needs an application object (a
// QCoreApplication is enough), with the translations installed.
[[nodiscard]] std::optional<int> runWithoutWindow(const CommandLine &commandLine);

} // namespace hvi
