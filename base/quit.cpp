#include "quit.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <vector>

namespace hvi {

namespace {
std::atomic<bool> quitting{false};
std::atomic<int> strays{0};
// Both belong to the window's thread.
bool messageLoopRunning = false;
std::vector<std::function<void()>> &quitCallbacks()
{
    static std::vector<std::function<void()>> callbacks;
    return callbacks;
}

bool onMainThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}
} // namespace

void requestQuit()
{
    if (!onMainThread()) {
        if (QCoreApplication *app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, &requestQuit, Qt::QueuedConnection);
        return;
    }
    quitting = true;
    for (const auto &callback : quitCallbacks())
        callback();
    // Ends the message loop (and every loop under way, a modal box's too)
    // once the handlers on the stack have returned. Only while it runs: Qt
    // keeps every later loop from running until the message loop returns.
    if (messageLoopRunning)
        QCoreApplication::exit(0);
}

int runMessageLoop()
{
    if (quitting.load())
        return 0;
    messageLoopRunning = true;
    const int code = QCoreApplication::exec();
    messageLoopRunning = false;
    return code;
}

bool quitRequested()
{
    return quitting.load();
}

void resetQuitRequest()
{
    quitting = false;
}

void onQuitRequest(std::function<void()> callback)
{
    quitCallbacks().push_back(std::move(callback));
}

void StrayThreads::add()
{
    ++strays;
}

void StrayThreads::remove()
{
    --strays;
}

int StrayThreads::count()
{
    return strays.load();
}

} // namespace hvi
