// The metrics server over cpp-httplib (Windows, whose Qt has no HTTP server;
// metricsserver.h). It answers as the server over Qt's does: GET /metrics
// with the text and its type, 404 for every other path and verb, and a port
// it cannot listen on reported in Qt's words.

#include "metricsserver.h"

#include <httplib.h>

#include <QCoreApplication>
#include <QTcpServer>
#include <QThread>

#include <mutex>

namespace hvi {

namespace {

// A quit must not wait long for a client: an idle or slow connection holds a
// worker for at most these (cpp-httplib's own are five seconds each).
constexpr time_t clientTimeoutSeconds = 1;
// How often the accepting loop looks whether it is stopped (on Windows it
// never blocks in accept, so this is also its pace when idle).
constexpr int acceptPollMilliseconds = 100;
// Scrapes served at once; more wait for a worker.
constexpr size_t workers = 4;
// No request to this server carries a body; a larger one is refused (413)
// rather than read into memory.
constexpr size_t maxRequestBody = 64 * 1024;

} // namespace

struct MetricsServer::Impl
{
    std::function<QByteArray()> text;
    QByteArray contentType;
    std::mutex textMutex; // one scrape's text at a time, as on Qt's single thread
    httplib::Server server;
    std::unique_ptr<QThread> thread;
};

MetricsServer::MetricsServer(std::function<QByteArray()> text, QByteArray contentType) : m_impl(std::make_unique<Impl>())
{
    m_impl->text = std::move(text);
    m_impl->contentType = std::move(contentType);
}

MetricsServer::~MetricsServer()
{
    if (!m_impl->thread)
        return;
    // Closes the listening socket: the accepting loop ends, and with it the
    // workers once their connections are done (bounded by the timeouts).
    m_impl->server.stop();
    m_impl->thread->wait();
}

quint16 MetricsServer::listen(const QHostAddress &address, quint16 port, QString *error)
{
    Impl &d = *m_impl;
    if (d.thread) {
        *error = QStringLiteral("the metrics server listens already");
        return 0;
    }
    httplib::Server &server = d.server;
    server.new_task_queue = [] { return new httplib::ThreadPool(workers); };
    server.set_keep_alive_timeout(clientTimeoutSeconds);
    server.set_read_timeout(clientTimeoutSeconds, 0);
    server.set_write_timeout(clientTimeoutSeconds, 0);
    server.set_idle_interval(0, acceptPollMilliseconds * 1000);
    server.set_payload_max_length(maxRequestBody);
#ifdef _WIN32
    // The port is this server's alone, as Qt's server has it: cpp-httplib's
    // default also asks SO_REUSEADDR, with which Windows lets a second socket
    // take a port in use instead of reporting it.
    server.set_socket_options([](socket_t socket) {
        const int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char *>(&yes), sizeof yes);
    });
#endif
    // Every verb but GET is 404, as Qt's route for GET answers it. One that
    // carries no body is answered here: cpp-httplib would answer HEAD as a
    // GET, and a POST without a length with 400. One with a body is left to
    // cpp-httplib, which reads the body (bounded above) and finds no route.
    server.set_pre_routing_handler([](const httplib::Request &request, httplib::Response &response) {
        const bool body = request.has_header("Transfer-Encoding")
                          || request.get_header_value<uint64_t>("Content-Length") > 0;
        if (request.method == "GET" || body)
            return httplib::Server::HandlerResponse::Unhandled;
        response.status = 404;
        return httplib::Server::HandlerResponse::Handled;
    });
    server.Get("/metrics", [&d](const httplib::Request &, httplib::Response &response) {
        QByteArray body;
        {
            const std::lock_guard lock(d.textMutex);
            body = d.text();
        }
        response.set_content(body.constData(), size_t(body.size()), d.contentType.constData());
    });

    const std::string host = address.toString().toStdString();
    const int flags = AI_NUMERICHOST | AI_PASSIVE;
    int bound = 0;
    if (port == 0)
        bound = server.bind_to_any_port(host, flags);
    else if (server.bind_to_port(host, port, flags))
        bound = port;
    if (bound <= 0) {
        // cpp-httplib says only that it failed: the reason is Qt's, from the
        // same address tried once more, in the words the Linux server uses.
        QTcpServer probe;
        *error = probe.listen(address, port)
                     ? QCoreApplication::translate("hvi::MetricsServer", "the address could not be bound")
                     : probe.errorString();
        return 0;
    }

    d.thread.reset(QThread::create([&server] { server.listen_after_bind(); }));
    d.thread->setObjectName(QStringLiteral("hvi-metrics"));
    d.thread->start();
    // A stop before the loop runs would be missed, and the loop never end.
    while (!server.is_running() && !d.thread->isFinished())
        QThread::yieldCurrentThread();
    m_port = quint16(bound);
    return m_port;
}

} // namespace hvi
