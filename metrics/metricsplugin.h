#pragma once
// The metrics server as a plug-in: libhvi-metrics.so beside the program,
// loaded by start-up only when MetricsPort is set, so that Qt Network, Qt's
// HTTP server and what they bring are not loaded by a monitor that serves no
// metrics. This header is all that start-up knows of it: no Qt Network type
// crosses it.

#include <QByteArray>
#include <QString>

#include <functional>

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

// The plug-in's entry point, resolved by the name metricsStartSymbol: starts
// serving, or returns null with the reason, ready for the log, in *error.
using StartMetrics = MetricsService *(*)(const MetricsStart &start, QString *error);
inline constexpr char metricsStartSymbol[] = "hviStartMetrics";
// The plug-in's file name.
inline constexpr char metricsPluginFile[] = "libhvi-metrics.so";

} // namespace hvi
