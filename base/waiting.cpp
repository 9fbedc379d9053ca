#include "waiting.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <vector>

namespace hvi {

namespace {
int holdDepth = 0;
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
// A wait shorter than this shows no busy cursor, so that the quick calls of
// every tick do not make the pointer flicker.
constexpr int indicatorDelayMs = 150;

bool onMainThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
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

bool Completion::wait(int timeoutMs)
{
    if (!onMainThread()) {
        std::unique_lock lock(m_state->mutex);
        if (timeoutMs < 0)
            m_state->changed.wait(lock, [this] { return m_state->done; });
        else
            m_state->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_state->done; });
        return m_state->done;
    }

    QEventLoop loop;
    {
        const std::lock_guard lock(m_state->mutex);
        if (m_state->done)
            return true;
        m_state->loop = &loop;
    }
    const TickHold hold;
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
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
    indicatorDelay.start(indicatorDelayMs);

    // Repaints and the window system's other events go on; keyboard and
    // mouse stay queued until the wait ends.
    loop.exec(QEventLoop::ExcludeUserInputEvents);

    if (indicatorShown)
        waitIndicator()(false);
    const std::lock_guard lock(m_state->mutex);
    m_state->loop = nullptr;
    return m_state->done;
}

void runOffThread(const std::function<void()> &work)
{
    Completion done;
    QThread *thread = QThread::create([work, done]() mutable {
        try {
            work();
            done.finish();
        } catch (...) {
            done.finish(std::current_exception());
        }
    });
    thread->start();
    (void)done.wait(-1);
    thread->wait();
    delete thread;
    if (const std::exception_ptr error = done.error())
        std::rethrow_exception(error);
}

} // namespace hvi
