/*
 * Turns the program's arguments into a CommandLine and carries out every action that needs no
 * window. withoutToolkitOptions first strips Qt's GUI options. parseCommandLine then reads the
 * rest with a fresh QCommandLineParser built from Options, refuses options that do not go
 * together, and picks one action by precedence. helpText builds the same Options, so parsing and
 * help always list the same set. runWithoutWindow acts on the result and returns an exit code, or
 * nothing when start-up must go on (the window or a PDF report). Every text goes out through
 * print.
 */
#include "commandline.h"

#include "checkconnection.h"
#include "connectionsettings.h"
#include "firststart.h"
#include "historycli.h"
#include "reportcli.h"
#include "version.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#endif

namespace hvi {

namespace {

// One set of options for parsing and for the help text. Qt's own -h and -v
// helpers are not used: they also offer --help-all with Qt's window options,
// which this parser does not take.
struct Options
{
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")},
                            QCoreApplication::translate("hvi::CommandLine", "Show these options.")};
    QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")},
                               QCoreApplication::translate("hvi::CommandLine", "Show the program's version.")};
    // Takes a value shown as FILE in the help. An explicitly empty value ("--config=") is refused
    // in parseCommandLine rather than falling back to the environment.
    QCommandLineOption config{QStringLiteral("config"),
                              QCoreApplication::translate("hvi::CommandLine",
                                                          "Use the connection settings in FILE (ahead of "
                                                          "HVI_MONITOR_CONFIG)."),
                              QStringLiteral("FILE")};
    QCommandLineOption check{QStringLiteral("check"),
                             QCoreApplication::translate("hvi::CommandLine",
                                                         "Check the settings file, the database driver, every "
                                                         "statement of the monitor, the alarm sounds and the "
                                                         "mixer, print a table, and exit: 0 when everything "
                                                         "passed, 1 otherwise. Needs no display.")};
    QCommandLineOption history{QStringLiteral("history"),
                               QCoreApplication::translate("hvi::CommandLine",
                                                           "Print the alarm episodes (each breach and each time a "
                                                           "monitor could not see, from start to end) as a table, "
                                                           "oldest first, and exit. Needs no display.")};
    // Shared by --history and --report. parseCommandLine accepts it beside either, and refuses it
    // alone.
    QCommandLineOption since{QStringLiteral("since"),
                             QCoreApplication::translate("hvi::CommandLine",
                                                         "With --history: only the last PERIOD, such as 30m, 24h "
                                                         "or 7d. With --report: the PERIOD it covers (7d when "
                                                         "absent). More than ten years means all there is, from "
                                                         "ten years back at most."),
                             QStringLiteral("PERIOD")};
    QCommandLineOption monitor{QStringLiteral("monitor"),
                               QCoreApplication::translate("hvi::CommandLine",
                                                           "With --history: only the events of MONITOR: pool, "
                                                           "sampling or sensors."),
                               QStringLiteral("MONITOR")};
    QCommandLineOption report{QStringLiteral("report"),
                              QCoreApplication::translate("hvi::CommandLine",
                                                          "Write the conditioning record of the watched sensors: "
                                                          "per day their lowest, highest and mean temperature and "
                                                          "humidity, the share of readings in tolerance and every "
                                                          "stretch out of tolerance, and exit. CSV needs no "
                                                          "display.")};
    QCommandLineOption sensor{QStringLiteral("sensor"),
                              QCoreApplication::translate("hvi::CommandLine",
                                                          "With --report: only the sensor ID."),
                              QCoreApplication::translate("hvi::CommandLine", "ID")};
    QCommandLineOption format{QStringLiteral("format"),
                              QCoreApplication::translate("hvi::CommandLine",
                                                          "With --report: csv (the default) or pdf, with the plots."),
                              QCoreApplication::translate("hvi::CommandLine", "FORMAT")};
    QCommandLineOption output{QStringLiteral("output"),
                              QCoreApplication::translate("hvi::CommandLine",
                                                          "With --report: write to FILE (a PDF needs one; CSV goes "
                                                          "to the standard output without). A file is replaced "
                                                          "whole; a FIFO or a device is written into."),
                              QStringLiteral("FILE")};

    QCommandLineOption detail{QStringLiteral("detail"),
                              QCoreApplication::translate("hvi::CommandLine",
                                                          "With --history: every event (each alarm, failure, "
                                                          "recovery and switch), not only the alarm episodes.")};

    // The options are listed in the help in the order they are added here. An option added to the
    // struct but not to this list is neither parsed nor shown.
    void addTo(QCommandLineParser &parser) const
    {
        parser.setApplicationDescription(QCoreApplication::translate(
            "hvi::CommandLine", "Watches the HVI laboratory's database and sounds an alarm when a limit is crossed."));
        parser.addOptions({help, version, config, check, history, since, monitor, detail, report, sensor, format, output});
    }
};

// A mistake on the command line and where to look.
QString misuseText(const QString &programName, const QString &error)
{
    // With programName "hvi-lab-monitor" and error "Unexpected argument 'x'." this gives two
    // lines: the error after the name, then "Try 'hvi-lab-monitor --help'.", each ending in a
    // newline.
    return programName + QStringLiteral(": ") + error + QLatin1Char('\n')
        + QCoreApplication::translate("hvi::CommandLine", "Try '%1 --help'.").arg(programName) + QLatin1Char('\n');
}

void print(FILE *to, const QString &text)
{
    // Converted to the locale's 8-bit encoding so that the terminal shows non-ASCII text the way
    // its locale expects.
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
    // Flushed after each text so that writes to stdout and stderr reach a shared terminal in the
    // order they were made, e.g. a history note ahead of its table.
    std::fflush(to);
}

// Qt's options for every GUI application (QGuiApplication's and
// QApplication's): those that take a value, as the next argument or after "=".
const QStringList toolkitOptionsWithValue{
    QStringLiteral("platform"),        QStringLiteral("platformpluginpath"), QStringLiteral("platformtheme"),
    QStringLiteral("plugin"),          QStringLiteral("qwindowgeometry"),    QStringLiteral("qwindowicon"),
    QStringLiteral("qwindowtitle"),    QStringLiteral("session"),            QStringLiteral("display"),
    QStringLiteral("geometry"),        QStringLiteral("style"),              QStringLiteral("stylesheet"),
};
// Those that are flags, or that take their value only after "=".
const QStringList toolkitFlags{
    QStringLiteral("reverse"), QStringLiteral("widgetcount"), QStringLiteral("qmljsdebugger"),
    QStringLiteral("dialogs"), QStringLiteral("fontengine"),
};

} // namespace

// Example: ["prog", "-platform", "offscreen", "--style=fusion", "-reverse", "--check"] gives
// ["prog", "--check"]. "platform" has no "=", so its value is skipped too. "style" carries its
// value inline. "reverse" is a flag. Index 0, the program's name, and arguments without a leading
// dash are always kept. Options that are not Qt's are kept for the parser to accept or refuse.
QStringList withoutToolkitOptions(const QStringList &arguments)
{
    QStringList kept;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (i == 0 || !argument.startsWith(QLatin1Char('-'))) {
            kept.append(argument);
            continue;
        }
        // "--" ends the options: it and everything after it are kept unread, so the parser sees
        // them as positional and refuses them.
        if (argument == QLatin1String("--")) {
            kept.append(arguments.mid(i));
            break;
        }
        // Qt takes its options with one dash or two.
        QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
        // Only the part before "=" is compared, so "-style=fusion" and "--style" both match
        // "style".
        const qsizetype equals = name.indexOf(QLatin1Char('='));
        const bool inlineValue = equals >= 0;
        if (inlineValue)
            name.truncate(equals);
        if (toolkitOptionsWithValue.contains(name)) {
            // A value-taking option that is the last argument just ends the loop, because the
            // skipped index is past the end.
            if (!inlineValue)
                ++i; // its value
            continue;
        }
        if (toolkitFlags.contains(name))
            continue;
        kept.append(argument);
    }
    return kept;
}

// parse() only reports failure and neither prints nor exits, unlike process(). An unknown option
// or a missing value therefore becomes Misuse with Qt's own error text, even when --help is also
// given.
CommandLine parseCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    const Options options;
    options.addTo(parser);
    CommandLine result;
    if (!parser.parse(arguments)) {
        result.action = CommandLine::Action::Misuse;
        result.error = parser.errorText();
        return result;
    }
    // Positional arguments are not taken. Only the first one is named in the error.
    if (!parser.positionalArguments().isEmpty()) {
        result.action = CommandLine::Action::Misuse;
        result.error = QCoreApplication::translate("hvi::CommandLine", "Unexpected argument '%1'.")
                           .arg(parser.positionalArguments().constFirst());
        return result;
    }
    result.configFile = parser.value(options.config);
    // isSet with an empty value means the option was given as "--config=" or with an empty
    // argument.
    if (parser.isSet(options.config) && result.configFile.isEmpty()) {
        result.action = CommandLine::Action::Misuse;
        result.error = QCoreApplication::translate("hvi::CommandLine", "--config wants a file name.");
        return result;
    }
    // These values are copied whatever the action. The checks below refuse them where they do not
    // belong.
    result.since = parser.value(options.since);
    result.monitor = parser.value(options.monitor);
    result.detail = parser.isSet(options.detail);
    result.sensor = parser.value(options.sensor);
    result.format = parser.value(options.format);
    result.output = parser.value(options.output);
    // With --help or --version, stray combinations are not refused, so "--monitor pool --help"
    // still prints the help.
    const bool asked = parser.isSet(options.help) || parser.isSet(options.version);
    // Examples: "--since 7d --report" passes; "--since 7d" alone is refused; "--monitor pool
    // --report" is refused because --monitor needs --history. --history allows both --since and
    // --monitor.
    if (((parser.isSet(options.since) && !parser.isSet(options.report)) || parser.isSet(options.monitor))
        && !parser.isSet(options.history) && !asked) {
        result.action = CommandLine::Action::Misuse;
        result.error = QCoreApplication::translate("hvi::CommandLine",
                                                   "--since and --monitor go with --history (--since also with "
                                                   "--report).");
        return result;
    }
    // Example: "--format pdf --history" is refused, because --format belongs to --report only.
    if ((parser.isSet(options.sensor) || parser.isSet(options.format) || parser.isSet(options.output))
        && !parser.isSet(options.report) && !asked) {
        result.action = CommandLine::Action::Misuse;
        result.error = QCoreApplication::translate("hvi::CommandLine", "--sensor, --format and --output go with "
                                                                       "--report.");
        return result;
    }
    // The first option set in this chain decides the action, and the options of the others are
    // left unused. With none set, the action stays Run.
    if (parser.isSet(options.help))
        result.action = CommandLine::Action::Help;
    else if (parser.isSet(options.version))
        result.action = CommandLine::Action::Version;
    else if (parser.isSet(options.check))
        result.action = CommandLine::Action::Check;
    else if (parser.isSet(options.history))
        result.action = CommandLine::Action::History;
    else if (parser.isSet(options.report))
        result.action = CommandLine::Action::Report;
    return result;
}

// Needs no parsing: a parser is filled with the same Options only to render their help.
QString helpText(const QString &name)
{
    QCommandLineParser parser;
    Options().addTo(parser);
    // Without an application object Qt heads the text with a placeholder for
    // the program's name; the usage line is written here instead.
    QString options = parser.helpText();
    // Drops Qt's first line, its usage line, which is written below with the real name. If there
    // were no newline, indexOf's -1 plus one would remove nothing.
    options.remove(0, options.indexOf(QLatin1Char('\n')) + 1);
    return QCoreApplication::translate("hvi::CommandLine", "Usage: %1 [options]").arg(name) + QLatin1Char('\n')
        + options + QLatin1Char('\n')
        + QCoreApplication::translate("hvi::CommandLine",
                                      "The connection settings file is FILE of --config, else $HVI_MONITOR_CONFIG, "
                                      "else\n~/.config/hvi-lab-monitor/connection.ini. Without options the "
                                      "monitor's window opens.")
        + QLatin1Char('\n')
        + QCoreApplication::translate("hvi::CommandLine",
                                      "Qt's options for the window (-platform NAME, -style NAME, -plugin NAME, "
                                      "-qwindowgeometry WxH+X+Y,\n-reverse and the others of every Qt program) "
                                      "are passed on to it.")
        + QLatin1Char('\n');
}

// Mirrors the order of the settings file lookup. An environment variable that is set but empty
// counts as absent. The last text is translated, so it is for messages only.
QString settingsSource(const CommandLine &commandLine)
{
    if (!commandLine.configFile.isEmpty())
        return QStringLiteral("--config");
    if (!qEnvironmentVariable("HVI_MONITOR_CONFIG").isEmpty())
        return QStringLiteral("HVI_MONITOR_CONFIG");
    return QCoreApplication::translate("hvi::CommandLine", "the default place");
}

std::optional<int> runWithoutWindow(const CommandLine &commandLine)
{
    const QString programName = hvi::programName();
    switch (commandLine.action) {
    // Misuse, Help and Version return straight away, without touching the settings file.
    case CommandLine::Action::Misuse:
        print(stderr, misuseText(programName, commandLine.error));
        return ExitMisuse;
    case CommandLine::Action::Help:
        print(stdout, helpText(programName));
        return 0;
    case CommandLine::Action::Version:
        print(stdout, versionText() + QLatin1Char('\n'));
        return 0;
    // historyQuery checks --since and --monitor against the current time. A refusal exits with
    // ExitMisuse. A note it gives goes to stderr, so stdout holds only the table. --detail chooses
    // the list of every event; otherwise the episodes are printed, with stderr given for their own
    // messages. The returned code is the exit code.
    case CommandLine::Action::History: {
        QString error;
        QString note;
        const std::optional<HistoryQuery> query
            = historyQuery(commandLine.since, commandLine.monitor, &error, QDateTime::currentDateTime(), &note);
        if (!query) {
            print(stderr, misuseText(programName, error));
            return ExitMisuse;
        }
        if (!note.isEmpty())
            print(stderr, note + QLatin1Char('\n'));
        QTextStream out(stdout);
        if (commandLine.detail)
            return printHistory(out, *query);
        QTextStream err(stderr);
        return printEpisodes(out, err, *query);
    }
    // These three fall through to the code below the switch.
    case CommandLine::Action::Report:
    case CommandLine::Action::Check:
    case CommandLine::Action::Run:
        break;
    }

    // Made absolute now, so that every message names the file unambiguously.
    if (!commandLine.configFile.isEmpty())
        setConnectionSettingsPath(QFileInfo(commandLine.configFile).absoluteFilePath());

    // reportRequest checks --since, --sensor, --format and --output together. A refusal is misuse.
    // A PDF returns nothing, leaving start-up to draw it with the settings path already set.
    if (commandLine.action == CommandLine::Action::Report) {
        QString error;
        const std::optional<ReportRequest> request
            = reportRequest(commandLine.since, commandLine.sensor, commandLine.format, commandLine.output, &error);
        if (!request) {
            print(stderr, misuseText(programName, error));
            return ExitMisuse;
        }
        if (request->format == ReportRequest::Format::Pdf)
            return std::nullopt;
#ifdef Q_OS_WIN
        // The CSV's own CRLF line ends, not a text-mode stream's CR CR LF.
        std::fflush(stdout);
        (void)_setmode(_fileno(stdout), _O_BINARY);
#endif
        // stdout is wrapped in a QFile so that a QTextStream can write the CSV into it. If it
        // cannot be opened, the exit code is ExitCheckFailed. Otherwise writeCsvReport's result is
        // the exit code.
        QFile standardOutput;
        if (!standardOutput.open(stdout, QIODevice::WriteOnly))
            return ExitCheckFailed;
        QTextStream out(&standardOutput);
        QTextStream err(stderr);
        return writeCsvReport(*request, out, err);
    }

    // The source text names where the settings came from. The table goes to stdout, and the exit
    // code is 0 only when every row passed.
    if (commandLine.action == CommandLine::Action::Check) {
        const CheckReport report = runCheck(settingsSource(commandLine));
        print(stdout, formatReport(report));
        return report.passed() ? 0 : ExitCheckFailed;
    }

    // Said before the window opens, so that it shows in the terminal even
    // when no display can be reached.
    if (const auto hint = missingSettingsHint(connectionSettingsPath(), installedDataDir()))
        print(stderr, *hint + QLatin1Char('\n'));
    // Nothing is returned for the window, so start-up goes on and opens it. The hint above is
    // printed only when no settings file exists.
    return std::nullopt;
}

} // namespace hvi
