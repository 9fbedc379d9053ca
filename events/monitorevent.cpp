/*
 * Turns events into the names stored in the history file and the log, and into the words shown at
 * the desk. One table, detailWords, pairs each detail code with its file name and its English
 * words. wordsOf and eventDetailFromName look codes and names up in it, and codeOfWords builds
 * patterns from the same words, so that a detail stored only as words is mapped back to its code
 * and translated. wordsFor is the one path behind eventDetailText and eventDetailSourceText, and
 * eventLogLine uses the untranslated form, so a log line reads the same at every desk.
 */
#include "monitorevent.h"

#include "alarmepisode.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace hvi {

namespace {

// Quotes a text only when it is empty or holds a blank or a quote. Otherwise a key=value pair
// would be cut at the blank, or lose its value. Backslashes are escaped before quotes, so the
// backslash added before a quote is not doubled: a"b becomes "a\"b".
QString quoted(const QString &text)
{
    if (!text.isEmpty() && !text.contains(QLatin1Char(' ')) && !text.contains(QLatin1Char('"')))
        return text;
    QString escaped = text;
    escaped.replace(QLatin1String("\\"), QLatin1String("\\\\")).replace(QLatin1String("\""), QLatin1String("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

// name is the code's name in the history file. A null text marks a code whose words come from
// elsewhere: the switch caption or the episode summary.
struct DetailWords
{
    EventDetail code;
    const char *name;
    // %1 stands for the arguments, joined by blanks. These are also the
    // words that the version before detail codes stored, so that its
    // histories are translated too.
    const char *text;
};

// Names must differ, for eventDetailFromName. Texts are matched in this order by codeOfWords,
// first match winning. QT_TRANSLATE_NOOP only marks a text for translation; it stays English here
// and is translated in wordsFor.
const DetailWords detailWords[] = {
    {EventDetail::Switch, "switch", nullptr},
    {EventDetail::CurrentProcesses, "current-processes", QT_TRANSLATE_NOOP("hvi::Events", "current processes")},
    {EventDetail::PoolFieldsFailed, "pool-fields-failed", QT_TRANSLATE_NOOP("hvi::Events", "-2 in %1")},
    {EventDetail::PendingChecks, "pending-checks", QT_TRANSLATE_NOOP("hvi::Events", "pending checks")},
    {EventDetail::PendingUnreadable, "pending-unreadable",
     QT_TRANSLATE_NOOP("hvi::Events", "the pending count could not be read, or the limit is not a number")},
    {EventDetail::ListRows, "list-rows", QT_TRANSLATE_NOOP("hvi::Events", "rows in the list")},
    {EventDetail::ListUnreadable, "list-unreadable",
     QT_TRANSLATE_NOOP("hvi::Events", "the readings list could not be read")},
    {EventDetail::PoolAlarm, "pool-alarm", QT_TRANSLATE_NOOP("hvi::Events", "current processes >= limit")},
    {EventDetail::SamplingAlarm, "sampling-alarm", QT_TRANSLATE_NOOP("hvi::Events", "pending checks >= limit")},
    {EventDetail::SensorAlarm, "sensors-alarm",
     QT_TRANSLATE_NOOP("hvi::Events",
                       "a watched sensor has no reading in tolerance among its latest %1; value: rows in red")},
    {EventDetail::LevelPutBack, "level-put-back",
     QT_TRANSLATE_NOOP("hvi::Events", "a desk that ended during this alarm left the loudspeakers at full volume; "
                                      "their level was put back")},
    {EventDetail::LevelPutBackMuted, "level-put-back-muted",
     QT_TRANSLATE_NOOP("hvi::Events", "a desk that ended during this alarm left the loudspeakers at full volume; "
                                      "their level was put back and they were muted again")},
    {EventDetail::BreachEpisode, "breach-episode", nullptr},
    {EventDetail::BlindEpisode, "blind-episode", nullptr},
    {EventDetail::InvalidLimit, "invalid-limit", QT_TRANSLATE_NOOP("hvi::Events", "the alarm limit is not a number")},
    {EventDetail::InvalidReadings, "invalid-readings",
     QT_TRANSLATE_NOOP("hvi::Events", "the number of readings per sensor is not a number")},
    {EventDetail::StaleReadings, "stale-readings",
     QT_TRANSLATE_NOOP("hvi::Events", "no reading newer than [Desk] StaleAfter from watched sensors %1")},
    {EventDetail::DeskAsleep, "desk-asleep", QT_TRANSLATE_NOOP("hvi::Events", "the desk was asleep")},
};

// A plain scan; gives nullptr for a code not in the table, which includes None.
const DetailWords *wordsOf(EventDetail code)
{
    for (const DetailWords &w : detailWords) {
        if (w.code == code)
            return &w;
    }
    return nullptr;
}

// The detail code and arguments whose words an earlier version stored.
std::optional<std::pair<EventDetail, QStringList>> codeOfWords(const QString &words)
{
    struct Pattern
    {
        EventDetail code;
        QRegularExpression words; // captures the argument, if the text has one
    };
    // Built once, on first use. Each text is split at %1, each piece is escaped, and the pieces
    // are joined by (.+) and anchored. So "-2 in %1" matches "-2 in max sessions" and captures
    // "max sessions". A text without %1 matches only itself and yields no argument.
    static const QList<Pattern> patterns = [] {
        QList<Pattern> list;
        for (const DetailWords &w : detailWords) {
            if (!w.text)
                continue;
            QStringList parts = QString::fromUtf8(w.text).split(QLatin1String("%1"));
            for (QString &part : parts)
                part = QRegularExpression::escape(part);
            list.append({w.code, QRegularExpression(QLatin1Char('^') + parts.join(QLatin1String("(.+)"))
                                                    + QLatin1Char('$'))});
        }
        return list;
    }();
    for (const Pattern &p : patterns) {
        const QRegularExpressionMatch m = p.words.match(words);
        if (m.hasMatch())
            return std::pair{p.code, m.lastCapturedIndex() >= 1 ? QStringList{m.captured(1)} : QStringList{}};
    }
    return std::nullopt;
}

// A stored code wins. Without one, the untranslated form gives the stored words as they stand, and
// the translated form first tries to recover a code from them.
QString wordsFor(const HistoryEvent &event, bool translated)
{
    EventDetail code = event.detailCode;
    QStringList args = event.detailArgs;
    if (code == EventDetail::None) {
        if (!translated)
            return event.detail;
        const auto found = codeOfWords(event.detail);
        if (!found)
            return event.detail;
        std::tie(code, args) = *found;
    }
    // Switch captions are the window's own and are never translated.
    if (code == EventDetail::Switch)
        return switchCaption(event.monitor);
    if (code == EventDetail::BreachEpisode || code == EventDetail::BlindEpisode) {
        const auto episode = episodeOf(event);
        // Falls back to the stored words when episodeOf cannot rebuild the episode from the event.
        return episode ? episodeSummary(*episode, translated) : event.detail;
    }
    const DetailWords *w = wordsOf(code);
    // A code without a table entry or without words shows the stored words.
    if (!w || !w->text)
        return event.detail;
    QString text = translated ? QCoreApplication::translate("hvi::Events", w->text) : QString::fromUtf8(w->text);
    // Arguments are joined by blanks. A text without %1 drops any arguments.
    if (text.contains(QLatin1String("%1")))
        text = text.arg(args.join(QLatin1Char(' ')));
    return text;
}

} // namespace

// These names are written to files and read back by monitorFromName, so changing one leaves
// earlier histories unreadable.
QString monitorName(Monitor monitor)
{
    switch (monitor) {
    case Monitor::Pool:
        return QStringLiteral("pool");
    case Monitor::Sampling:
        return QStringLiteral("sampling");
    case Monitor::Sensors:
        return QStringLiteral("sensors");
    }
    // Reached only for a value outside the enum; gives an empty name.
    return {};
}

// Compares against every monitor's name, exactly and with case; an unknown name gives nullopt.
std::optional<Monitor> monitorFromName(const QString &name)
{
    for (Monitor m : allMonitors) {
        if (monitorName(m) == name)
            return m;
    }
    return std::nullopt;
}

QString eventKindName(EventKind kind)
{
    switch (kind) {
    case EventKind::Alarm:
        return QStringLiteral("alarm");
    case EventKind::Failure:
        return QStringLiteral("failure");
    case EventKind::Recovery:
        return QStringLiteral("recovery");
    case EventKind::SwitchOn:
        return QStringLiteral("switch-on");
    case EventKind::SwitchOff:
        return QStringLiteral("switch-off");
    case EventKind::LevelRestored:
        return QStringLiteral("level-restored");
    case EventKind::EpisodeStart:
        return QStringLiteral("episode-start");
    case EventKind::EpisodeEnd:
        return QStringLiteral("episode-end");
    }
    return {};
}

// The same exact comparison over every kind.
std::optional<EventKind> eventKindFromName(const QString &name)
{
    for (EventKind k : allEventKinds) {
        if (eventKindName(k) == name)
            return k;
    }
    return std::nullopt;
}

// Empty for None, which has no table entry. eventDetailFromName maps the empty name back to None.
QString eventDetailName(EventDetail detail)
{
    const DetailWords *w = wordsOf(detail);
    return w ? QString::fromLatin1(w->name) : QString();
}

// An unknown name gives nullopt, not None, so a caller can tell a bad file from a missing detail.
std::optional<EventDetail> eventDetailFromName(const QString &name)
{
    if (name.isEmpty())
        return EventDetail::None;
    for (const DetailWords &w : detailWords) {
        if (name == QLatin1String(w.name))
            return w.code;
    }
    return std::nullopt;
}

// Only these three exact file names map to a monitor. Any other sound, including an empty one,
// gives nullopt.
std::optional<Monitor> monitorOfSound(const QString &sound)
{
    if (sound == QLatin1String("jcs.wav"))
        return Monitor::Pool;
    if (sound == QLatin1String("vol.wav"))
        return Monitor::Sampling;
    if (sound == QLatin1String("wsd.wav"))
        return Monitor::Sensors;
    return std::nullopt;
}

QString monitorCaption(Monitor monitor)
{
    switch (monitor) {
    case Monitor::Pool:
        return QCoreApplication::translate("hvi::Events", "pool");
    case Monitor::Sampling:
        return QCoreApplication::translate("hvi::Events", "sampling");
    case Monitor::Sensors:
        return QCoreApplication::translate("hvi::Events", "sensors");
    }
    return {};
}

QString eventKindCaption(EventKind kind)
{
    switch (kind) {
    case EventKind::Alarm:
        return QCoreApplication::translate("hvi::Events", "alarm");
    case EventKind::Failure:
        return QCoreApplication::translate("hvi::Events", "failure");
    case EventKind::Recovery:
        return QCoreApplication::translate("hvi::Events", "recovery");
    case EventKind::SwitchOn:
        return QCoreApplication::translate("hvi::Events", "switch-on");
    case EventKind::SwitchOff:
        return QCoreApplication::translate("hvi::Events", "switch-off");
    case EventKind::LevelRestored:
        return QCoreApplication::translate("hvi::Events", "level restored");
    case EventKind::EpisodeStart:
        return QCoreApplication::translate("hvi::Events", "episode start");
    case EventKind::EpisodeEnd:
        return QCoreApplication::translate("hvi::Events", "episode end");
    }
    return {};
}

// Kept in the window's own language so they match its switch labels at every desk.
QString switchCaption(Monitor monitor)
{
    switch (monitor) {
    case Monitor::Pool:
        return QStringLiteral("连结池监测");
    case Monitor::Sampling:
        return QStringLiteral("抽检个数监测");
    case Monitor::Sensors:
        return QStringLiteral("温湿度监测");
    }
    return {};
}

// The order is the order of an event's columns: time, monitor, event, value, limit, sound, detail.
QStringList historyColumnCaptions()
{
    return {QCoreApplication::translate("hvi::Events", "Time"),
            QCoreApplication::translate("hvi::Events", "Monitor"),
            QCoreApplication::translate("hvi::Events", "Event"),
            QCoreApplication::translate("hvi::Events", "Value"),
            QCoreApplication::translate("hvi::Events", "Limit"),
            QCoreApplication::translate("hvi::Events", "Sound"),
            QCoreApplication::translate("hvi::Events", "Detail")};
}

QString eventDetailText(const HistoryEvent &event)
{
    return wordsFor(event, true);
}

QString eventDetailSourceText(const HistoryEvent &event)
{
    return wordsFor(event, false);
}

// Kind and monitor always come first. Value, limit, sound and detail follow in that order, each
// only when non-empty. A sensors failure with a ListUnreadable code and no value gives: failure
// monitor=sensors detail="the readings list could not be read".
QString eventLogLine(const HistoryEvent &event)
{
    QString line = eventKindName(event.kind) + QStringLiteral(" monitor=") + monitorName(event.monitor);
    const QString detail = eventDetailSourceText(event);
    // Pointers to the event's fields and to the local detail avoid copies; they stay valid for the
    // whole function.
    const std::pair<const char *, const QString *> fields[] = {
        {"value", &event.value}, {"limit", &event.limit}, {"sound", &event.sound}, {"detail", &detail}};
    for (const auto &[key, text] : fields) {
        if (!text->isEmpty())
            line += QLatin1Char(' ') + QLatin1String(key) + QLatin1Char('=') + quoted(*text);
    }
    return line;
}

} // namespace hvi
