#pragma once
// Sends the messages of the remote notification, on its own thread: one
// request at a time per target, each bounded as a whole (connection to last
// byte) however slowly the robot answers, and its answer read to a bound; a
// failure is retried with a growing wait, while later messages wait in a
// bounded queue (the oldest dropped, and counted, when it is full). A
// target's failure is logged once per outage, naming its number and its host
// only, and its recovery too; the URL's path and query (the robot's token)
// and the secret are never logged. A redirect that keeps the request (307,
// 308) is followed with the body; one that would turn it into a GET (301,
// 302, 303) is not: the Webhook has to be mended.

#include "notifyplugin.h"
#include "notifysettings.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QQueue>
#include <QSslConfiguration>

#include <vector>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace hvi {

class NotifySender : public QObject
{
    Q_OBJECT
public:
    // The most of an answer that is read; a longer one is cut off.
    static constexpr qsizetype maxAnswerBytes = 64 * 1024;
    // Redirects followed (307, 308) for one message at most.
    static constexpr int maxRedirects = 3;

    // Made on any thread; start() on the thread it lives on.
    explicit NotifySender(const NotifySettings &settings, QObject *parent = nullptr);
    ~NotifySender() override;

    // Makes the network access; on the sender's own thread.
    void start();
    // One body per target, in the targets' order.
    void enqueue(const QList<QByteArray> &bodies);
    // Messages of an earlier run, each to its target, behind what waits.
    void resend(const QList<PendingNotice> &notices);
    // Abandons the requests under way, stops every retry and sends nothing
    // more; returns the messages not delivered, each target's in order.
    QList<PendingNotice> abandon();

private:
    struct Queued
    {
        QByteArray body;
        qint64 queuedMs = 0;
    };
    enum class Cut { None, Deadline, TooLarge };
    struct Target
    {
        NotifyTarget target;
        int number = 0;
        QString host;
        QQueue<Queued> queue;
        QNetworkReply *inFlight = nullptr;
        QTimer *retry = nullptr;
        QTimer *deadline = nullptr; // the whole request, redirects included
        QByteArray answer;          // read so far, at most maxAnswerBytes
        int status = 0;             // the HTTP status, once the headers came
        Cut cut = Cut::None;        // why the request was ended here
        int redirects = 0;
        int waitMs = 0;
        bool failing = false;  // an outage: logged at its start and end
        bool rejected = false; // the robot refused a message: logged once until one passes
        int dropped = 0;       // messages dropped from a full queue during the outage
    };

    void push(Target &target, Queued message);
    void send(Target &target);
    void post(Target &target, const QUrl &url);
    void cut(Target &target, Cut why);
    void finished(Target &target, QNetworkReply *reply);
    void failed(Target &target, const QString &why);
    void delivered(Target &target, const QString &refused);

    NotifySettings m_settings;
    QSslConfiguration m_ssl;
    QNetworkAccessManager *m_network = nullptr;
    std::vector<Target> m_targets;
    bool m_stopped = false;
};

} // namespace hvi
