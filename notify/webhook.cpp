/*
 * Qt Core helpers for webhook URLs: the host for logging, and a DingTalk-signed URL that adds the
 * timestamp and the percent-encoded base64 HMAC after any query the webhook already has.
 */
#include "webhook.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>

namespace hvi {

QString webhookHost(const QUrl &url)
{
    return url.host();
}

QString dingTalkSignature(qint64 msecs, const QString &secret)
{
    const QByteArray key = secret.toUtf8();
    // The message is the decimal msecs, a newline and the secret's UTF-8 bytes; those same bytes
    // are the key.
    const QByteArray message = QByteArray::number(msecs) + '\n' + key;
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha256).toBase64());
}

QUrl signedWebhook(const QUrl &webhook, const QString &secret, qint64 msecs)
{
    // An empty secret leaves the webhook unchanged.
    if (secret.isEmpty())
        return webhook;
    QUrl url = webhook;
    const QString query = url.query(QUrl::FullyEncoded);
    // Base64's '+', '/' and '=' are percent-encoded, as the robot expects.
    const QString added = QStringLiteral("timestamp=%1&sign=%2")
                              .arg(msecs)
                              .arg(QString::fromLatin1(QUrl::toPercentEncoding(dingTalkSignature(msecs, secret))));
    // The existing query is kept in its encoded form, so "access_token=x" becomes
    // "access_token=x&timestamp=...&sign=...".
    url.setQuery(query.isEmpty() ? added : query + QLatin1Char('&') + added, QUrl::StrictMode);
    return url;
}

} // namespace hvi
