#include "waiting.h"

#include "quit.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QList>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace hvi {

namespace {
// All of these belong to the window's thread.
int holdDepth = 0;
int waitDepth = 0;
QList<QPointer<QEventLoop>> &activeLoops()
{
    static QList<QPointer<QEventLoop>> loops;
    return loops;
}
std::vector<std::function<void()>> &releaseCallbacks()
{
    static std::vector<std::function<void()>> callbacks;
    return callbacks;
}
std::function<void(bool)> &waitIndicator()
{
    static std::function<void(bool)> indicator;
    return indicator;
}
struct Deferred
{
    QString key;
    std::function<void()> fn;
};
QList<Deferred> &deferred()
{
    static QList<Deferred> pending;
    return pending;
}
bool flushScheduled = false;

// A wait shorter than this shows no busy cursor, so that the quick calls of
// every tick do not make the pointer flicker.
constexpr int indicatorDelayMs = 150;
// Work that is done within this is waited for without an event loop: most
// calls answer within a millisecond or two, and a loop entered for each of
// them would only let more of the window's events run in the middle of a
// handler.
constexpr int briefWaitMs = 10;

bool onMainThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void runDeferred();

// Registered with the first wait or the first thing put off: a quit ends
// the waits under way and drops what was put off.
void endWaitsOnQuit()
{
    static const bool registered = [] {
        onQuitRequest([] {
            deferred().clear();
            for (const QPointer<QEventLoop> &loop : std::as_const(activeLoops())) {
                if (loop)
                    loop->quit();
            }
        });
        return true;
    }();
    Q_UNUSED(registered);
}

// After the last wait: what was put off runs once the handler that waited
// has returned, that is, from the event loop, and only if no other wait has
// begun by then.
void scheduleDeferred()
{
    if (flushScheduled || deferred().isEmpty() || !QCoreApplication::instance())
        return;
    flushScheduled = true;
    QMetaObject::invokeMethod(QCoreApplication::instance(), &runDeferred, Qt::QueuedConnection);
}

void runDeferred()
{
    flushScheduled = false;
    if (quitRequested()) {
        deferred().clear();
        return;
    }
    if (waitDepth > 0)
        return; // the wait now under way schedules it again when it ends
    const QList<Deferred> now = std::exchange(deferred(), {});
    for (const Deferred &d : now) {
        if (quitRequested())
            return;
        try {
            d.fn();
        } catch (...) {
            // Each action reports its own failures.
        }
    }
}
} // namespace

TickHold::TickHold()
{
    ++holdDepth;
}

TickHold::~TickHold()
{
    if (--holdDepth == 0) {
        for (const auto &callback : releaseCallbacks())
            callback();
    }
}

bool TickHold::active()
{
    return holdDepth > 0;
}

void TickHold::onRelease(std::function<void()> callback)
{
    releaseCallbacks().push_back(std::move(callback));
}

void setWaitIndicator(std::function<void(bool)> indicator)
{
    waitIndicator() = std::move(indicator);
}

bool waiting()
{
    return waitDepth > 0;
}

void whenNotWaiting(const QString &key, std::function<void()> fn)
{
    if (waitDepth == 0) {
        fn();
        return;
    }
    for (const Deferred &d : std::as_const(deferred())) {
        if (d.key == key)
            return;
    }
    endWaitsOnQuit();
    deferred().append(Deferred{key, std::move(fn)});
}

struct Completion::State
{
    mutable std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    std::exception_ptr error;
    QEventLoop *loop = nullptr;
};

Completion::Completion() : m_state(std::make_shared<State>()) {}

void Completion::finish(std::exception_ptr error)
{
    const std::lock_guard lock(m_state->mutex);
    m_state->done = true;
    m_state->error = std::move(error);
    m_state->changed.notify_all();
    if (m_state->loop)
        QMetaObject::invokeMethod(m_state->loop, &QEventLoop::quit, Qt::QueuedConnection);
}

bool Completion::finished() const
{
    const std::lock_guard lock(m_state->mutex);
    return m_state->done;
}

std::exception_ptr Completion::error() const
{
    const std::lock_guard lock(m_state->mutex);
    return m_state->error;
}

bool Completion::waitBlocking(int timeoutMs)
{
    std::unique_lock lock(m_state->mutex);
    const auto isDone = [this] { return m_state->done; };
    if (timeoutMs < 0)
        m_state->changed.wait(lock, isDone);
    else
        m_state->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), isDone);
    return m_state->done;
}

bool Completion::wait(int timeoutMs)
{
    return await(timeoutMs) == WaitEnd::Finished;
}

WaitEnd Completion::await(int timeoutMs, WaitKind kind)
{
    if (!onMainThread())
        return waitBlocking(timeoutMs) ? WaitEnd::Finished : WaitEnd::TimedOut;

    if (quitRequested())
        return finished() ? WaitEnd::Finished : WaitEnd::Quitting;
    if (waitBlocking(timeoutMs < 0 ? briefWaitMs : std::min(timeoutMs, briefWaitMs)))
        return WaitEnd::Finished;
    if (timeoutMs >= 0 && timeoutMs <= briefWaitMs)
        return WaitEnd::TimedOut;
    if (timeoutMs > 0)
        timeoutMs -= briefWaitMs;

    QEventLoop loop;
    {
        const std::lock_guard lock(m_state->mutex);
        if (m_state->done)
            return WaitEnd::Finished;
        m_state->loop = &loop;
    }
    const bool holding = kind == WaitKind::Holding;
    std::optional<TickHold> hold;
    if (holding) {
        hold.emplace();
        ++waitDepth;
    }
    endWaitsOnQuit();
    activeLoops().append(&loop);
    bool timedOut = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&timedOut, &loop] {
        timedOut = true;
        loop.quit();
    });
    if (timeoutMs >= 0)
        deadline.start(timeoutMs);
    bool indicatorShown = false;
    QTimer indicatorDelay;
    indicatorDelay.setSingleShot(true);
    QObject::connect(&indicatorDelay, &QTimer::timeout, &loop, [&indicatorShown] {
        if (waitIndicator()) {
            waitIndicator()(true);
            indicatorShown = true;
        }
    });
    if (holding)
        indicatorDelay.start(indicatorDelayMs);

    // Everything but the monitors' ticks goes on, the operator's input
    // included; beside the monitors, their ticks too.
    loop.exec();

    activeLoops().removeOne(&loop);
    if (holding)
        --waitDepth;
    if (indicatorShown && waitIndicator())
        waitIndicator()(false);
    bool done = false;
    {
        const std::lock_guard lock(m_state->mutex);
        m_state->loop = nullptr;
        done = m_state->done;
    }
    if (holding && waitDepth == 0)
        scheduleDeferred();
    if (done)
        return WaitEnd::Finished;
    if (timedOut)
        return WaitEnd::TimedOut;
    // Neither the work nor the deadline ended the loop: the application's
    // exit did, which ends every loop under way (and every later one at once).
    requestQuit();
    return WaitEnd::Quitting;
}

} // namespace hvi
