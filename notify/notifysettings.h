#pragma once
// The settings of the remote notification, in the same INI file as the
// connection settings (connectionSettingsPath()):
//
//   [Notify]
//   Lab=棉检实验室一楼          ; the lab's name in the messages; absent: the host name
//   RepeatMinutes=30            ; an episode under way is told again this often; 0: never
//   CaFile=/etc/ssl/lab-ca.pem  ; more certificate authorities (PEM) to trust, e.g. the lab's own
//   1\Webhook=https://oapi.dingtalk.com/robot/send?access_token=...
//   1\Kind=dingtalk             ; dingtalk, wecom, feishu or json
//   1\Secret=SEC...             ; dingtalk only: the robot's signing secret
//   2\Webhook=https://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=...
//   2\Kind=wecom
//
// Each target is a numbered group under [Notify] (1\, 2\, ...: any whole
// numbers, sent in their order). A target whose Webhook is not an http(s) URL
// or whose Kind is unknown is refused and listed in problems; the problem
// names the file and the key, never the URL (its query holds the robot's
// token) nor the secret.

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace hvi {

enum class NotifyKind { DingTalk, WeCom, Feishu, Json };

// "dingtalk", "wecom", "feishu", "json".
[[nodiscard]] QString notifyKindName(NotifyKind kind);
[[nodiscard]] std::optional<NotifyKind> notifyKindFromName(const QString &name);

struct NotifyTarget
{
    QUrl webhook;
    NotifyKind kind = NotifyKind::Json;
    QString secret; // dingtalk: signs each message; empty: unsigned
    // Its number in the file ("2" of 2\Webhook), named in the log with its
    // host; 0 when it was not read from a file.
    int number = 0;

    bool operator==(const NotifyTarget &other) const = default;
};

// The most targets told; more are logged and left out (limitNotifyTargets).
inline constexpr int maxNotifyTargets = 20;

struct NotifySettings
{
    QString lab; // empty: the host name
    // How often an episode under way is told again, in milliseconds; 0: never.
    qint64 repeatMs = 30 * 60 * 1000;
    QString caFile;
    QList<NotifyTarget> targets;

    // How a message is sent: the time one request may take, the first wait
    // before a retry (doubled at each failure up to retryMaxMs), and how many
    // messages a target keeps while it cannot be reached (the oldest go
    // first). Not in the file: tests shorten them.
    int timeoutMs = 10000;
    int retryMinMs = 1000;
    int retryMaxMs = 60000;
    int queueLimit = 200;

    // Values that were refused, one message each, fit for the log.
    QStringList problems;
};

// Reads [Notify] of the file at path (see inireader.h for how a value is
// read); a missing file gives no targets, and so does one that cannot be read
// as settings at all (with a problem saying why).
[[nodiscard]] NotifySettings readNotifySettings(const QString &path);

} // namespace hvi
