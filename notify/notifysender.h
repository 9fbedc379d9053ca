#pragma once
// Sends the messages of the remote notification, on its own thread: one
// request at a time per target, each with a time-out; a failure is retried
// with a growing wait, while later messages wait in a bounded queue (the
// oldest dropped, and counted, when it is full). A target's failure is
// logged once per outage, naming only its host, and its recovery too; the
// URL's path and query (the robot's token) and the secret are never logged.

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
    // Made on any thread; start() on the thread it lives on.
    explicit NotifySender(const NotifySettings &settings, QObject *parent = nullptr);
    ~NotifySender() override;

    // Makes the network access; on the sender's own thread.
    void start();
    // One body per target, in the targets' order.
    void enqueue(const QList<QByteArray> &bodies);

private:
    struct Target
    {
        NotifyTarget target;
        QString host;
        QQueue<QByteArray> queue;
        QNetworkReply *inFlight = nullptr;
        QTimer *retry = nullptr;
        int waitMs = 0;
        bool failing = false;  // an outage: logged at its start and end
        bool rejected = false; // the robot refused a message: logged once until one passes
        int dropped = 0;       // messages dropped from a full queue during the outage
    };

    void send(Target &target);
    void finished(Target &target, QNetworkReply *reply);

    NotifySettings m_settings;
    QSslConfiguration m_ssl;
    QNetworkAccessManager *m_network = nullptr;
    std::vector<Target> m_targets;
};

} // namespace hvi
