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
QString failureText(QNetworkReply *reply, int status)
{
    QStringList parts;
    if (reply->error() != QNetworkReply::NoError || status == 0)
        parts << QString::fromLatin1(QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(reply->error()));
    if (status != 0)
        parts << QStringLiteral("HTTP %1").arg(status);
    const QStringList tls = reply->property("hviTlsErrors").toStringList();
    if (!tls.isEmpty())
        parts << tls.join(QStringLiteral("; "));
    return parts.join(QStringLiteral(", "));
}

// Where a redirect points, for the log: its host, or its scheme when it has
// none (a file: URL); never its path or query.
QString placeOf(const QUrl &url)
{
    const QString host = webhookHost(url);
    return host.isEmpty() ? QStringLiteral("a %1: address").arg(url.scheme()) : host;
}

// The robot's own verdict in a 2xx answer: DingTalk and WeCom say errcode,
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
    // However many the settings name: each target costs a request at every
    // message, and a line in the log at every outage.
    if (m_settings.targets.size() > maxNotifyTargets)
        m_settings.targets.resize(maxNotifyTargets);
}

NotifySender::~NotifySender()
{
    (void)abandon();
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
        t.number = t.target.number > 0 ? t.target.number : int(i) + 1;
        t.host = webhookHost(t.target.webhook);
        t.retry = new QTimer(this);
        t.retry->setSingleShot(true);
        connect(t.retry, &QTimer::timeout, this, [this, i] { send(m_targets[size_t(i)]); });
        t.deadline = new QTimer(this);
        t.deadline->setSingleShot(true);
        connect(t.deadline, &QTimer::timeout, this, [this, i] { cut(m_targets[size_t(i)], Cut::Deadline); });
    }
}

void NotifySender::push(Target &t, Queued message)
{
    if (t.queue.size() >= m_settings.queueLimit) {
        // The oldest waiting message goes; the one in flight stays.
        const qsizetype oldest = t.inFlight ? 1 : 0;
        if (oldest < t.queue.size()) {
            t.queue.removeAt(oldest);
            ++t.dropped;
        }
    }
    t.queue.enqueue(std::move(message));
}

void NotifySender::enqueue(const QList<QByteArray> &bodies)
{
    if (m_stopped)
        return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (qsizetype i = 0; i < bodies.size() && i < qsizetype(m_targets.size()); ++i) {
        Target &t = m_targets[size_t(i)];
        push(t, {bodies.at(i), now});
        send(t);
    }
}

void NotifySender::resend(const QList<PendingNotice> &notices)
{
    if (m_stopped)
        return;
    for (const PendingNotice &notice : notices) {
        if (notice.target >= 0 && notice.target < int(m_targets.size()))
            push(m_targets[size_t(notice.target)], {notice.body, notice.queuedMs});
    }
    for (Target &t : m_targets)
        send(t);
}

QList<PendingNotice> NotifySender::abandon()
{
    m_stopped = true;
    QList<PendingNotice> left;
    for (Target &t : m_targets) {
        if (t.inFlight) {
            // Its message is still the queue's first: kept with the others.
            QNetworkReply *reply = std::exchange(t.inFlight, nullptr);
            reply->disconnect(this);
            reply->abort();
            reply->deleteLater();
        }
        if (t.retry)
            t.retry->stop();
        if (t.deadline)
            t.deadline->stop();
        const int index = int(&t - m_targets.data());
        for (const Queued &message : std::as_const(t.queue))
            left.append({index, message.body, message.queuedMs});
        t.queue.clear();
    }
    return left;
}

void NotifySender::send(Target &t)
{
    if (m_stopped || t.inFlight || t.queue.isEmpty() || t.retry->isActive())
        return;
    const QUrl url = t.target.kind == NotifyKind::DingTalk
                         ? signedWebhook(t.target.webhook, t.target.secret, QDateTime::currentMSecsSinceEpoch())
                         : t.target.webhook;
    t.redirects = 0;
    // Qt's transfer time-out starts again with every byte: a robot that
    // trickles its answer would hold the target for good. This one does not.
    t.deadline->start(m_settings.timeoutMs);
    post(t, url);
}

void NotifySender::post(Target &t, const QUrl &url)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json; charset=utf-8"));
    request.setSslConfiguration(m_ssl);
    // Redirects are judged here: Qt would follow 301, 302 and 303 as a GET
    // without the body, and take the answer to that for the robot's.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    t.answer.clear();
    t.status = 0;
    t.cut = Cut::None;
    QNetworkReply *reply = m_network->post(request, t.queue.head().body);
    // Qt reads no further ahead than this while the answer is not taken.
    reply->setReadBufferSize(maxAnswerBytes);
    t.inFlight = reply;
    connect(reply, &QNetworkReply::sslErrors, reply, [reply](const QList<QSslError> &errors) {
        QStringList texts;
        for (const QSslError &error : errors)
            texts << error.errorString();
        reply->setProperty("hviTlsErrors", texts);
    });
    const size_t index = size_t(&t - m_targets.data());
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, index, reply] {
        Target &target = m_targets[index];
        if (target.inFlight != reply)
            return;
        target.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // An answer announced as too long is not waited for.
        if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > maxAnswerBytes)
            cut(target, Cut::TooLarge);
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, index, reply] {
        Target &target = m_targets[index];
        if (target.inFlight != reply)
            return;
        target.answer += reply->read(maxAnswerBytes + 1 - target.answer.size());
        if (target.answer.size() > maxAnswerBytes)
            cut(target, Cut::TooLarge);
    });
    connect(reply, &QNetworkReply::finished, this, [this, index, reply] { finished(m_targets[index], reply); });
}

void NotifySender::cut(Target &t, Cut why)
{
    if (!t.inFlight)
        return;
    t.cut = why;
    if (why == Cut::TooLarge)
        t.answer.clear();
    // Emits finished() at once.
    t.inFlight->abort();
}

void NotifySender::finished(Target &t, QNetworkReply *reply)
{
    reply->deleteLater();
    if (t.inFlight != reply)
        return;
    t.inFlight = nullptr;
    if (t.status == 0)
        t.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const int status = t.status;
    Cut cutShort = std::exchange(t.cut, Cut::None);
    if (cutShort == Cut::None) {
        t.answer += reply->read(maxAnswerBytes + 1 - t.answer.size());
        if (t.answer.size() > maxAnswerBytes)
            cutShort = Cut::TooLarge;
    }
    const QByteArray answer = std::exchange(t.answer, {});
    if (cutShort == Cut::Deadline)
        return failed(t, QStringLiteral("no whole answer within %1 s").arg(m_settings.timeoutMs / 1000.0));

    const bool redirect = status >= 300 && status < 400;
    const QUrl next = redirect ? reply->url().resolved(QUrl::fromEncoded(reply->rawHeader("Location")))
                               : QUrl();
    if ((status == 307 || status == 308) && cutShort == Cut::None) {
        // The request is to be made again, as it was, at the new address.
        QString refused;
        if (!reply->hasRawHeader("Location") || !next.isValid())
            refused = QStringLiteral("without a new address");
        else if (next.host().isEmpty()
                 || (next.scheme() != QLatin1String("https") && next.scheme() != QLatin1String("http")))
            refused = QStringLiteral("to %1, which is not an http or https address").arg(placeOf(next));
        else if (reply->url().scheme() == QLatin1String("https") && next.scheme() == QLatin1String("http"))
            refused = QStringLiteral("from https to plain http at %1").arg(placeOf(next));
        else if (t.redirects >= maxRedirects)
            refused = QStringLiteral("to %1, after %2 redirects already").arg(placeOf(next)).arg(t.redirects);
        if (refused.isEmpty()) {
            ++t.redirects;
            post(t, next);
            return;
        }
        t.deadline->stop();
        return failed(t, QStringLiteral("HTTP %1 %2: not followed").arg(status).arg(refused));
    }
    t.deadline->stop();
    if (redirect) {
        // Followed, it would reach the new address as a GET without the
        // message, and its answer would pass for the robot's.
        return failed(t, reply->hasRawHeader("Location")
                             ? QStringLiteral("HTTP %1, moved to %2: not followed, since the message would not go "
                                              "with it; set the new address as this target's Webhook")
                                   .arg(status)
                                   .arg(placeOf(next))
                             : QStringLiteral("HTTP %1 without a new address").arg(status));
    }
    const QString tooLarge = QStringLiteral("an answer longer than %1 KiB").arg(maxAnswerBytes / 1024);
    const bool taken = status >= 200 && status < 300;
    // Cut off in the middle of an answer that began with success: what the
    // robot made of it cannot be read.
    const bool broken = taken && cutShort == Cut::None && reply->error() != QNetworkReply::NoError;
    if (status == 0 || status >= 500 || status == 408 || status == 429 || broken
        || (status < 200 && cutShort == Cut::None)) {
        QString why = failureText(reply, status);
        if (cutShort == Cut::TooLarge)
            why += QStringLiteral(", ") + tooLarge;
        return failed(t, why);
    }
    // The robot answered: the message went, or was refused for good (a
    // wrong secret, a token that no longer exists, a malformed body) and
    // would be refused again.
    QString refused;
    if (!taken)
        refused = failureText(reply, status);
    else if (cutShort == Cut::TooLarge)
        refused = QStringLiteral("HTTP %1 with %2, which is no robot's verdict").arg(status).arg(tooLarge);
    else
        refused = refusal(answer);
    delivered(t, refused);
}

void NotifySender::failed(Target &t, const QString &why)
{
    if (!t.failing) {
        t.failing = true;
        qCWarning(lcNotify).noquote() << QStringLiteral("cannot notify %1 (target %2): %3; messages are kept and retried")
                                             .arg(t.host)
                                             .arg(t.number)
                                             .arg(why);
    }
    t.waitMs = std::clamp(t.waitMs * 2, m_settings.retryMinMs, m_settings.retryMaxMs);
    t.retry->start(t.waitMs);
}

void NotifySender::delivered(Target &t, const QString &refused)
{
    t.queue.dequeue();
    t.waitMs = 0;
    if (t.failing) {
        t.failing = false;
        qCInfo(lcNotify).noquote() << QStringLiteral("notifying %1 works again (target %2, %3 messages dropped meanwhile)")
                                          .arg(t.host)
                                          .arg(t.number)
                                          .arg(std::exchange(t.dropped, 0));
    }
    if (!refused.isEmpty()) {
        if (!t.rejected) {
            t.rejected = true;
            qCWarning(lcNotify).noquote() << QStringLiteral("%1 (target %2) refused a message: %3; it is dropped")
                                                 .arg(t.host)
                                                 .arg(t.number)
                                                 .arg(refused);
        }
    } else {
        t.rejected = false;
    }
    send(t);
}

} // namespace hvi
