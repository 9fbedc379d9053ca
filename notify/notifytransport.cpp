#include "notifytransport.h"

#include "notifysender.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QWaitCondition>

#include <memory>

namespace hvi {

ThreadedTransport::ThreadedTransport(const NotifySettings &settings) : m_sender(new NotifySender(settings))
{
    m_thread.setObjectName(QStringLiteral("notify"));
    m_sender->moveToThread(&m_thread);
    m_thread.start();
    QMetaObject::invokeMethod(m_sender, [sender = m_sender] { sender->start(); }, Qt::QueuedConnection);
}

ThreadedTransport::~ThreadedTransport()
{
    if (m_stopped) {
        // stop() has deleted the sender on its thread; one that had not
        // ended by then is never deleted (its owner leaks it).
        m_thread.wait();
        return;
    }
    // Deleted on its own thread, where its network access lives.
    QMetaObject::invokeMethod(m_sender, [sender = m_sender] { delete sender; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

void ThreadedTransport::enqueue(const QList<QByteArray> &bodies)
{
    if (m_stopped)
        return;
    QMetaObject::invokeMethod(m_sender, [sender = m_sender, bodies] { sender->enqueue(bodies); },
                              Qt::QueuedConnection);
}

void ThreadedTransport::resend(const QList<PendingNotice> &notices)
{
    if (m_stopped)
        return;
    QMetaObject::invokeMethod(m_sender, [sender = m_sender, notices] { sender->resend(notices); },
                              Qt::QueuedConnection);
}

QList<PendingNotice> ThreadedTransport::stop(int waitMs, bool *ended)
{
    *ended = m_thread.isFinished();
    if (m_stopped)
        return {};
    m_stopped = true;
    const QDeadlineTimer deadline(waitMs);
    // Shared with the sending thread, which may answer after this has given
    // up waiting.
    struct Handback
    {
        QMutex mutex;
        QWaitCondition done;
        bool handed = false;
        QList<PendingNotice> notices;
    };
    const auto handback = std::make_shared<Handback>();
    QMetaObject::invokeMethod(
        m_sender,
        [sender = m_sender, handback] {
            QList<PendingNotice> notices = sender->abandon();
            {
                QMutexLocker lock(&handback->mutex);
                handback->notices = std::move(notices);
                handback->handed = true;
                handback->done.wakeAll();
            }
            // The network access goes with it; Qt's own HTTP thread is
            // waited for there, so this thread may end a while later.
            delete sender;
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
    QList<PendingNotice> notices;
    {
        QMutexLocker lock(&handback->mutex);
        while (!handback->handed) {
            if (!handback->done.wait(&handback->mutex, deadline))
                break;
        }
        notices = std::move(handback->notices);
    }
    *ended = m_thread.wait(deadline);
    return notices;
}

} // namespace hvi
