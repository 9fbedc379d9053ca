#include "boundedcall.h"

#include "quit.h"

#include <QElapsedTimer>
#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <cstdlib>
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

struct BoundedCalls::State : std::enable_shared_from_this<BoundedCalls::State>
{
    std::string threadName;
    int cap = 0;
    std::atomic<int> givenUp{0};
    std::atomic<int> threads{0};
    std::atomic<int> states{0};
    // Every thread's state, for running the end hooks.
    std::mutex registryMutex;
    std::vector<std::weak_ptr<Lane>> registry;
    // Every thread not yet joined, with a flag it sets as its last step: a
    // thread that has ended is joined, so that none is still in its
    // thread-local clean-up (Qt's, the C++ run-time's) when the process
    // ends. Windows kills such a thread at exit wherever it is, and the
    // run-time's teardown then waits for ever for a lock it held.
    struct Joinable
    {
        std::thread thread;
        std::shared_ptr<const std::atomic<bool>> finished;
    };
    std::mutex joinMutex;
    std::vector<Joinable> unjoined;

    static std::mutex everyGroupMutex;
    static std::vector<State *> &everyGroup();

    State();
    ~State();
    // Joins the threads that have finished (never the calling one); when
    // only is given, that thread alone. The threads not yet joined.
    std::size_t joinFinished(const std::atomic<bool> *only = nullptr);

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

// Every group, for the end of the program: those made for the program's
// life, and a test's own while it lives.
std::mutex BoundedCalls::State::everyGroupMutex;

std::vector<BoundedCalls::State *> &BoundedCalls::State::everyGroup()
{
    static auto *groups = new std::vector<State *>;
    return *groups;
}

namespace {
// How long exit() waits for the threads to be joined: an idle one ends at
// once, and one still hanging in a call is not waited for past this.
constexpr int joinAtExitMs = 300;

void joinAtExit()
{
    (void)BoundedCalls::finishEvery(joinAtExitMs);
}
} // namespace

BoundedCalls::State::State()
{
    // Every program that makes calls this way joins their threads as it
    // exits, before the run-time's teardown.
    static const bool joinsAtExit = std::atexit(joinAtExit) == 0;
    Q_UNUSED(joinsAtExit);
    const std::lock_guard lock(everyGroupMutex);
    everyGroup().push_back(this);
}

BoundedCalls::State::~State()
{
    {
        const std::lock_guard lock(everyGroupMutex);
        std::erase(everyGroup(), this);
    }
    // The last owner may be one of the threads itself, or a thread may hang
    // for good: what is left is let go.
    for (Joinable &joinable : unjoined)
        joinable.thread.detach();
}

std::size_t BoundedCalls::State::joinFinished(const std::atomic<bool> *only)
{
    std::vector<std::thread> done;
    std::size_t left = 0;
    {
        const std::lock_guard lock(joinMutex);
        std::erase_if(unjoined, [&done, only](Joinable &joinable) {
            const bool take = (!only || joinable.finished.get() == only) && joinable.finished->load()
                              && joinable.thread.get_id() != std::this_thread::get_id();
            if (take)
                done.push_back(std::move(joinable.thread));
            return take;
        });
        left = unjoined.size();
    }
    // Only its thread-local clean-up is left to each.
    for (std::thread &thread : done)
        thread.join();
    return left;
}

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
        if (m_state->joinFinished() == 0 && threads() == 0)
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
    (void)state.joinFinished();
    // Joined once it has finished, never waited for before: a thread may
    // hang until the program ends. The state it uses goes with its last
    // owner.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    m_finished = finished;
    std::thread thread([lane = m_lane, finished]() mutable {
        BoundedCalls::Lane::run(lane);
        lane.reset();
        finished->store(true);
    });
    const std::lock_guard lock(state.joinMutex);
    state.unjoined.push_back({std::move(thread), std::move(finished)});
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
    if (!lane.ended)
        return false;
    lock.unlock();
    // Ended: it has only to leave the loop and clean up, which it does at
    // once; the caller goes on when it has.
    while (!m_finished->load())
        std::this_thread::yield();
    (void)lane.group->joinFinished(m_finished.get());
    return true;
}

bool BoundedCalls::finishEvery(int waitMs)
{
    QElapsedTimer clock;
    clock.start();
    std::vector<std::shared_ptr<State>> groups;
    {
        const std::lock_guard lock(State::everyGroupMutex);
        for (State *state : State::everyGroup()) {
            // One whose last owner is going leaves the list by itself.
            if (std::shared_ptr<State> group = state->weak_from_this().lock())
                groups.push_back(std::move(group));
        }
    }
    for (const auto &group : groups) {
        // Nothing posts from here on: an idle thread is let go too.
        for (const auto &lane : group->lanes([](const Lane &l) { return !l.ended && !l.hasWork(); })) {
            const std::lock_guard lock(lane->mutex);
            lane->retired = true;
            lane->changed.notify_all();
        }
    }
    for (;;) {
        std::size_t left = 0;
        for (const auto &group : groups)
            left += group->joinFinished();
        if (left == 0)
            return true;
        if (clock.elapsed() >= waitMs)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace hvi
