#pragma once
// Serves the metrics board at /metrics in Prometheus' text format, on a
// thread of its own: a scrape never waits for a tick or an alarm of the
// window's thread, and a slow client never delays one. Every other path and
// verb answers 404. One class, two HTTP libraries: Qt's HTTP server on Linux
// (metricsserver.cpp), cpp-httplib on Windows, whose Qt has no HTTP server
// (metricsserver_httplib.cpp); both give the same answers and the same
// reasons for a port they cannot listen on.

#include <QByteArray>
#include <QHostAddress>
#include <QString>

#include <functional>
#include <memory>

namespace hvi {

class MetricsBoard;

class MetricsServer
{
public:
    // text makes the body of every scrape, on the server's thread.
    MetricsServer(std::function<QByteArray()> text, QByteArray contentType);
    // The board's snapshot in the text format (formatMetrics).
    explicit MetricsServer(std::shared_ptr<const MetricsBoard> board);
    // Stops serving; the server's threads have ended when it returns.
    ~MetricsServer();
    MetricsServer(const MetricsServer &) = delete;
    MetricsServer &operator=(const MetricsServer &) = delete;

    // Listens on address and port (0: a free port). Returns the port, or 0
    // with the reason in *error.
    [[nodiscard]] quint16 listen(const QHostAddress &address, quint16 port, QString *error);
    [[nodiscard]] quint16 port() const { return m_port; }

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    quint16 m_port = 0;
};

} // namespace hvi
