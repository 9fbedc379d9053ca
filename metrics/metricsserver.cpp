#include "metricsserver.h"

#include <QHttpServer>
#include <QHttpServerResponse>
#include <QTcpServer>

namespace hvi {

MetricsServer::MetricsServer(std::function<QByteArray()> text, QByteArray contentType)
    : m_text(std::move(text)), m_contentType(std::move(contentType)), m_context(new QObject)
{
    m_thread.setObjectName(QStringLiteral("hvi-metrics"));
    m_context->moveToThread(&m_thread);
    // The context and the server are deleted in their own thread as it ends.
    QObject::connect(&m_thread, &QThread::finished, m_context, &QObject::deleteLater);
    m_thread.start();
}

MetricsServer::~MetricsServer()
{
    m_thread.quit();
    m_thread.wait();
}

quint16 MetricsServer::listen(const QHostAddress &address, quint16 port, QString *error)
{
    QMetaObject::invokeMethod(
        m_context,
        [&] {
            auto *tcp = new QTcpServer(m_context);
            if (!tcp->listen(address, port)) {
                *error = tcp->errorString();
                delete tcp;
                return;
            }
            if (!m_server) {
                m_server = new QHttpServer(m_context);
                m_server->route(QStringLiteral("/metrics"), QHttpServerRequest::Method::Get,
                                [text = m_text, type = m_contentType](const QHttpServerRequest &) {
                                    return QHttpServerResponse(type, text());
                                });
            }
            m_server->bind(tcp);
            m_port = tcp->serverPort();
        },
        Qt::BlockingQueuedConnection);
    return m_port;
}

} // namespace hvi
