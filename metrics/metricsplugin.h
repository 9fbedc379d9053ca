#pragma once
// The metrics server as a Qt plug-in beside the program (libhvi-metrics.so),
// loaded by start-up only when MetricsPort is set, so that a monitor that
// serves no metrics loads neither an HTTP server nor Qt Network. This header
// is all that start-up knows of it: Qt Core alone crosses it, so a plug-in
// may serve /metrics with whatever HTTP library its platform has.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace hvi {

// A server that serves while it lives.
class MetricsService
{
public:
    virtual ~MetricsService() = default;
    // The port it listens on.
    [[nodiscard]] virtual quint16 port() const = 0;
    // The address it listens on, for the log's http://HOST:PORT/metrics
    // (an IPv6 address in brackets).
    [[nodiscard]] virtual QString host() const = 0;
};

struct MetricsStart
{
    QString address; // an IP address, or "localhost"
    quint16 port = 0; // 0: a free port
    // The text of /metrics, called on the server's thread at every scrape,
    // and its Content-Type.
    std::function<QByteArray()> text;
    QByteArray contentType;
};

// What the plug-in's root object provides (qobject_cast to it).
class MetricsPlugin
{
public:
    virtual ~MetricsPlugin() = default;
    // Starts serving, or returns null with the reason, ready for the log, in
    // *error. The address is parsed here, by the plug-in's network library.
    [[nodiscard]] virtual std::unique_ptr<MetricsService> start(const MetricsStart &start, QString *error) = 0;
};

// The plug-in's file name beside the program.
#ifdef Q_OS_WIN
inline constexpr char metricsPluginFile[] = "hvi-metrics.dll";
#else
inline constexpr char metricsPluginFile[] = "libhvi-metrics.so";
#endif

} // namespace hvi

// The interface's identity: a plug-in built against another version of this
// header is refused by qobject_cast rather than called wrongly.
#define HviMetricsPlugin_iid "org.hvilab.HviLabMonitor.MetricsPlugin/1.0"
Q_DECLARE_INTERFACE(hvi::MetricsPlugin, HviMetricsPlugin_iid)
