#pragma once
// The transport of the sending plug-in: a NotifySender (notifysender.h) on a
// thread of its own. The plug-in makes it; the tests make it directly.

#include "notifyplugin.h"

#include <QThread>

namespace hvi {

class NotifySender;

class ThreadedTransport : public NotifyTransport
{
public:
    explicit ThreadedTransport(const NotifySettings &settings);
    ~ThreadedTransport() override;
    ThreadedTransport(const ThreadedTransport &) = delete;
    ThreadedTransport &operator=(const ThreadedTransport &) = delete;

    void enqueue(const QList<QByteArray> &bodies) override;
    void resend(const QList<PendingNotice> &notices) override;
    QList<PendingNotice> stop(int waitMs, bool *ended) override;

private:
    QThread m_thread;
    NotifySender *m_sender;
    bool m_stopped = false;
};

} // namespace hvi
