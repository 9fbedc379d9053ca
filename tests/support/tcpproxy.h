#pragma once

#include <QString>

#include <memory>

namespace hvi::test {

// A TCP proxy on 127.0.0.1 in front of a server, standing for the network
// between a desk and its database. On partition() it stops forwarding in both
// directions and closes nothing, as a firewall, a NAT or a restarted router
// that drops a connection's packets does; after heal() new connections work,
// while every connection that lived through the partition stays silent for
// good (no reset ever reaches either end).
//
// It keeps reading what both ends send to a silent connection (and throws it
// away), so it sees a client close its end; openConnections() is then how
// many connections the client side holds open right now.
class TcpProxy
{
public:
    TcpProxy(QString targetHost, int targetPort);
    ~TcpProxy();
    TcpProxy(const TcpProxy &) = delete;
    TcpProxy &operator=(const TcpProxy &) = delete;

    // Listens on a free loopback port and starts forwarding.
    bool start();
    [[nodiscard]] int port() const;
    [[nodiscard]] QString errorString() const;

    void partition();
    void heal();

    // Client connections held open now, silent ones included.
    [[nodiscard]] int openConnections() const;
    // Client connections accepted since start().
    [[nodiscard]] int acceptedConnections() const;

private:
    struct State;
    std::unique_ptr<State> m;
};

} // namespace hvi::test
