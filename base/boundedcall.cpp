#include "boundedcall.h"

#include "quit.h"

#include <QElapsedTimer>
#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifdef Q_OS_LINUX
#include <pthread.h>
#endif

namespace hvi {

namespace {
// The thread's name as the system lists it.
void nameThisThread(const std::string &name)
{
#ifdef Q_OS_LINUX
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
#else
    Q_UNUSED(name);
#endif
}
} // namespace

struct BoundedCalls::State
{
    std::string threadName;
    int cap = 0;
    std::atomic<int> givenUp{0};
    std::atomic<int> threads{0};
    std::atomic<int> states{0};
    // Every thread's state, for running the end hooks.
    std::mutex registryMutex;
    std::vector<std::weak_ptr<Lane>> registry;

    // The states of the threads for which keep() is true.
    template<typename Keep>
    std::vector<std::shared_ptr<Lane>> lanes(Keep keep);
};

// One thread: shared by its owner's CallThread, the thread itself and (weakly)
// the group, so that a thread left hanging keeps what it uses.
struct BoundedCalls::Lane
{
    Lane(std::shared_ptr<State> group, std::function<void()> end) : group(std::move(group)), end(std::move(end))
    {
        ++this->group->states;
    }
    ~Lane() { --group->states; }

    const std::shared_ptr<State> group;
    const std::function<void()> end;

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> calls;
    bool busy = false;    // a call runs
    bool retired = false; // let go: it ends once the calls have returned
    bool ended = false;
    bool givenUp = false; // counted in the group's givenUp and as a stray
    bool stray = false;   // counted as a stray only (let go, then not waited for)

    [[nodiscard]] bool hasWork() const { return busy || !calls.empty(); }

    // Under mutex: whatever was given up on has returned.
    void settle()
    {
        if (givenUp) {
            givenUp = false;
            --group->givenUp;
        }
        if (stray) {
            stray = false;
            StrayThreads::remove();
        }
    }

    // The thread's loop.
    static void run(const std::shared_ptr<Lane> &lane)
    {
        nameThisThread(lane->group->threadName);
        std::unique_lock lock(lane->mutex);
        for (;;) {
            // A thread in use is given up on only until it is idle again; one
            // let go, until it has ended.
            if (lane->calls.empty() && !lane->retired)
                lane->settle();
            lane->changed.wait(lock, [&lane] { return !lane->calls.empty() || lane->retired; });
            if (lane->calls.empty())
                break;
            std::function<void()> call = std::move(lane->calls.front());
            lane->calls.pop_front();
            lane->busy = true;
            lock.unlock();
            call();
            // What it holds goes here, on its own thread (a database session
            // logs off where it logged on).
            call = nullptr;
            lock.lock();
            lane->busy = false;
        }
        lane->ended = true;
        lane->settle();
        --lane->group->threads;
        lane->changed.notify_all();
    }
};

template<typename Keep>
std::vector<std::shared_ptr<BoundedCalls::Lane>> BoundedCalls::State::lanes(Keep keep)
{
    std::vector<std::shared_ptr<Lane>> found;
    const std::lock_guard lock(registryMutex);
    for (const std::weak_ptr<Lane> &weak : registry) {
        if (std::shared_ptr<Lane> lane = weak.lock()) {
            const std::lock_guard laneLock(lane->mutex);
            if (keep(*lane))
                found.push_back(std::move(lane));
        }
    }
    return found;
}

BoundedCalls::BoundedCalls(const char *threadName, int cap) : m_state(std::make_shared<State>())
{
    m_state->threadName = threadName;
    m_state->cap = cap;
}

BoundedCalls::~BoundedCalls() = default;

int BoundedCalls::givenUp() const
{
    return m_state->givenUp.load();
}

bool BoundedCalls::atCap() const
{
    return givenUp() >= m_state->cap;
}

int BoundedCalls::threads() const
{
    return m_state->threads.load();
}

int BoundedCalls::threadStates() const
{
    return m_state->states.load();
}

void BoundedCalls::endGivenUp()
{
    for (const auto &lane : m_state->lanes([](const Lane &l) { return l.givenUp && l.end; }))
        lane->end();
}

bool BoundedCalls::endAll(int waitMs)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        for (const auto &lane : m_state->lanes([](const Lane &l) { return !l.ended && l.end; }))
            lane->end();
        if (threads() == 0)
            return true;
        if (clock.elapsed() >= waitMs)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

CallThread::CallThread(BoundedCalls &group, std::function<void()> end)
    : m_lane(std::make_shared<BoundedCalls::Lane>(group.m_state, std::move(end)))
{
    BoundedCalls::State &state = *group.m_state;
    {
        const std::lock_guard lock(state.registryMutex);
        std::erase_if(state.registry, [](const std::weak_ptr<BoundedCalls::Lane> &l) { return l.expired(); });
        state.registry.push_back(m_lane);
    }
    ++state.threads;
    // Detached: a thread may hang until the program ends, and nobody may
    // wait for that. The state it uses goes with its last owner.
    std::thread([lane = m_lane] { BoundedCalls::Lane::run(lane); }).detach();
}

CallThread::~CallThread()
{
    (void)retire(0);
}

Completion CallThread::post(std::function<void()> call)
{
    Completion done;
    {
        const std::lock_guard lock(m_lane->mutex);
        m_lane->calls.emplace_back([call = std::move(call), done]() mutable {
            std::exception_ptr error;
            try {
                call();
            } catch (...) {
                error = std::current_exception();
            }
            done.finish(error);
        });
    }
    m_lane->changed.notify_all();
    return done;
}

WaitEnd CallThread::run(std::function<void()> call, int timeoutMs)
{
    Completion done = post(std::move(call));
    const WaitEnd end = done.await(timeoutMs);
    if (end != WaitEnd::Finished)
        giveUp(&done);
    return end;
}

WaitEnd CallThread::runBlocking(std::function<void()> call, int timeoutMs)
{
    Completion done = post(std::move(call));
    if (done.waitBlocking(timeoutMs))
        return WaitEnd::Finished;
    giveUp(&done);
    return WaitEnd::TimedOut;
}

void CallThread::giveUp()
{
    giveUp(nullptr);
}

void CallThread::giveUp(const Completion *call)
{
    endCall();
    BoundedCalls::Lane &lane = *m_lane;
    const std::lock_guard lock(lane.mutex);
    // Nothing to count when the call has returned after all.
    if (lane.ended || lane.givenUp || !lane.hasWork() || (call && call->finished()))
        return;
    lane.givenUp = true;
    ++lane.group->givenUp;
    if (!lane.stray) {
        lane.stray = true;
        StrayThreads::add();
    }
}

void CallThread::endCall()
{
    if (m_lane->end)
        m_lane->end();
}

bool CallThread::retire(int waitMs)
{
    BoundedCalls::Lane &lane = *m_lane;
    std::unique_lock lock(lane.mutex);
    if (!lane.retired) {
        lane.retired = true;
        lane.changed.notify_all();
    }
    if (waitMs > 0)
        lane.changed.wait_for(lock, std::chrono::milliseconds(waitMs), [&lane] { return lane.ended; });
    if (!lane.ended && waitMs > 0 && !lane.stray) {
        lane.stray = true;
        StrayThreads::add();
    }
    return lane.ended;
}

} // namespace hvi
