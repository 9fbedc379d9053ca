/*
 * Reads the [History], [Metrics], [Desk] and [Alarm] keys of one INI file into a MonitorSettings
 * that starts at its defaults, and lets IniReader check each value against its range and note a
 * message for any value it refuses. A missing file gives the defaults with no problems. A file
 * that IniReader refuses as a whole gives the defaults and one problem. Each accepted value
 * overwrites its default in turn. The messages gathered on the way are copied into problems only
 * at the end.
 */
#include "monitorsettings.h"

#include "inireader.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace hvi {

namespace {

// Translates in the hvi::MonitorSettings context, the same context the QT_TRANSLATE_NOOP marks
// below give, so the extracted texts are found at run time.
QString say(const char *text)
{
    return QCoreApplication::translate("hvi::MonitorSettings", text);
}

} // namespace

MonitorSettings readMonitorSettings(const QString &path)
{
    MonitorSettings s;
    IniReader ini(path);
    if (!ini.exists())
        return s;
    // A non-empty refusal means the file exists but cannot be read as settings, so no key is read
    // and the refusal is quoted in the one message.
    if (!ini.refusal().isEmpty()) {
        ini.problem(say(QT_TRANSLATE_NOOP("hvi::MonitorSettings",
                                          "the file %1; [History], [Metrics] and [Desk] keep their defaults"))
                        .arg(ini.refusal()));
        s.problems = ini.problems();
        return s;
    }
    using Empty = IniReader::Empty;
    using Unit = IniReader::Unit;

    // Accepts 1 to 100 × 366 = 36600 days. The fallback text names the current default, for
    // example "keeping 90".
    if (const auto days = ini.duration(QStringLiteral("History/RetentionDays"), Unit::Days, 1, 100 * 366,
                                       say(QT_TRANSLATE_NOOP("hvi::MonitorSettings", "keeping %1")).arg(s.retentionDays),
                                       Empty::Invalid))
        s.retentionDays = *days;

    // Accepts 0 to 65535, so 0 remains the value that leaves metrics off.
    if (const auto port = ini.integer(QStringLiteral("Metrics/MetricsPort"), 0, 65535,
                                      say(QT_TRANSLATE_NOOP("hvi::MonitorSettings", "a port")),
                                      say(QT_TRANSLATE_NOOP("hvi::MonitorSettings", "metrics stay off")), Empty::NotGiven))
        s.metricsPort = *port;
    // Checked where the metrics start: only then does a bad one matter.
    const QString address = ini.text(QStringLiteral("Metrics/MetricsAddress"),
                                     say(QT_TRANSLATE_NOOP("hvi::MonitorSettings", "%1 is used")).arg(s.metricsAddress))
                                .value_or(QString())
                                .trimmed();
    // A blank or whitespace-only value keeps the loopback default.
    if (!address.isEmpty())
        s.metricsAddress = address;

    const QString noTextFile = say(QT_TRANSLATE_NOOP("hvi::MonitorSettings", "no metrics file is written"));
    const QString textFile
        = ini.text(QStringLiteral("Metrics/TextFile"), noTextFile).value_or(QString()).trimmed();
    // A relative value such as "hvi.prom" is refused and metricsTextFile stays empty. An empty
    // value is also stored as empty, which means no file.
    if (!textFile.isEmpty() && QFileInfo(textFile).isRelative())
        ini.problem(QStringLiteral("Metrics/TextFile"), textFile,
                    say(QT_TRANSLATE_NOOP("hvi::MonitorSettings", "is not a full path")), noTextFile);
    else
        s.metricsTextFile = textFile;

    // At most a week: a reading older than that is stale by any measure.
    if (const auto stale = ini.duration(QStringLiteral("Desk/StaleAfter"), Unit::Seconds, 0, 7 * 86400,
                                        say(QT_TRANSLATE_NOOP("hvi::MonitorSettings", "three sensor intervals are used")),
                                        Empty::NotGiven))
        s.staleAfter = *stale;

    const QStringList names
        = ini.list(QStringLiteral("Desk/StartWatching"),
                   say(QT_TRANSLATE_NOOP("hvi::MonitorSettings", "no switch is ticked")))
              .value_or(QStringList());
    // Names are lowered before matching, so "Pool" is accepted. Unknown names are reported and
    // skipped, and repeats are dropped, so "pool,Pool,sensors" gives two entries in first-seen
    // order.
    for (const QString &name : names) {
        const std::optional<Monitor> monitor = monitorFromName(name.toLower());
        if (!monitor)
            ini.problem(say(QT_TRANSLATE_NOOP("hvi::MonitorSettings",
                                              "[Desk] StartWatching: '%1' is not pool, sampling or "
                                              "sensors; it is left out"))
                            .arg(name));
        else if (!s.startWatching.contains(*monitor))
            s.startWatching.append(*monitor);
    }

    // An absent or blank value leaves alarmDevice empty.
    s.alarmDevice = ini.text(QStringLiteral("Alarm/Device"),
                             say(QT_TRANSLATE_NOOP("hvi::MonitorSettings", "the alarm plays on the default output")))
                        .value_or(QString())
                        .trimmed();
    // This is copied last so that it includes the messages added here by the TextFile check and
    // the StartWatching loop.
    s.problems = ini.problems();
    return s;
}

} // namespace hvi
