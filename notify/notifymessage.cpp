/*
 * Builds the text and the webhook body of a notification about an alarm episode. notifyText writes
 * a head that depends on the event, then the value and the limit when they are known, then
 * episodeSummary of a copy that has had cleared what the head already says. notifyBody wraps that
 * text as the text message of DingTalk, WeCom or Feishu. For Json it sends the text beside the
 * episode's fields, with the times in ISO form and null for an end or acknowledgement that is not
 * set. The Json's event field comes from notifyEventName.
 */
#include "notifymessage.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace hvi {

namespace {

// Uses the hvi::Notify context, matching the QT_TRANSLATE_NOOP marks below.
QString say(const char *words)
{
    return QCoreApplication::translate("hvi::Notify", words);
}

QString timeText(const QDateTime &time)
{
    // The readable form has no zone and second precision. An invalid time gives an empty string.
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString isoTime(const QDateTime &time)
{
    // Converting to a fixed offset equal to the time's own makes the ISO text carry that UTC
    // offset. An invalid time gives an empty string.
    return time.isValid() ? time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODate) : QString();
}

} // namespace

QString notifyEventName(NotifyEvent event)
{
    switch (event) {
    case NotifyEvent::Start:
        return QStringLiteral("start");
    case NotifyEvent::Repeat:
        return QStringLiteral("repeat");
    case NotifyEvent::End:
        return QStringLiteral("end");
    case NotifyEvent::Acknowledged:
        // Acknowledged breaks to the final return, so every path, including a value the switch
        // does not list, returns a name.
        break;
    }
    return QStringLiteral("acknowledged");
}

QString notifyText(const AlarmEpisode &episode, NotifyEvent event, const QString &lab)
{
    const QString monitor = monitorCaption(episode.monitor);
    const QString kind = episodeKindCaption(episode.kind);
    QString head;
    switch (event) {
    case NotifyEvent::Start:
        // Every head starts with the lab, the monitor's caption and the kind's caption.
        head = say(QT_TRANSLATE_NOOP("hvi::Notify","%1: %2 %3 since %4")).arg(lab, monitor, kind, timeText(episode.start));
        break;
    case NotifyEvent::Repeat:
        head = say(QT_TRANSLATE_NOOP("hvi::Notify","%1: %2 %3 still under way since %4 (%5)"))
                   .arg(lab, monitor, kind, timeText(episode.start), durationText(episode.seconds()));
        break;
    case NotifyEvent::End:
        // A desk that stopped without a word, ended at its next start: the
        // end is its last sign of life, not a tick that saw it over.
        if (episode.endCause == EpisodeEnd::DeskStopped) {
            head = say(QT_TRANSLATE_NOOP("hvi::Notify", "%1: %2 %3 since %4 taken as over: the monitor stopped "
                                                        "unexpectedly at %5, after %6, and has started again"))
                       .arg(lab, monitor, kind, timeText(episode.start), timeText(episode.end),
                            durationText(episode.seconds()));
            break;
        }
        head = say(QT_TRANSLATE_NOOP("hvi::Notify","%1: %2 %3 over at %4, after %5 (since %6)"))
                   .arg(lab, monitor, kind, timeText(episode.end), durationText(episode.seconds()),
                        timeText(episode.start));
        break;
    case NotifyEvent::Acknowledged:
        head = say(QT_TRANSLATE_NOOP("hvi::Notify","%1: %2 %3 since %4 acknowledged by %5 at %6"))
                   .arg(lab, monitor, kind, timeText(episode.start), episode.acknowledgedBy,
                        timeText(episode.acknowledged));
        break;
    }
    QStringList lines{head};
    // When a limit is set, the line shows both the value and the limit. Without a limit, only a
    // set value is shown. When neither is set, no line is added.
    if (!episode.limit.isEmpty())
        lines << say(QT_TRANSLATE_NOOP("hvi::Notify","Value %1, limit %2")).arg(episode.last, episode.limit);
    else if (!episode.last.isEmpty())
        lines << say(QT_TRANSLATE_NOOP("hvi::Notify","Value %1")).arg(episode.last);
    // The acknowledgement is in the head already.
    AlarmEpisode summarized = episode;
    if (event == NotifyEvent::Acknowledged)
        summarized.acknowledged = {};
    // So is a desk's stop.
    if (event == NotifyEvent::End && episode.endCause == EpisodeEnd::DeskStopped)
        summarized.endCause = EpisodeEnd::Cleared;
    // The summary is built from the trimmed copy. An empty summary adds no line, so the result may
    // be the head alone.
    const QString summary = episodeSummary(summarized);
    if (!summary.isEmpty())
        lines << summary;
    // Lines are joined with bare newlines and no trailing newline.
    return lines.join(QLatin1Char('\n'));
}

QByteArray notifyBody(NotifyKind kind, const AlarmEpisode &episode, NotifyEvent event, const QString &lab,
                      const QString &text)
{
    QJsonObject body;
    // DingTalk and WeCom share the msgtype and text.content shape, while Feishu uses msg_type and
    // content.text. Only Json carries the episode's own fields.
    switch (kind) {
    case NotifyKind::DingTalk:
    case NotifyKind::WeCom:
        body.insert(QStringLiteral("msgtype"), QStringLiteral("text"));
        body.insert(QStringLiteral("text"), QJsonObject{{QStringLiteral("content"), text}});
        break;
    case NotifyKind::Feishu:
        body.insert(QStringLiteral("msg_type"), QStringLiteral("text"));
        body.insert(QStringLiteral("content"), QJsonObject{{QStringLiteral("text"), text}});
        break;
    case NotifyKind::Json: {
        body.insert(QStringLiteral("lab"), lab);
        body.insert(QStringLiteral("monitor"), monitorName(episode.monitor));
        body.insert(QStringLiteral("kind"), episodeKindName(episode.kind));
        body.insert(QStringLiteral("event"), notifyEventName(event));
        body.insert(QStringLiteral("start"), isoTime(episode.start));
        // An episode with no valid end gets null rather than an empty string. Start is written
        // through isoTime without that check.
        body.insert(QStringLiteral("end"), episode.end.isValid() ? QJsonValue(isoTime(episode.end)) : QJsonValue());
        body.insert(QStringLiteral("peak"), episode.peak);
        body.insert(QStringLiteral("last"), episode.last);
        body.insert(QStringLiteral("limit"), episode.limit);
        body.insert(QStringLiteral("alarms"), episode.alarms);
        body.insert(QStringLiteral("sensors"), QJsonArray::fromStringList(episode.sensors));
        // EventDetail::None is sent as an empty string rather than as a name.
        body.insert(QStringLiteral("reason"),
                    episode.reason == EventDetail::None ? QString() : eventDetailName(episode.reason));
        body.insert(QStringLiteral("acknowledged"), episode.acknowledged.isValid()
                                                        ? QJsonValue(isoTime(episode.acknowledged))
                                                        : QJsonValue());
        body.insert(QStringLiteral("acknowledgedBy"), episode.acknowledgedBy);
        body.insert(QStringLiteral("text"), text);
        break;
    }
    }
    // Compact output has no indentation or newlines between members.
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

} // namespace hvi
