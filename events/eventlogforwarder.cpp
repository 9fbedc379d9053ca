/*
 * Installs a process-wide Qt message handler. Lines of the hvi.events category go to the test
 * observer and, through the source registered at construction, to the Windows Event Log. Every
 * message of any category then goes on to the handler installed before, or to stderr when there
 * was none. The constructor registers the source before installing the handler; the destructor
 * restores the previous handler before deregistering the source.
 */
#include "eventlogforwarder.h"

#include <QtGlobal>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace hvi {

namespace {

// Atomic because forward() runs on whichever thread logs, while the constructor and destructor
// change these values.
std::atomic<QtMessageHandler> previousHandler{nullptr};
std::atomic<HANDLE> source{nullptr};
// Set by the constructor and checked by the destructor, so only a forwarder that started undoes
// anything.
bool active = false;

// Function-local statics, built on first use, so setObserver() works before any forwarder exists.
std::mutex &observerMutex()
{
    static std::mutex m;
    return m;
}
std::function<void(const QString &, bool)> &observer()
{
    static std::function<void(const QString &, bool)> o;
    return o;
}

void forward(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (context.category && qstrcmp(context.category, "hvi.events") == 0) {
        // Critical and fatal messages are reported as warnings too; debug and info lines become
        // information entries.
        const bool warning = type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg;
        {
            const std::lock_guard lock(observerMutex());
            if (observer())
                observer()(text, warning);
        }
        // A null source, after a failed registration or once the destructor has taken it, skips
        // the Event Log but still forwards below.
        if (const HANDLE log = source.load()) {
            const std::wstring line = text.toStdWString();
            LPCWSTR strings[] = {line.c_str()};
            (void)ReportEventW(log, warning ? EVENTLOG_WARNING_TYPE : EVENTLOG_INFORMATION_TYPE, 0,
                               EventLogForwarder::eventId, nullptr, 1, 0, strings, nullptr);
        }
    }
    // Every message still reaches the earlier handler; without one it is printed in Qt's default
    // format.
    if (const QtMessageHandler previous = previousHandler.load())
        previous(type, context, text);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
}

} // namespace

QString EventLogForwarder::sourceName()
{
    return QStringLiteral("HVI Lab Monitor");
}

EventLogForwarder::EventLogForwarder()
{
    active = true;
    const std::wstring name = sourceName().toStdWString();
    source = RegisterEventSourceW(nullptr, name.c_str());
    previousHandler = qInstallMessageHandler(forward);
}

EventLogForwarder::~EventLogForwarder()
{
    if (!active)
        return;
    qInstallMessageHandler(previousHandler.load());
    if (const HANDLE log = source.exchange(nullptr))
        DeregisterEventSource(log);
    active = false;
}

bool EventLogForwarder::isOpen() const
{
    return source.load() != nullptr;
}

void EventLogForwarder::setObserver(std::function<void(const QString &, bool)> o)
{
    const std::lock_guard lock(observerMutex());
    observer() = std::move(o);
}

} // namespace hvi
