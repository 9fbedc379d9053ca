#include "notifysender.h"

#include "webhook.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslError>
#include <QTimer>

#include <algorithm>


namespace hvi {

namespace {

// "hvi.notify": a target that fails, and its recovery. Defined here, in the
// sending plug-in, which links nothing of the program's own libraries.
Q_LOGGING_CATEGORY(lcNotify, "hvi.notify")

// Why a request failed, without its URL (Qt's errorString() names it).
QString failureText(QNetworkReply *reply)
{
    QStringList parts;
    parts << QString::fromLatin1(QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(reply->error()));
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid())
        parts << QStringLiteral("HTTP %1").arg(status.toInt());
    const QStringList tls = reply->property("hviTlsErrors").toStringList();
    if (!tls.isEmpty())
        parts << tls.join(QStringLiteral("; "));
    return parts.join(QStringLiteral(", "));
}

// The robot's own verdict in a 200 answer: DingTalk and WeCom say errcode,
// Feishu code (or StatusCode); 0 is success. Empty when it passed.
QString refusal(const QByteArray &answer)
{
    const QJsonObject o = QJsonDocument::fromJson(answer).object();
    for (const char *codeKey : {"errcode", "code", "StatusCode"}) {
        const QJsonValue code = o.value(QLatin1String(codeKey));
        if (code.isDouble() && code.toInt() != 0) {
            QString message = o.value(QStringLiteral("errmsg")).toString();
            if (message.isEmpty())
                message = o.value(QStringLiteral("msg")).toString();
            return QStringLiteral("%1 %2 %3").arg(QLatin1String(codeKey)).arg(code.toInt()).arg(message.left(200));
        }
    }
    return {};
}

} // namespace

NotifySender::NotifySender(const NotifySettings &settings, QObject *parent) : QObject(parent), m_settings(settings)
{
}

NotifySender::~NotifySender()
{
    for (Target &target : m_targets) {
        if (target.inFlight) {
            target.inFlight->disconnect(this);
            target.inFlight->abort();
        }
    }
}

void NotifySender::start()
{
    m_network = new QNetworkAccessManager(this);
    m_ssl = QSslConfiguration::defaultConfiguration();
    if (!m_settings.caFile.isEmpty()) {
        const QList<QSslCertificate> extra = QSslCertificate::fromPath(m_settings.caFile, QSsl::Pem);
        if (extra.isEmpty())
            qCWarning(lcNotify).noquote() << QStringLiteral("no certificate in %1").arg(m_settings.caFile);
        m_ssl.addCaCertificates(extra);
    }
    m_targets.resize(m_settings.targets.size());
    for (qsizetype i = 0; i < m_settings.targets.size(); ++i) {
        Target &t = m_targets[size_t(i)];
        t.target = m_settings.targets.at(i);
        t.host = webhookHost(t.target.webhook);
        t.retry = new QTimer(this);
        t.retry->setSingleShot(true);
        connect(t.retry, &QTimer::timeout, this, [this, i] { send(m_targets[size_t(i)]); });
    }
}

void NotifySender::enqueue(const QList<QByteArray> &bodies)
{
    for (qsizetype i = 0; i < bodies.size() && i < qsizetype(m_targets.size()); ++i) {
        Target &t = m_targets[size_t(i)];
        if (t.queue.size() >= m_settings.queueLimit) {
            // The oldest waiting message goes; the one in flight stays.
            const qsizetype oldest = t.inFlight ? 1 : 0;
            if (oldest < t.queue.size()) {
                t.queue.removeAt(oldest);
                ++t.dropped;
            }
        }
        t.queue.enqueue(bodies.at(i));
        send(t);
    }
}

void NotifySender::send(Target &t)
{
    if (t.inFlight || t.queue.isEmpty() || t.retry->isActive())
        return;
    const QUrl url = t.target.kind == NotifyKind::DingTalk
                         ? signedWebhook(t.target.webhook, t.target.secret, QDateTime::currentMSecsSinceEpoch())
                         : t.target.webhook;
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json; charset=utf-8"));
    request.setTransferTimeout(m_settings.timeoutMs);
    request.setSslConfiguration(m_ssl);
    QNetworkReply *reply = m_network->post(request, t.queue.head());
    t.inFlight = reply;
    connect(reply, &QNetworkReply::sslErrors, reply, [reply](const QList<QSslError> &errors) {
        QStringList texts;
        for (const QSslError &error : errors)
            texts << error.errorString();
        reply->setProperty("hviTlsErrors", texts);
    });
    const size_t index = size_t(&t - m_targets.data());
    connect(reply, &QNetworkReply::finished, this, [this, index, reply] { finished(m_targets[index], reply); });
}

void NotifySender::finished(Target &t, QNetworkReply *reply)
{
    reply->deleteLater();
    t.inFlight = nullptr;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A robot that answers, but refuses the message (a wrong signature, a
    // token that no longer exists, a malformed body), would refuse it again:
    // it is dropped. Anything else is an outage, and the message is retried.
    const bool answered = status >= 200 && status < 500 && status != 408 && status != 429;
    if (!answered) {
        if (!t.failing) {
            t.failing = true;
            qCWarning(lcNotify).noquote() << QStringLiteral("cannot notify %1: %2; messages are kept and retried")
                                                 .arg(t.host, failureText(reply));
        }
        t.waitMs = std::clamp(t.waitMs * 2, m_settings.retryMinMs, m_settings.retryMaxMs);
        t.retry->start(t.waitMs);
        return;
    }
    t.queue.dequeue();
    t.waitMs = 0;
    if (t.failing) {
        t.failing = false;
        qCInfo(lcNotify).noquote() << QStringLiteral("notifying %1 works again (%2 messages dropped meanwhile)")
                                          .arg(t.host)
                                          .arg(std::exchange(t.dropped, 0));
    }
    const QString refused = status >= 300 ? failureText(reply) : refusal(reply->readAll());
    if (!refused.isEmpty()) {
        if (!t.rejected) {
            t.rejected = true;
            qCWarning(lcNotify).noquote() << QStringLiteral("%1 refused a message: %2").arg(t.host, refused);
        }
    } else {
        t.rejected = false;
    }
    send(t);
}

} // namespace hvi
