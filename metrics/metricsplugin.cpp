// The plug-in's entry point (metricsplugin.h): the address is parsed here, so
// that start-up needs no Qt Network of its own.

#include "metricsplugin.h"

#include "metricsserver.h"

#include <QCoreApplication>
#include <QHostAddress>

#include <memory>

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

} // namespace hvi

extern "C" Q_DECL_EXPORT hvi::MetricsService *hviStartMetrics(const hvi::MetricsStart &start, QString *error)
{
    using namespace hvi;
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
    return new Service(std::move(server), host);
}
