/*
 * Turns quit signals and console events into requestQuit() on the application's thread. On Unix a
 * signal handler writes one byte to a non-blocking pipe, and a socket notifier reads the pipe and
 * calls requestQuit(). On Windows a console handler queues the call; for a close, logoff or
 * shutdown it then waits on a shared flag that quitFinished() sets. The constructor installs the
 * handlers and the destructor puts back the ones in place before.
 */
#include "quitsignals.h"

#include "quit.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QSocketNotifier>

#ifdef Q_OS_WIN
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <condition_variable>
#include <mutex>
#endif

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#endif

namespace hvi {

#ifdef Q_OS_UNIX
namespace {

constexpr std::array<int, 3> quitSignals{SIGTERM, SIGINT, SIGHUP};
int pipeEnds[2] = {-1, -1};
// The handlers found at installation, one per entry of quitSignals, restored by the destructor.
std::array<struct sigaction, quitSignals.size()> previous{};

void onSignal(int signal)
{
    // write() may change errno, and the interrupted code must find it as it was.
    const int saved = errno;
    const char byte = char(signal);
    // Non-blocking: a full pipe already says it.
    (void)::write(pipeEnds[1], &byte, 1);
    errno = saved;
}

} // namespace
#endif

#ifdef Q_OS_WIN
namespace {

std::mutex finishedMutex;
std::condition_variable finishedChanged;
bool finished = false;
// The system ends the process some seconds after a close, logoff or
// shutdown event; the way out takes at most two.
constexpr auto closeWait = std::chrono::milliseconds(4000);

BOOL WINAPI onConsoleEvent(DWORD event)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return FALSE;
    QMetaObject::invokeMethod(app, [] { requestQuit(); }, Qt::QueuedConnection);
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        std::unique_lock lock(finishedMutex);
        // Holds the system's thread until quitFinished() or closeWait; returning earlier lets the
        // system end the process before the way out is done.
        finishedChanged.wait_for(lock, closeWait, [] { return finished; });
    }
    return TRUE;
}

} // namespace
#endif

void QuitSignals::quitFinished()
{
#ifdef Q_OS_WIN
    {
        const std::lock_guard lock(finishedMutex);
        finished = true;
    }
    finishedChanged.notify_all();
#endif
}

QuitSignals::QuitSignals(QObject *parent) : QObject(parent)
{
#ifdef Q_OS_WIN
    {
        const std::lock_guard lock(finishedMutex);
        // Reset so that a new QuitSignals waits for its own way out, not a finished one.
        finished = false;
    }
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
#endif
#ifdef Q_OS_UNIX
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [] {
        char bytes[16];
        // Drains every byte, so several signals together make one quit; the read end is
        // non-blocking, so the loop ends once the pipe is empty.
        while (::read(pipeEnds[0], bytes, sizeof bytes) > 0) {
        }
        requestQuit();
    });
    for (size_t i = 0; i < quitSignals.size(); ++i) {
        struct sigaction action = {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        // SA_RESTART: system calls the signal interrupts are resumed rather than failing with
        // EINTR.
        action.sa_flags = SA_RESTART;
        ::sigaction(quitSignals[i], &action, &previous[i]);
    }
#endif
}

QuitSignals::~QuitSignals()
{
#ifdef Q_OS_WIN
    SetConsoleCtrlHandler(onConsoleEvent, FALSE);
#endif
#ifdef Q_OS_UNIX
    // pipe2 failed in the constructor, so no handler was installed.
    if (pipeEnds[0] < 0)
        return;
    for (size_t i = 0; i < quitSignals.size(); ++i)
        ::sigaction(quitSignals[i], &previous[i], nullptr);
    delete m_notifier;
    m_notifier = nullptr;
    // The write end stays open: a signal that arrived just now still finds
    // somewhere to write.
    ::close(pipeEnds[0]);
    pipeEnds[0] = -1;
#endif
}

} // namespace hvi
