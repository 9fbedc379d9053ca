// The plug-in's root object (metricsplugin.h): the metrics server over Qt's
// HTTP server. The address is parsed here, so that start-up needs no Qt
// Network of its own.

#include "metricsplugin.h"

#include "metricsserver.h"

#include <QCoreApplication>
#include <QHostAddress>

namespace hvi {

namespace {

class Service : public MetricsService
{
public:
    Service(std::unique_ptr<MetricsServer> server, QString host) : m_server(std::move(server)), m_host(std::move(host))
    {
    }
    quint16 port() const override { return m_server->port(); }
    QString host() const override { return m_host; }

private:
    std::unique_ptr<MetricsServer> m_server;
    QString m_host;
};

} // namespace

class HttpMetricsPlugin : public QObject, public MetricsPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID HviMetricsPlugin_iid)
    Q_INTERFACES(hvi::MetricsPlugin)

public:
    std::unique_ptr<MetricsService> start(const MetricsStart &start, QString *error) override;
};

std::unique_ptr<MetricsService> HttpMetricsPlugin::start(const MetricsStart &start, QString *error)
{
    QHostAddress address;
    if (start.address == QLatin1String("localhost")) {
        address = QHostAddress::LocalHost;
    } else if (!address.setAddress(start.address)) {
        // The program's translation of these texts applies: it is loaded by now.
        *error = QCoreApplication::translate("hvi::LabDesk",
                                             "[Metrics] MetricsAddress=%1 is not an IP address; metrics stay off")
                     .arg(start.address);
        return nullptr;
    }
    auto server = std::make_unique<MetricsServer>(start.text, start.contentType);
    QString reason;
    if (!server->listen(address, start.port, &reason)) {
        *error = QCoreApplication::translate("hvi::LabDesk", "Metrics cannot be served on %1 port %2: %3")
                     .arg(address.toString())
                     .arg(start.port)
                     .arg(reason);
        return nullptr;
    }
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QLatin1Char('[') + address.toString() + QLatin1Char(']')
                             : address.toString();
    return std::make_unique<Service>(std::move(server), host);
}

} // namespace hvi

#include "metricsplugin.moc"
