#pragma once
// The sending of the remote notification as a Qt plug-in beside the program
// (libhvi-notify.so, hvi-notify.dll), loaded by start-up only when [Notify]
// names a target, so that a desk that tells no group chat loads no Qt
// Network (nor the proxy and Kerberos libraries it brings). This header is
// all that start-up knows of it: Qt Core alone crosses it.

#include "notifysettings.h"

#include <QByteArray>
#include <QList>
#include <QObject>

#include <memory>

namespace hvi {

// A message that waits for its target: the target's place among the
// settings' targets (0 for the first), the body, and when it was queued
// (milliseconds since the epoch).
struct PendingNotice
{
    int target = 0;
    QByteArray body;
    qint64 queuedMs = 0;

    bool operator==(const PendingNotice &other) const = default;
};

// Sends while it lives, from a thread of its own: enqueue() only queues and
// returns at once. stop() ends the sending within a bound and hands back
// what was not delivered; deleting it without stop() waits for that thread
// (a message still queued is dropped).
class NotifyTransport
{
public:
    virtual ~NotifyTransport() = default;
    // One body per target of the settings it was made with, in their order.
    virtual void enqueue(const QList<QByteArray> &bodies) = 0;
    // Messages of an earlier run, each to its target, in their order; sent
    // before anything enqueued after this call.
    virtual void resend(const QList<PendingNotice> &notices) = 0;
    // Abandons the requests under way and returns, within about waitMs, the
    // messages not delivered, each target's in its order. *ended: whether
    // the sending thread has ended by then; one that has not is left to end
    // by itself, and the transport must then be leaked, not deleted.
    [[nodiscard]] virtual QList<PendingNotice> stop(int waitMs, bool *ended) = 0;
};

// What the plug-in's root object provides (qobject_cast to it).
class NotifyPlugin
{
public:
    virtual ~NotifyPlugin() = default;
    [[nodiscard]] virtual std::unique_ptr<NotifyTransport> start(const NotifySettings &settings) = 0;
};

// The plug-in's file name beside the program.
#ifdef Q_OS_WIN
inline constexpr char notifyPluginFile[] = "hvi-notify.dll";
#else
inline constexpr char notifyPluginFile[] = "libhvi-notify.so";
#endif

} // namespace hvi

// The interface's identity: a plug-in built against another version of this
// header is refused by qobject_cast rather than called wrongly.
#define HviNotifyPlugin_iid "org.hvilab.HviLabMonitor.NotifyPlugin/1.1"
Q_DECLARE_INTERFACE(hvi::NotifyPlugin, HviNotifyPlugin_iid)
