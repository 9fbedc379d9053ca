#include "historycli.h"

#include <QRegularExpression>
#include <QTextStream>

#include <cstdio>

namespace hvi {

namespace {

// Terminal columns of a text: East Asian wide characters (失败, 连结池) take
// two, so that the columns line up in a terminal.
int displayWidth(const QString &text)
{
    int width = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool wide = (u >= 0x1100 && u <= 0x115F) || (u >= 0x2E80 && u <= 0xA4CF) ||
                          (u >= 0xAC00 && u <= 0xD7A3) || (u >= 0xF900 && u <= 0xFAFF) ||
                          (u >= 0xFE30 && u <= 0xFE4F) || (u >= 0xFF00 && u <= 0xFF60) ||
                          (u >= 0xFFE0 && u <= 0xFFE6);
        width += wide ? 2 : 1;
    }
    return width;
}

QString padded(const QString &text, int width)
{
    return text + QString(std::max(0, width - displayWidth(text)), QLatin1Char(' '));
}

} // namespace

std::optional<std::chrono::seconds> parsePeriod(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^([0-9]{1,6})([smhdw])$"));
    const QRegularExpressionMatch m = form.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const qint64 n = m.captured(1).toLongLong();
    if (n <= 0)
        return std::nullopt;
    const QChar unit = m.captured(2).at(0);
    const qint64 unitSeconds = unit == QLatin1Char('s')   ? 1
                               : unit == QLatin1Char('m') ? 60
                               : unit == QLatin1Char('h') ? 3600
                               : unit == QLatin1Char('d') ? 86400
                                                          : 7 * 86400;
    return std::chrono::seconds(n * unitSeconds);
}

std::optional<HistoryQuery> historyQuery(const QString &since, const QString &monitor, QString *error,
                                         const QDateTime &now)
{
    HistoryQuery query;
    if (!since.isEmpty()) {
        const auto period = parsePeriod(since);
        if (!period) {
            *error = QStringLiteral("--since '%1': give a period such as 30m, 24h or 7d").arg(since);
            return std::nullopt;
        }
        query.since = now.addSecs(-period->count());
    }
    if (!monitor.isEmpty()) {
        query.monitor = monitorFromName(monitor);
        if (!query.monitor) {
            *error = QStringLiteral("--monitor '%1': give pool, sampling or sensors").arg(monitor);
            return std::nullopt;
        }
    }
    return query;
}

int printHistory(QTextStream &out, QTextStream &err, const HistoryQuery &query)
{
    QList<HistoryEvent> events;
    QString error;
    if (!readHistory(query, &events, &error)) {
        err << error << Qt::endl;
        return 1;
    }
    if (events.isEmpty()) {
        out << "No events";
        if (query.monitor)
            out << " of " << monitorName(*query.monitor);
        if (query.since.isValid())
            out << " since " << query.since.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        out << " in " << query.path << Qt::endl;
        return 0;
    }

    const QStringList header{QStringLiteral("TIME"),  QStringLiteral("MONITOR"), QStringLiteral("EVENT"),
                             QStringLiteral("VALUE"), QStringLiteral("LIMIT"),   QStringLiteral("SOUND"),
                             QStringLiteral("DETAIL")};
    QList<QStringList> rows{header};
    for (auto it = events.crbegin(); it != events.crend(); ++it) {
        rows.append({it->time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), monitorName(it->monitor),
                     eventKindName(it->kind), it->value, it->limit, it->sound, it->detail});
    }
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
    out.flush();
    return 0;
}

int printHistory(QTextStream &out, const HistoryQuery &query)
{
    QTextStream err(stderr);
    return printHistory(out, err, query);
}

} // namespace hvi
