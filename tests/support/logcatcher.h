/*
 * Replaces Qt's message handler for its lifetime with a static one. That handler stores the
 * messages of a single category in the active catcher and forwards every other message to the
 * handler installed before. Catchers nest: each one remembers the catcher and the handler it
 * displaced and restores both when destroyed, so catchers must be destroyed in the reverse order
 * of their creation. One static mutex guards the current-catcher pointer and each catcher's
 * message list.
 */
#pragma once
// Catches the messages of one logging category while it lives, from any
// thread (the event history logs from its writer thread), and passes every
// other message on to the handler that was installed before.

#include <QList>
#include <QMutex>
#include <QString>
#include <QtGlobal>

namespace hvi::test {

class LogCatcher
{
public:
    struct Message
    {
        QtMsgType type;
        QString text;
    };

    explicit LogCatcher(const char *category) : m_category(category)
    {
        QMutexLocker lock(&mutex());
        m_previousCatcher = current();
        current() = this;
        m_previous = qInstallMessageHandler(&LogCatcher::handle);
    }
    ~LogCatcher()
    {
        QMutexLocker lock(&mutex());
        qInstallMessageHandler(m_previous);
        current() = m_previousCatcher;
    }
    LogCatcher(const LogCatcher &) = delete;
    LogCatcher &operator=(const LogCatcher &) = delete;

    [[nodiscard]] QList<Message> messages() const
    {
        QMutexLocker lock(&mutex());
        return m_messages;
    }
    [[nodiscard]] QStringList texts(QtMsgType type) const
    {
        QStringList out;
        for (const Message &m : messages()) {
            if (m.type == type)
                out.append(m.text);
        }
        return out;
    }

private:
    static QMutex &mutex()
    {
        static QMutex m;
        return m;
    }
    static LogCatcher *&current()
    {
        static LogCatcher *c = nullptr;
        return c;
    }
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        QtMessageHandler previous = nullptr;
        {
            QMutexLocker lock(&mutex());
            LogCatcher *c = current();
            // Categories are compared as text, not by pointer. A message without a category is
            // forwarded.
            if (c && context.category && qstrcmp(context.category, c->m_category) == 0) {
                c->m_messages.append({type, text});
                return;
            }
            // The previous handler is called only after the lock is released, so a handler that
            // logs again does not block on the non-recursive mutex.
            previous = c ? c->m_previous : nullptr;
        }
        if (previous)
            previous(type, context, text);
    }

    const char *m_category;
    QtMessageHandler m_previous = nullptr;
    LogCatcher *m_previousCatcher = nullptr;
    QList<Message> m_messages;
};

} // namespace hvi::test
