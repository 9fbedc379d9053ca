// The plug-in's entry point (metricsplugin.h): the address is parsed here, so
// that start-up needs no Qt Network of its own.

#include "metricsplugin.h"

#include "metricsserver.h"

#include <QHostAddress>

#include <memory>

namespace hvi {

namespace {

class Service : public MetricsService
{
public:
    Service(std::unique_ptr<MetricsServer> server, QString url) : m_server(std::move(server)), m_url(std::move(url))
    {
    }
    quint16 port() const override { return m_server->port(); }
    QString url() const override { return m_url; }

private:
    std::unique_ptr<MetricsServer> m_server;
    QString m_url;
};

} // namespace

} // namespace hvi

extern "C" Q_DECL_EXPORT hvi::MetricsService *hviStartMetrics(const hvi::MetricsStart &start, QString *error)
{
    using namespace hvi;
    QHostAddress address;
    if (start.address == QLatin1String("localhost")) {
        address = QHostAddress::LocalHost;
    } else if (!address.setAddress(start.address)) {
        *error = QStringLiteral("[Metrics] MetricsAddress=%1 is not an IP address; metrics stay off")
                     .arg(start.address);
        return nullptr;
    }
    auto server = std::make_unique<MetricsServer>(start.text, start.contentType);
    QString reason;
    if (!server->listen(address, start.port, &reason)) {
        *error = QStringLiteral("Metrics cannot be served on %1 port %2: %3")
                     .arg(address.toString())
                     .arg(start.port)
                     .arg(reason);
        return nullptr;
    }
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QLatin1Char('[') + address.toString() + QLatin1Char(']')
                             : address.toString();
    const QString url = QStringLiteral("http://%1:%2/metrics").arg(host).arg(server->port());
    return new Service(std::move(server), url);
}
