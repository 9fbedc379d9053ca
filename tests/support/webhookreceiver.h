#pragma once
// A group-chat robot as a test needs one: an HTTP or HTTPS server on the
// loopback that takes POSTed messages and answers them as a robot does, or
// answers 500, or never answers (a receiver that hangs), or redirects, or
// answers a byte at a time, or answers with a huge body, as the test asks.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSslConfiguration>
#include <QUrl>

#include <memory>
#include <optional>

class QTcpServer;
class QTcpSocket;

namespace hvi::test {

class WebhookReceiver : public QObject
{
    Q_OBJECT
public:
    // Redirect: setRedirect()'s status and Location, except for a request
    // whose path starts with "/moved", which is answered. Trickle: a 200
    // whose body comes one byte every trickleMs. Huge: a 200 with a body of
    // hugeBytes, announced in Content-Length; HugeUnannounced the same
    // without it (the end of the connection ends it).
    enum class Mode { Answer, Fail, Hang, Redirect, Trickle, Huge, HugeUnannounced };
    struct Request
    {
        QByteArray method;
        QDateTime at;
        QByteArray target; // the path and query, as sent
        QByteArray body;
    };

    explicit WebhookReceiver(QObject *parent = nullptr);
    ~WebhookReceiver() override;

    // Listens on 127.0.0.1, any free port; with tls, over TLS with its
    // certificate and key. Where HVI_TEST_TLS_FRONT names the state file of
    // tests/notify/tls-front.py (the Windows build under Wine, whose Schannel
    // cannot serve TLS), TLS is that front's, which passes the connections
    // on to this receiver: one such receiver at a time.
    bool listen(const std::optional<QSslConfiguration> &tls = std::nullopt);
    // http(s)://127.0.0.1:port + pathAndQuery.
    [[nodiscard]] QUrl url(const QString &pathAndQuery) const;
    void setMode(Mode mode) { m_mode = mode; }
    void setAnswer(const QByteArray &json) { m_answer = json; }
    void setRedirect(int status, const QByteArray &location)
    {
        m_redirectStatus = status;
        m_location = location;
    }
    int trickleMs = 1000;
    qint64 hugeBytes = 200LL * 1024 * 1024;

    // The requests answered with 200, in their order.
    QList<Request> answered;
    // Requests that were failed, left hanging, redirected, trickled to or
    // flooded.
    int refused = 0;
    // The bytes of huge bodies sent, and of trickled ones.
    qint64 bodyBytesSent = 0;
    // TLS errors of the server's side (a handshake that failed).
    QStringList tlsErrors;

private:
    void accept();
    void readFrom(QTcpSocket *socket);
    void flood(QTcpSocket *socket);

    std::unique_ptr<QTcpServer> m_server;
    bool m_tls = false;
    quint16 m_frontPort = 0; // the TLS front's port, when it serves TLS
    Mode m_mode = Mode::Answer;
    QByteArray m_answer = R"({"errcode":0,"errmsg":"ok"})";
    int m_redirectStatus = 301;
    QByteArray m_location;
};

// The test certificate authority's files, made by make-test-ca.sh before the
// test (HVI_TEST_CA_DIR): ca.pem, server.pem, server.key. Empty when not
// made.
[[nodiscard]] QString testCaDirectory();
// The server's side of TLS from those files; nothing when they are missing.
[[nodiscard]] std::optional<QSslConfiguration> testServerTls();

} // namespace hvi::test
