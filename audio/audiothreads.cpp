#include "audiothreads.h"

#include "quit.h"
#include "soundbound.h"
#include "soundplayer.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#ifdef Q_OS_LINUX
#include <pthread.h>
#endif

namespace hvi {

namespace {

// The thread's name as the system lists it (ps, a debugger).
void nameThisThread(const char *name)
{
#ifdef Q_OS_LINUX
    pthread_setname_np(pthread_self(), name);
#else
    Q_UNUSED(name);
#endif
}

// A step handed to another thread, and whether its caller gave up on it.
struct Job
{
    std::mutex mutex;
    bool finished = false;
    bool givenUp = false;
};

// The mixer's thread: steps run one after the other. It lives as long as the
// program (a step may hang until the very end).
class MixerQueue
{
public:
    static MixerQueue &instance()
    {
        // Never destroyed: at exit its thread may still hang in a step.
        static MixerQueue *queue = new MixerQueue;
        return *queue;
    }

    void post(std::function<void()> step)
    {
        const std::lock_guard lock(m_mutex);
        m_steps.push_back(std::move(step));
        m_wake.notify_one();
    }

    std::atomic<int> hung{0};

private:
    MixerQueue()
    {
        std::thread([this] { run(); }).detach();
    }

    void run()
    {
        nameThisThread("mixer");
        for (;;) {
            std::function<void()> step;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return !m_steps.empty(); });
                step = std::move(m_steps.front());
                m_steps.pop_front();
            }
            try {
                step();
            } catch (...) {
                // A mixer call reports its failures as results.
            }
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_steps;
};

std::atomic<int> hungSoundThreads{0};

} // namespace

WaitEnd MixerThread::run(const std::function<void()> &step, int blockingMs)
{
    MixerQueue &queue = MixerQueue::instance();
    const bool blocking = blockingMs >= 0;
    if (!blocking) {
        if (quitRequested())
            return WaitEnd::Quitting;
        // The server has not answered the step before: asking again would
        // only wait again.
        if (queue.hung.load() > 0)
            return WaitEnd::TimedOut;
    }
    Completion done;
    const auto job = std::make_shared<Job>();
    queue.post([step, done, job, &queue]() mutable {
        try {
            step();
        } catch (...) {
        }
        {
            const std::lock_guard lock(job->mutex);
            job->finished = true;
            if (job->givenUp)
                --queue.hung;
        }
        done.finish();
    });
    const WaitEnd end = blocking ? (done.waitBlocking(blockingMs) ? WaitEnd::Finished : WaitEnd::TimedOut)
                                 : done.await(mixerStepMs);
    if (end != WaitEnd::Finished) {
        const std::lock_guard lock(job->mutex);
        if (!job->finished) {
            job->givenUp = true;
            ++queue.hung;
        }
    }
    return end;
}

void MixerThread::post(std::function<void()> step)
{
    MixerQueue::instance().post(std::move(step));
}

bool MixerThread::hung()
{
    return MixerQueue::instance().hung.load() > 0;
}

PlayEnd playBounded(const QString &path, bool *played)
{
    SoundPlayer &player = soundPlayer();
    // Whatever still plays stops first, a sound given up on included.
    player.stop();
    if (quitRequested())
        return PlayEnd::Quitting;
    if (hungSoundThreads.load() >= maxHungSounds)
        return PlayEnd::NotTried;

    Completion done;
    const auto job = std::make_shared<Job>();
    const auto result = std::make_shared<std::atomic<bool>>(false);
    std::thread([&player, path, done, job, result]() mutable {
        nameThisThread("sound");
        bool ok = false;
        try {
            ok = player.play(path);
        } catch (...) {
        }
        *result = ok;
        {
            const std::lock_guard lock(job->mutex);
            job->finished = true;
            if (job->givenUp) {
                --hungSoundThreads;
                StrayThreads::remove();
            }
        }
        done.finish();
    }).detach();

    const WaitEnd end = done.await(soundBoundMs(path));
    if (end == WaitEnd::Finished) {
        if (played)
            *played = result->load();
        return PlayEnd::Played;
    }
    // Stopped, so that it does not go on once the server answers again.
    player.stop();
    {
        const std::lock_guard lock(job->mutex);
        if (!job->finished) {
            job->givenUp = true;
            ++hungSoundThreads;
            StrayThreads::add();
        }
    }
    return end == WaitEnd::Quitting ? PlayEnd::Quitting : PlayEnd::GivenUp;
}

int hungSounds()
{
    return hungSoundThreads.load();
}

} // namespace hvi
