#pragma once
// The messages sent to the lab's group chat: the text in the desk's language
// and the body each kind of robot takes. Free functions, no network.

#include "alarmepisode.h"
#include "notifysettings.h"
#include "webhook.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace hvi {

// Start: an episode began (a blind monitor: once it was told, after a few
// failed ticks); Repeat: it is still under way; End: it ended; Acknowledged:
// an operator acknowledged it at the desk.
enum class NotifyEvent { Start, Repeat, End, Acknowledged };

// "start", "repeat", "end", "acknowledged": the json body's event.
[[nodiscard]] QString notifyEventName(NotifyEvent event);

// The message in the language in force: what happened, naming the lab, the
// monitor, the times, the values and limit, and the sensors.
[[nodiscard]] QString notifyText(const AlarmEpisode &episode, NotifyEvent event, const QString &lab);

// The request body for a robot of kind: DingTalk's and WeCom's
// {"msgtype":"text","text":{"content":...}}, Feishu's
// {"msg_type":"text","content":{"text":...}}, or the plain json body (README:
// lab, monitor, kind, event, start, end, peak, last, limit, alarms, sensors,
// reason, acknowledged, acknowledgedBy, text).
[[nodiscard]] QByteArray notifyBody(NotifyKind kind, const AlarmEpisode &episode, NotifyEvent event,
                                    const QString &lab, const QString &text);

} // namespace hvi
