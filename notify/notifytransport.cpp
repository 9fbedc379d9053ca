#include "notifytransport.h"

#include "notifysender.h"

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
    // Deleted on its own thread, where its network access lives.
    QMetaObject::invokeMethod(m_sender, [sender = m_sender] { delete sender; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

void ThreadedTransport::enqueue(const QList<QByteArray> &bodies)
{
    QMetaObject::invokeMethod(m_sender, [sender = m_sender, bodies] { sender->enqueue(bodies); },
                              Qt::QueuedConnection);
}

} // namespace hvi
