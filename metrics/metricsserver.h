#pragma once
// Serves the metrics board at /metrics in Prometheus' text format, with Qt's
// HTTP server, on a thread of its own: a scrape never waits for a tick or an
// alarm of the window's thread, and a slow client never delays one. Every
// other path answers 404.

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QThread>

#include <functional>
#include <memory>

class QHttpServer;

namespace hvi {

class MetricsBoard;

class MetricsServer
{
public:
    // text makes the body of every scrape, on the server's thread.
    MetricsServer(std::function<QByteArray()> text, QByteArray contentType);
    // The board's snapshot in the text format (formatMetrics).
    explicit MetricsServer(std::shared_ptr<const MetricsBoard> board);
    ~MetricsServer();
    MetricsServer(const MetricsServer &) = delete;
    MetricsServer &operator=(const MetricsServer &) = delete;

    // Listens on address and port (0: a free port). Returns the port, or 0
    // with the reason in *error.
    [[nodiscard]] quint16 listen(const QHostAddress &address, quint16 port, QString *error);
    [[nodiscard]] quint16 port() const { return m_port; }

private:
    std::function<QByteArray()> m_text;
    QByteArray m_contentType;
    QThread m_thread;
    QObject *m_context; // lives in m_thread; parent of the server
    QHttpServer *m_server = nullptr;
    quint16 m_port = 0;
};

} // namespace hvi
