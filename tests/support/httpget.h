/*
 * Sends the request with the given verb, bypassing any proxy, and waits for the reply's finished
 * signal.
 */
#pragma once
// One HTTP request to a server under test, waited for (at most 10 s).

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QUrl>

#include <memory>

namespace hvi::test {

struct Reply
{
    int status = 0;
    QByteArray contentType;
    QByteArray body;
};

inline Reply fetch(const QUrl &url, const QByteArray &verb = "GET")
{
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(url);
    // Declared after the manager, so the reply is deleted before the manager is.
    std::unique_ptr<QNetworkReply> reply(manager.sendCustomRequest(request, verb));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    // On timeout an empty Reply is returned, with status 0.
    if (!finished.wait(10000))
        return {};
    // Status is 0 when the reply carries no HTTP status code.
    return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
            reply->header(QNetworkRequest::ContentTypeHeader).toByteArray(), reply->readAll()};
}

} // namespace hvi::test
