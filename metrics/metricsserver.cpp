// The metrics server over Qt's HTTP server (Linux; metricsserver.h).

#include "metricsserver.h"

#include <QHttpServer>
#include <QHttpServerResponse>
#include <QTcpServer>
#include <QThread>

namespace hvi {

// Holds what the server thread needs. The QTcpServer and QHttpServer take context as their parent,
// so they live and are deleted on that thread.
struct MetricsServer::Impl
{
    std::function<QByteArray()> text;
    QByteArray contentType;
    QThread thread;
    QObject *context = new QObject; // lives in thread; parent of the server
    QHttpServer *server = nullptr;
};

MetricsServer::MetricsServer(std::function<QByteArray()> text, QByteArray contentType) : m_impl(std::make_unique<Impl>())
{
    m_impl->text = std::move(text);
    m_impl->contentType = std::move(contentType);
    m_impl->thread.setObjectName(QStringLiteral("hvi-metrics"));
    // Moved before the thread starts, so every call queued to context runs on the hvi-metrics
    // thread.
    m_impl->context->moveToThread(&m_impl->thread);
    // The context and the server are deleted in their own thread as it ends.
    QObject::connect(&m_impl->thread, &QThread::finished, m_impl->context, &QObject::deleteLater);
    m_impl->thread.start();
}

MetricsServer::~MetricsServer()
{
    // After quit, finished runs deleteLater on context, which also removes its child sockets and
    // server. The wait lets that finish before Impl is destroyed.
    m_impl->thread.quit();
    m_impl->thread.wait();
}

quint16 MetricsServer::listen(const QHostAddress &address, quint16 port, QString *error)
{
    Impl &d = *m_impl;
    // BlockingQueuedConnection holds the caller until the lambda has run on the server thread.
    // That is what lets the lambda capture address, error and the members by reference. The caller
    // must not be the server thread itself.
    QMetaObject::invokeMethod(
        d.context,
        [&] {
            auto *tcp = new QTcpServer(d.context);
            if (!tcp->listen(address, port)) {
                *error = tcp->errorString();
                delete tcp;
                return;
            }
            // The HTTP server and its route are made once, and each later successful listen binds
            // one more TCP server to it.
            if (!d.server) {
                d.server = new QHttpServer(d.context);
                d.server->route(QStringLiteral("/metrics"), QHttpServerRequest::Method::Get,
                                [text = d.text, type = d.contentType](const QHttpServerRequest &) {
                                    return QHttpServerResponse(type, text());
                                });
            }
            d.server->bind(tcp);
            // When port 0 was asked for, serverPort gives the port that was actually chosen.
            m_port = tcp->serverPort();
        },
        Qt::BlockingQueuedConnection);
    return m_port;
}

} // namespace hvi
