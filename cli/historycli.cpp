/*
 * Turns the --history options into a HistoryQuery and prints what readHistory or readEpisodes
 * returns as a terminal table. historyQuery parses --since through parsePeriod, cutting it to ten
 * years back, and parses --monitor through monitorFromName. The print functions read first and
 * report a failure on err with exit code 1. When nothing matched, they print a sentence naming the
 * filters in force. Otherwise they walk the list from its end and size the columns by
 * displayWidth, so wide characters keep the table aligned.
 */
#include "historycli.h"

#include "alarmepisode.h"
#include "terminaltext.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTextStream>

#include <cstdio>

namespace hvi {

std::optional<std::chrono::seconds> parsePeriod(const QString &text)
{
    // At most six digits keep n * unitSeconds within qint64: the largest, 999999w, is about
    // 6.05e11 seconds. A sign, a blank between number and unit, or an upper-case unit does not
    // match.
    static const QRegularExpression form(QStringLiteral("^([0-9]{1,6})([smhdw])$"));
    const QRegularExpressionMatch m = form.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const qint64 n = m.captured(1).toLongLong();
    // Zeros match the pattern, so 0s or 000m is refused here rather than by the pattern.
    if (n <= 0)
        return std::nullopt;
    const QChar unit = m.captured(2).at(0);
    // Example: 24h gives 24 * 3600 = 86400 seconds. The final branch can only be w, because the
    // pattern admits no other letter.
    const qint64 unitSeconds = unit == QLatin1Char('s')   ? 1
                               : unit == QLatin1Char('m') ? 60
                               : unit == QLatin1Char('h') ? 3600
                               : unit == QLatin1Char('d') ? 86400
                                                          : 7 * 86400;
    return std::chrono::seconds(n * unitSeconds);
}

std::optional<HistoryQuery> historyQuery(const QString &since, const QString &monitor, QString *error,
                                         const QDateTime &now, QString *note)
{
    HistoryQuery query;
    if (!since.isEmpty()) {
        const auto period = parsePeriod(since);
        if (!period) {
            *error = QCoreApplication::translate("hvi::HistoryCli",
                                                 "--since '%1': give a period such as 30m, 24h or 7d")
                         .arg(since);
            return std::nullopt;
        }
        // A negative count moves back from now: with --since 7d, since is 604800 seconds before
        // now.
        query.since = now.addSecs(-period->count());
        // The history keeps months, not millennia: a longer period means all
        // of it, and reads as a date a person can check.
        const QDateTime tenYearsBack = now.addYears(-10);
        // The largest period, 999999w, reaches about 19,000 years back. Anything past ten years is
        // cut to exactly now minus ten years, and the note names that date.
        if (query.since < tenYearsBack) {
            query.since = tenYearsBack;
            // note is optional, but error is written without a check, so the caller must pass a
            // valid pointer for it.
            if (note)
                *note = QCoreApplication::translate("hvi::HistoryCli",
                                                    "--since %1 reaches back more than ten years: events since %2.")
                            .arg(since, tenYearsBack.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        }
    }
    if (!monitor.isEmpty()) {
        // monitorFromName gives an empty optional for a name it does not know, and that case is
        // refused below.
        query.monitor = monitorFromName(monitor);
        if (!query.monitor) {
            *error = QCoreApplication::translate("hvi::HistoryCli", "--monitor '%1': give pool, sampling or sensors")
                         .arg(monitor);
            return std::nullopt;
        }
    }
    return query;
}

int printHistory(QTextStream &out, QTextStream &err, const HistoryQuery &query)
{
    QList<HistoryEvent> events;
    QList<ClockStep> backwards;
    QString error;
    // On failure only err gets output and the exit code is 1; no events are printed at all.
    if (!readHistory(query, &events, &error, &backwards)) {
        err << error << Qt::endl;
        return 1;
    }
    if (events.isEmpty()) {
        const QString since = query.since.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        QString none;
        // The message names whichever filters were set, so an empty history can be told apart from
        // a filter that matched nothing.
        if (query.monitor && query.since.isValid())
            none = QCoreApplication::translate("hvi::HistoryCli", "No events of %1 since %2 in %3")
                       .arg(monitorCaption(*query.monitor), since, query.path);
        else if (query.monitor)
            none = QCoreApplication::translate("hvi::HistoryCli", "No events of %1 in %2")
                       .arg(monitorCaption(*query.monitor), query.path);
        else if (query.since.isValid())
            none = QCoreApplication::translate("hvi::HistoryCli", "No events since %1 in %2").arg(since, query.path);
        else
            none = QCoreApplication::translate("hvi::HistoryCli", "No events in %1").arg(query.path);
        out << none << Qt::endl;
        return 0;
    }

    // Only the header row is upper-cased; the data rows keep the captions as given.
    QStringList header = historyColumnCaptions();
    for (QString &caption : header)
        caption = caption.toUpper();
    QList<QStringList> rows{header};
    // Walking from the end puts the events in reverse of readHistory's order, which gives the
    // oldest-first listing the header promises; the header row stays first.
    for (auto it = events.crbegin(); it != events.crend(); ++it) {
        rows.append({it->time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), monitorCaption(it->monitor),
                     eventKindCaption(it->kind), it->value, it->limit, it->sound, eventDetailText(*it)});
    }
    // Each column is as wide as its widest cell, header included, measured in terminal columns. No
    // row may have more cells than the header, because every cell indexes widths.
    QList<int> widths(header.size(), 0);
    for (const QStringList &row : rows) {
        for (int c = 0; c < row.size(); ++c)
            widths[c] = std::max(widths[c], displayWidth(row[c]));
    }
    for (const QStringList &row : rows) {
        QString line;
        for (int c = 0; c < row.size(); ++c)
            line += c + 1 < row.size() ? padded(row[c], widths[c] + 2) : row[c];
        out << line.trimmed() << '\n';
    }
    // Listed by the times stored: where the desk's clock was set back, later
    // events bear earlier times, and a period may miss some of them.
    const QString time = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    for (const ClockStep &step : std::as_const(backwards)) {
        // before is the time of the event stored earlier and after the earlier time borne by the
        // next one, so this count of seconds is positive and says how far the clock went back.
        const qint64 back = step.after.secsTo(step.before);
        // Example: 5400 seconds prints as 1 h 30 min, and 125 seconds as 2 min 5 s.
        const QString by = back >= 3600 ? QCoreApplication::translate("hvi::HistoryCli", "%1 h %2 min")
                                              .arg(back / 3600)
                                              .arg(back % 3600 / 60)
                                        : QCoreApplication::translate("hvi::HistoryCli", "%1 min %2 s")
                                              .arg(back / 60)
                                              .arg(back % 60);
        out << QCoreApplication::translate("hvi::HistoryCli",
                                           "Times went backwards by %1: an event stored after one of %2 bears "
                                           "%3 (the desk's clock was set back); events are listed by the times "
                                           "stored, so a period may leave out some that came later")
                   .arg(by, step.before.toString(time), step.after.toString(time))
            << '\n';
    }
    // Flushing makes the whole table and its notes reach the stream before the exit code goes
    // back.
    out.flush();
    return 0;
}

namespace {

// Lays out rows as printHistory does. The first row sets the column count, so rows must not be
// empty and no row may have more cells than the first.
void printTable(QTextStream &out, const QList<QStringList> &rows)
{
    QList<int> widths(rows.first().size(), 0);
    for (const QStringList &row : rows) {
        for (int c = 0; c < row.size(); ++c)
            widths[c] = std::max(widths[c], displayWidth(row[c]));
    }
    for (const QStringList &row : rows) {
        QString line;
        for (int c = 0; c < row.size(); ++c)
            line += c + 1 < row.size() ? padded(row[c], widths[c] + 2) : row[c];
        out << line.trimmed() << '\n';
    }
}

} // namespace

int printEpisodes(QTextStream &out, QTextStream &err, const HistoryQuery &query)
{
    QList<AlarmEpisode> episodes;
    QString error;
    // On failure the reason goes to err and nothing is written to out.
    if (!readEpisodes(query, &episodes, &error)) {
        err << error << Qt::endl;
        return 1;
    }
    if (episodes.isEmpty()) {
        const QString since = query.since.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        QString none;
        if (query.monitor && query.since.isValid())
            none = QCoreApplication::translate("hvi::HistoryCli", "No alarm episodes of %1 since %2 in %3")
                       .arg(monitorCaption(*query.monitor), since, query.path);
        else if (query.monitor)
            none = QCoreApplication::translate("hvi::HistoryCli", "No alarm episodes of %1 in %2")
                       .arg(monitorCaption(*query.monitor), query.path);
        else if (query.since.isValid())
            none = QCoreApplication::translate("hvi::HistoryCli", "No alarm episodes since %1 in %2")
                       .arg(since, query.path);
        else
            none = QCoreApplication::translate("hvi::HistoryCli", "No alarm episodes in %1").arg(query.path);
        // No episodes does not mean no events, so the user is also pointed at the per-event
        // listing.
        out << none << '\n'
            << QCoreApplication::translate("hvi::HistoryCli", "Every event: --history --detail") << Qt::endl;
        return 0;
    }
    const QString time = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    QStringList header = episodeColumnCaptions();
    for (QString &caption : header)
        caption = caption.toUpper();
    QList<QStringList> rows{header};
    for (auto it = episodes.crbegin(); it != episodes.crend(); ++it) {
        // An ongoing episode shows a marker in place of a formatted end time.
        const QString end = it->ongoing() ? QCoreApplication::translate("hvi::HistoryCli", "(not ended)")
                                          : it->end.toString(time);
        rows.append({it->start.toString(time), end, durationText(it->seconds()), monitorCaption(it->monitor),
                     episodeKindCaption(it->kind), it->last, it->limit, episodeSummary(*it)});
    }
    printTable(out, rows);
    out.flush();
    return 0;
}

// Errors go to a stream over the process's standard error, created for this call only.
int printHistory(QTextStream &out, const HistoryQuery &query)
{
    QTextStream err(stderr);
    return printHistory(out, err, query);
}

} // namespace hvi
