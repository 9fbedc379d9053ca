/*
 * Turns alarm episodes into history rows and back, and reads them for display. episodeEvent writes
 * an episode as a start or end row whose detail arguments carry its fields as key=value texts;
 * acknowledgementEvent, markStartRow and markRowWriter add to such rows. episodeOf and
 * startRowMarks parse those texts again and skip arguments without '=' or with unknown keys.
 * episodesOf merges the rows of one episode, matched by monitor, kind and start millisecond, into
 * the one that tells the most, and readEpisodes reads every episode row through readHistory before
 * filtering by period and limit. The remaining functions put an episode, its kind and a duration
 * into words in the hvi::Episodes translation context.
 */
#include "alarmepisode.h"

#include "eventhistory.h"

#include <QCoreApplication>
#include <QHash>
#include <QSet>

#include <algorithm>

namespace hvi {

namespace {

// An episode's fields in its rows' detail arguments, as key=value texts: a
// later version may add keys, and an earlier one reads past them.
const QString startKey = QStringLiteral("start");
// episodeOf matches stored rows on these exact texts, so renaming a key leaves rows already
// written unread under it.
const QString peakKey = QStringLiteral("peak");
const QString alarmsKey = QStringLiteral("alarms");
const QString sensorKey = QStringLiteral("sensor");
const QString reasonKey = QStringLiteral("reason");
const QString reasonArgKey = QStringLiteral("reason-arg");
const QString endKey = QStringLiteral("end");
const QString ackKey = QStringLiteral("ack");
const QString ackByKey = QStringLiteral("ack-by");
const QString lengthKey = QStringLiteral("length");
const QString monotonicKey = QStringLiteral("mono");
const QString toldKey = QStringLiteral("told");
const QString writerKey = QStringLiteral("writer");

// Builds one detail argument, e.g. pair("alarms", "3") gives "alarms=3"; readers split at the
// first '=', so a value may itself contain '='.
QString pair(const QString &key, const QString &value)
{
    return key + QLatin1Char('=') + value;
}

// EpisodeEnd::None yields an empty text, which episodeOf reads back as Cleared.
QString endCauseName(EpisodeEnd cause)
{
    switch (cause) {
    case EpisodeEnd::Cleared:
        return QStringLiteral("cleared");
    case EpisodeEnd::SwitchedOff:
        return QStringLiteral("switch-off");
    case EpisodeEnd::DeskClosed:
        return QStringLiteral("desk-closed");
    case EpisodeEnd::DeskStopped:
        return QStringLiteral("desk-stopped");
    case EpisodeEnd::None:
        break;
    }
    return {};
}

// A text marked with QT_TRANSLATE_NOOP, in the language in force.
QString translated(const char *text)
{
    // The context must match the one given to QT_TRANSLATE_NOOP below, or the marked texts are
    // never found in the translation.
    return QCoreApplication::translate("hvi::Episodes", text);
}

} // namespace

qint64 AlarmEpisode::seconds() const
{
    // A known length wins over the stamps and is truncated, e.g. 1999 ms gives 1 s.
    if (lengthMs >= 0)
        return lengthMs / 1000;
    const QDateTime until = end.isValid() ? end : QDateTime::currentDateTime();
    // Falls back to start until end, or until now while under way; clamped at 0 because a wall
    // clock set back can put the end before the start.
    return std::max<qint64>(0, start.secsTo(until));
}

QString episodeKindName(EpisodeKind kind)
{
    // A fixed, untranslated name used in keys; episodeKindCaption is the one for display.
    return kind == EpisodeKind::Breach ? QStringLiteral("breach") : QStringLiteral("blind");
}

QString episodeKindCaption(EpisodeKind kind)
{
    return kind == EpisodeKind::Breach ? QCoreApplication::translate("hvi::Episodes", "breach")
                                       : QCoreApplication::translate("hvi::Episodes", "blind");
}

HistoryEvent episodeEvent(const AlarmEpisode &episode, bool atEnd)
{
    HistoryEvent e;
    // An end row is stamped with the end when it is known, a start row always with the start.
    e.time = atEnd && episode.end.isValid() ? episode.end : episode.start;
    e.monitor = episode.monitor;
    e.kind = atEnd ? EventKind::EpisodeEnd : EventKind::EpisodeStart;
    e.value = episode.last;
    e.limit = episode.limit;
    e.sound = episode.sound;
    e.detailCode = episode.kind == EpisodeKind::Breach ? EventDetail::BreachEpisode : EventDetail::BlindEpisode;
    // The start is stored separately from the row's time, so an end or acknowledgement row,
    // stamped later, still names its episode's start.
    e.detailArgs << pair(startKey, QString::number(episode.start.toMSecsSinceEpoch()));
    if (!episode.peak.isEmpty())
        e.detailArgs << pair(peakKey, episode.peak);
    e.detailArgs << pair(alarmsKey, QString::number(episode.alarms));
    for (const QString &sensor : episode.sensors)
        e.detailArgs << pair(sensorKey, sensor);
    // Reason arguments are written only with a reason, so a breach episode carries none.
    if (episode.reason != EventDetail::None) {
        e.detailArgs << pair(reasonKey, eventDetailName(episode.reason));
        for (const QString &arg : episode.reasonArgs)
            e.detailArgs << pair(reasonArgKey, arg);
    }
    if (episode.acknowledged.isValid()) {
        e.detailArgs << pair(ackKey, QString::number(episode.acknowledged.toMSecsSinceEpoch()));
        e.detailArgs << pair(ackByKey, episode.acknowledgedBy);
    }
    if (atEnd) {
        // Only end rows carry an end cause and a length; episodeOf reads a length only from an end
        // row.
        e.detailArgs << pair(endKey, endCauseName(episode.endCause));
        if (episode.lengthMs >= 0)
            e.detailArgs << pair(lengthKey, QString::number(episode.lengthMs));
    }
    return e;
}

HistoryEvent acknowledgementEvent(const AlarmEpisode &episode)
{
    // A start row, not an end row, so the episode stays under way when read back; its start
    // argument keeps it matched with the first start row.
    HistoryEvent e = episodeEvent(episode, false);
    if (episode.acknowledged.isValid())
        e.time = episode.acknowledged;
    return e;
}

void markStartRow(HistoryEvent *row, qint64 startMonotonicMs, bool told)
{
    // Appended after the episode's own arguments; "told" appears only when true, and its absence
    // reads back as false.
    row->detailArgs << pair(monotonicKey, QString::number(startMonotonicMs));
    if (told)
        row->detailArgs << pair(toldKey, QStringLiteral("1"));
}

void markRowWriter(HistoryEvent *row, qint64 writer)
{
    row->detailArgs << pair(writerKey, QString::number(writer));
}

StartRowMarks startRowMarks(const HistoryEvent &row)
{
    StartRowMarks marks;
    // Arguments are scanned in order, so a key given twice keeps its last value.
    for (const QString &arg : row.detailArgs) {
        const qsizetype at = arg.indexOf(QLatin1Char('='));
        if (at < 0)
            continue;
        const QStringView key = QStringView(arg).left(at);
        bool ok = false;
        const qint64 number = QStringView(arg).mid(at + 1).toLongLong(&ok);
        if (key == monotonicKey && ok)
            marks.monotonicMs = number;
        else if (key == toldKey)
            marks.told = ok && number != 0;
        else if (key == writerKey && ok)
            marks.writer = number;
    }
    return marks;
}

QString deskUserName()
{
    // Tries the variables in this order and takes the first that is non-empty after trimming, e.g.
    // USER unset and USERNAME "op1" gives "op1".
    for (const char *name : {"USER", "USERNAME", "LOGNAME"}) {
        const QString user = qEnvironmentVariable(name).trimmed();
        if (!user.isEmpty())
            return user;
    }
    return QStringLiteral("?");
}

std::optional<AlarmEpisode> episodeOf(const HistoryEvent &event)
{
    if (event.kind != EventKind::EpisodeStart && event.kind != EventKind::EpisodeEnd)
        return std::nullopt;
    if (event.detailCode != EventDetail::BreachEpisode && event.detailCode != EventDetail::BlindEpisode)
        return std::nullopt;
    AlarmEpisode a;
    a.monitor = event.monitor;
    a.kind = event.detailCode == EventDetail::BreachEpisode ? EpisodeKind::Breach : EpisodeKind::Blind;
    // Row time is only a default: for start, end and acknowledgement rows the start argument
    // replaces it.
    a.start = event.time;
    a.last = event.value;
    a.limit = event.limit;
    a.sound = event.sound;
    for (const QString &arg : event.detailArgs) {
        const qsizetype at = arg.indexOf(QLatin1Char('='));
        if (at < 0)
            continue;
        const QString key = arg.left(at);
        const QString value = arg.mid(at + 1);
        if (key == startKey)
            a.start = QDateTime::fromMSecsSinceEpoch(value.toLongLong());
        else if (key == peakKey)
            a.peak = value;
        else if (key == alarmsKey)
            a.alarms = value.toInt();
        else if (key == sensorKey)
            a.sensors << value;
        else if (key == reasonKey)
            a.reason = eventDetailFromName(value).value_or(EventDetail::None);
        else if (key == reasonArgKey)
            a.reasonArgs << value;
        else if (key == ackKey)
            a.acknowledged = QDateTime::fromMSecsSinceEpoch(value.toLongLong());
        else if (key == ackByKey)
            a.acknowledgedBy = value;
        else if (key == endKey)
            a.endCause = value == endCauseName(EpisodeEnd::SwitchedOff)    ? EpisodeEnd::SwitchedOff
                         : value == endCauseName(EpisodeEnd::DeskClosed)  ? EpisodeEnd::DeskClosed
                         : value == endCauseName(EpisodeEnd::DeskStopped) ? EpisodeEnd::DeskStopped
                                                                          : EpisodeEnd::Cleared;
        else if (key == lengthKey && event.kind == EventKind::EpisodeEnd) {
            bool ok = false;
            const qint64 ms = value.toLongLong(&ok);
            // A length that does not parse or is negative leaves lengthMs at -1, so seconds()
            // falls back to the stamps.
            if (ok && ms >= 0)
                a.lengthMs = ms;
        }
    }
    if (event.kind == EventKind::EpisodeEnd) {
        a.end = event.time;
        // An end row always yields an ended episode, even without an end argument.
        if (a.endCause == EpisodeEnd::None)
            a.endCause = EpisodeEnd::Cleared;
    }
    return a;
}

QList<AlarmEpisode> episodesOf(const QList<HistoryEvent> &events)
{
    QList<AlarmEpisode> episodes;
    // An episode is known by its monitor, kind and start.
    QHash<QString, qsizetype> index;
    // The start in milliseconds separates two episodes of one monitor and kind; the row's own time
    // is not used, as it differs between start, acknowledgement and end rows.
    const auto keyOf = [](const AlarmEpisode &a) {
        return monitorName(a.monitor) + QLatin1Char('/') + episodeKindName(a.kind) + QLatin1Char('/')
               + QString::number(a.start.toMSecsSinceEpoch());
    };
    for (const HistoryEvent &event : events) {
        const auto episode = episodeOf(event);
        if (!episode)
            continue;
        const QString key = keyOf(*episode);
        const auto found = index.constFind(key);
        if (found == index.constEnd()) {
            // With rows newest first, the first row seen of an episode is its newest, and later
            // ones replace it only when they tell more.
            index.insert(key, episodes.size());
            episodes.append(*episode);
        } else if (!episode->ongoing() && episodes.at(*found).ongoing()) {
            episodes[*found] = *episode; // the end row knows more
        } else if (episode->ongoing() && episodes.at(*found).ongoing() && episode->acknowledged.isValid()
                   && !episodes.at(*found).acknowledged.isValid()) {
            episodes[*found] = *episode; // its acknowledgement, in the same millisecond as its start
        }
    }
    // Newest start first; stable, so episodes with equal starts keep the order of their first
    // rows.
    std::stable_sort(episodes.begin(), episodes.end(),
                     [](const AlarmEpisode &a, const AlarmEpisode &b) { return a.start > b.start; });
    return episodes;
}

bool readEpisodes(const HistoryQuery &query, QList<AlarmEpisode> *episodes, QString *error)
{
    HistoryQuery all = query;
    // The limit is applied to episodes at the end, not to rows, which would cut episodes in half.
    all.limit = 0;
    all.rows = HistoryQuery::Rows::Episodes;
    // An episode under way that began before the period is still in it: the
    // rows are read from the start (two per episode), and the episodes that
    // touch the period kept.
    all.since = QDateTime();
    QList<HistoryEvent> events;
    if (!readHistory(all, &events, error))
        return false;
    *episodes = episodesOf(events);
    if (query.since.isValid()) {
        // Newest start first: a start without an end that a later episode of
        // its monitor and kind follows was cut short (a desk that was killed),
        // and is not under way now.
        QSet<QString> later;
        QList<AlarmEpisode> kept;
        for (const AlarmEpisode &e : std::as_const(*episodes)) {
            const QString key = monitorName(e.monitor) + QLatin1Char('/') + episodeKindName(e.kind);
            // Episodes come newest start first, so followed is true only when a later-starting
            // episode of this monitor and kind was already seen.
            const bool followed = later.contains(key);
            later.insert(key);
            // E.g. since 10:00: 9:50 to 10:05 is kept, 9:00 to 9:30 dropped, and a start at 8:00
            // without an end is kept unless another episode of its monitor and kind started after
            // it.
            if (e.start >= query.since || (e.ongoing() ? !followed : e.end >= query.since))
                kept.append(e);
        }
        *episodes = std::move(kept);
    }
    // Truncation after filtering and sorting keeps the newest episodes, e.g. limit 5 of 12 keeps
    // the five latest starts.
    if (query.limit > 0 && episodes->size() > query.limit)
        episodes->resize(query.limit);
    return true;
}

QString episodeSummary(const AlarmEpisode &episode, bool translated)
{
    const auto say = [translated](const char *text) {
        // Untranslated output uses the marked source texts as written, so both forms carry the
        // same parts.
        return translated ? hvi::translated(text) : QString::fromUtf8(text);
    };
    QStringList parts;
    if (episode.kind == EpisodeKind::Blind) {
        // A throwaway row lets the blind episode's reason reuse the history's own detail texts.
        HistoryEvent reason;
        reason.monitor = episode.monitor;
        reason.detailCode = episode.reason;
        reason.detailArgs = episode.reasonArgs;
        const QString words = translated ? eventDetailText(reason) : eventDetailSourceText(reason);
        if (!words.isEmpty())
            parts << words;
    } else {
        if (!episode.sensors.isEmpty())
            parts << say(QT_TRANSLATE_NOOP("hvi::Episodes", "sensors %1 out of tolerance"))
                         .arg(episode.sensors.join(QLatin1String(", ")));
        if (!episode.peak.isEmpty())
            parts << say(QT_TRANSLATE_NOOP("hvi::Episodes", "peak %1")).arg(episode.peak);
        // The alarm count is always given for a breach, even when it is 0.
        parts << say(QT_TRANSLATE_NOOP("hvi::Episodes", "%1 alarms")).arg(episode.alarms);
    }
    // Cleared and None add no part to the summary.
    if (episode.endCause == EpisodeEnd::SwitchedOff)
        parts << say(QT_TRANSLATE_NOOP("hvi::Episodes", "ended by its switch"));
    else if (episode.endCause == EpisodeEnd::DeskClosed)
        parts << say(QT_TRANSLATE_NOOP("hvi::Episodes", "the monitor closed while it lasted"));
    else if (episode.endCause == EpisodeEnd::DeskStopped)
        parts << say(QT_TRANSLATE_NOOP("hvi::Episodes",
                                       "the monitor stopped unexpectedly while it lasted; ended at its last sign "
                                       "of life"));
    if (episode.acknowledged.isValid())
        parts << say(QT_TRANSLATE_NOOP("hvi::Episodes", "acknowledged by %1 at %2"))
                     .arg(episode.acknowledgedBy, episode.acknowledged.toString(QStringLiteral("HH:mm:ss")));
    // The separator is translated as well.
    return parts.join(translated ? QCoreApplication::translate("hvi::Episodes", ", ") : QStringLiteral(", "));
}

QStringList episodeColumnCaptions()
{
    // The order matches the columns described for an episode table: start, end, duration, monitor,
    // episode, last value, limit, summary.
    return {QCoreApplication::translate("hvi::Episodes", "Start"),
            QCoreApplication::translate("hvi::Episodes", "End"),
            QCoreApplication::translate("hvi::Episodes", "Lasted"),
            QCoreApplication::translate("hvi::Episodes", "Monitor"),
            QCoreApplication::translate("hvi::Episodes", "Episode"),
            QCoreApplication::translate("hvi::Episodes", "Last value"),
            QCoreApplication::translate("hvi::Episodes", "Limit"),
            QCoreApplication::translate("hvi::Episodes", "Summary")};
}

QString durationText(qint64 seconds)
{
    if (seconds < 60)
        return QCoreApplication::translate("hvi::Episodes", "%1 s").arg(seconds);
    if (seconds < 3600)
        return QCoreApplication::translate("hvi::Episodes", "%1 min %2 s").arg(seconds / 60).arg(seconds % 60);
    // From an hour up the seconds are dropped, e.g. 3725 gives "1 h 2 min".
    return QCoreApplication::translate("hvi::Episodes", "%1 h %2 min")
        .arg(seconds / 3600)
        .arg(seconds % 3600 / 60);
}

} // namespace hvi
