#pragma once
// What the sending needs to know of a webhook beyond its URL: the only part
// that may be logged, and DingTalk's signature. Qt Core only: the sending
// plug-in and the program both use it.

#include <QString>
#include <QUrl>

namespace hvi {

// The host of a webhook, the only part of its URL that may be logged.
[[nodiscard]] QString webhookHost(const QUrl &url);

// DingTalk's signature of a request made at msecs since the epoch: the
// HMAC-SHA256 of "msecs\nsecret" keyed with the secret, in base64.
[[nodiscard]] QString dingTalkSignature(qint64 msecs, const QString &secret);
// The webhook with &timestamp=msecs&sign=... added (URL-encoded), as a
// signed DingTalk robot takes it; the webhook itself without a secret.
[[nodiscard]] QUrl signedWebhook(const QUrl &webhook, const QString &secret, qint64 msecs);

} // namespace hvi
