/*
 * A local HTTP or HTTPS endpoint for tests. It listens on loopback and collects each connection's
 * bytes in a socket property until a full request has arrived: the head plus as many body bytes as
 * Content-Length gives. It then answers according to m_mode by recording the request and replying
 * 200, redirecting, failing, never answering, trickling a body, or flooding one. For TLS it either
 * terminates TLS itself with a QSslServer, or, when HVI_TEST_TLS_FRONT names a state file, listens
 * in plain TCP behind a separate TLS front and registers its port there over a control connection;
 * url() then gives the front's port. testServerTls() builds the server's TLS configuration from
 * the test CA directory.
 */
#include "webhookreceiver.h"

#include <QDir>
#include <QFile>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace hvi::test {

WebhookReceiver::WebhookReceiver(QObject *parent) : QObject(parent) {}

WebhookReceiver::~WebhookReceiver() = default;

bool WebhookReceiver::listen(const std::optional<QSslConfiguration> &tls)
{
    const QString front = qEnvironmentVariable("HVI_TEST_TLS_FRONT");
    // The state file holds whitespace-separated port numbers: the front's public port first, its
    // control port second.
    if (tls && !front.isEmpty()) {
        QFile state(front);
        if (!state.open(QIODevice::ReadOnly))
            return false;
        const QList<QByteArray> ports = state.readAll().simplified().split(' ');
        m_server = std::make_unique<QTcpServer>();
        connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, &WebhookReceiver::accept);
        // Listening with no port given picks a free loopback port, which is the one sent to the
        // front as the backend.
        if (ports.size() < 2 || !m_server->listen(QHostAddress::LocalHost))
            return false;
        QTcpSocket control;
        control.connectToHost(QHostAddress::LocalHost, quint16(ports.at(1).toUInt()));
        if (!control.waitForConnected(5000))
            return false;
        // The control exchange is one line each way, "backend <port>" answered by "ok"; each wait
        // gives up after 5 seconds.
        control.write("backend " + QByteArray::number(m_server->serverPort()) + "\n");
        while (!control.canReadLine()) {
            if (!control.waitForReadyRead(5000))
                return false;
        }
        // url() uses the front's port from here on, because m_frontPort is now nonzero.
        m_frontPort = quint16(ports.at(0).toUInt());
        m_tls = true;
        return control.readLine() == "ok\n";
    }
    if (tls) {
        auto server = std::make_unique<QSslServer>();
        server->setSslConfiguration(*tls);
        // Each TLS failure is appended to tlsErrors for the test to inspect, since no socket
        // reaches accept() after a failed handshake.
        connect(server.get(), &QSslServer::errorOccurred, this,
                [this](QSslSocket *, QAbstractSocket::SocketError) { tlsErrors << QStringLiteral("socket error"); });
        connect(server.get(), &QSslServer::sslErrors, this, [this](QSslSocket *, const QList<QSslError> &errors) {
            for (const QSslError &e : errors)
                tlsErrors << e.errorString();
        });
        connect(server.get(), &QSslServer::handshakeInterruptedOnError, this,
                [this](QSslSocket *, const QSslError &e) { tlsErrors << e.errorString(); });
        m_server = std::move(server);
        m_tls = true;
    } else {
        m_server = std::make_unique<QTcpServer>();
    }
    connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, &WebhookReceiver::accept);
    return m_server->listen(QHostAddress::LocalHost);
}

QUrl WebhookReceiver::url(const QString &pathAndQuery) const
{
    return QUrl(QStringLiteral("%1://127.0.0.1:%2%3")
                    .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"))
                    .arg(m_frontPort ? m_frontPort : m_server->serverPort())
                    .arg(pathAndQuery));
}

void WebhookReceiver::accept()
{
    // All pending sockets are taken in one call, and each is read at once in case its request
    // arrived before the readyRead connection was made.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        // Parenting to the receiver frees the socket along with it; deleteLater on disconnect
        // frees it earlier.
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        readFrom(socket);
    }
}

void WebhookReceiver::readFrom(QTcpSocket *socket)
{
    // The partial request survives across readyRead calls in the socket's "buffer" property.
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    socket->setProperty("buffer", buffer);
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return;
    // The lines are split on '\n' alone, so each keeps its '\r' until trimmed.
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    qsizetype length = 0;
    for (const QByteArray &line : lines) {
        if (line.toLower().startsWith("content-length:"))
            length = line.mid(15).trimmed().toLongLong();
    }
    // For example, with the blank line found at offset 40 and a Content-Length of 10, the request
    // is complete at 54 bytes.
    if (buffer.size() < headEnd + 4 + length)
        return;
    Request request;
    request.at = QDateTime::currentDateTime();
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.target = first.value(1);
    request.body = buffer.mid(headEnd + 4, length);
    // Clearing the buffer lets a second request on the same connection start fresh.
    socket->setProperty("buffer", QByteArray());
    // While redirecting, a target beginning with /moved is answered normally, so a client that
    // follows a redirect there gets a 200.
    const Mode mode = m_mode == Mode::Redirect && request.target.startsWith("/moved") ? Mode::Answer : m_mode;
    switch (mode) {
    case Mode::Redirect:
        ++refused;
        socket->write("HTTP/1.1 " + QByteArray::number(m_redirectStatus) + " Redirect\r\nLocation: " + m_location
                      + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        break;
    case Mode::Trickle: {
        ++refused;
        // 1000 bytes are announced but only one space goes out every trickleMs, and the connection
        // is left open, so the body never completes on its own.
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n");
        auto *drip = new QTimer(socket);
        connect(drip, &QTimer::timeout, socket, [this, socket] {
            socket->write(" ");
            ++bodyBytesSent;
        });
        drip->start(trickleMs);
        return;
    }
    case Mode::Huge:
    case Mode::HugeUnannounced:
        ++refused;
        // Huge announces hugeBytes in Content-Length, HugeUnannounced announces no length; both
        // then send hugeBytes spaces through flood().
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                      + (mode == Mode::Huge ? "Content-Length: " + QByteArray::number(hugeBytes) + "\r\n"
                                            : QByteArray())
                      + "Connection: close\r\n\r\n");
        socket->setProperty("toSend", hugeBytes);
        connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] { flood(socket); });
        flood(socket);
        return;
    case Mode::Hang:
        ++refused;
        return; // never answered; the client gives up
    case Mode::Fail:
        ++refused;
        socket->write("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        break;
    case Mode::Answer:
        answered.append(request);
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                      + QByteArray::number(m_answer.size()) + "\r\nConnection: close\r\n\r\n" + m_answer);
        break;
    }
    // disconnectFromHost() closes only after the data already written has been sent.
    socket->disconnectFromHost();
}

void WebhookReceiver::flood(QTcpSocket *socket)
{
    // A megabyte at a time, as the client takes them: the receiver's own
    // memory stays small.
    static const QByteArray chunk(1024 * 1024, ' ');
    qint64 toSend = socket->property("toSend").toLongLong();
    // No more than about two chunks wait in the write queue; each bytesWritten signal refills it.
    // For example, 2.5 MB is sent as 1 MB and 1 MB, then 0.5 MB once the first has drained, and
    // the socket closes when toSend reaches 0.
    while (toSend > 0 && socket->bytesToWrite() < 2 * chunk.size() && socket->state() == QAbstractSocket::ConnectedState) {
        const qint64 n = std::min<qint64>(toSend, chunk.size());
        socket->write(chunk.constData(), n);
        toSend -= n;
        bodyBytesSent += n;
    }
    socket->setProperty("toSend", toSend);
    if (toSend == 0)
        socket->disconnectFromHost();
}

QString testCaDirectory()
{
    const QString dir = qEnvironmentVariable("HVI_TEST_CA_DIR");
    // A directory counts only when ca.pem exists in it; otherwise the result is empty and TLS
    // tests find no configuration.
    return !dir.isEmpty() && QFile::exists(QDir(dir).filePath(QStringLiteral("ca.pem"))) ? dir : QString();
}

std::optional<QSslConfiguration> testServerTls()
{
    const QString dir = testCaDirectory();
    if (dir.isEmpty())
        return std::nullopt;
    // The key must be an RSA key in PEM format, and the chain is read from server.pem; if either
    // is missing or unreadable, no configuration is returned.
    QFile keyFile(QDir(dir).filePath(QStringLiteral("server.key")));
    if (!keyFile.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QSslKey key(&keyFile, QSsl::Rsa, QSsl::Pem);
    const QList<QSslCertificate> chain =
        QSslCertificate::fromPath(QDir(dir).filePath(QStringLiteral("server.pem")), QSsl::Pem);
    if (key.isNull() || chain.isEmpty())
        return std::nullopt;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificateChain(chain);
    tls.setPrivateKey(key);
    // VerifyNone means the server asks the client for no certificate.
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    return tls;
}

} // namespace hvi::test
