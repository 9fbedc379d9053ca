#include "audiothreads.h"

#include "boundedcall.h"
#include "quit.h"
#include "soundbound.h"
#include "soundplayer.h"

#include <atomic>
#include <memory>

namespace hvi {

namespace {

// Never destroyed, as their threads: at exit one may still hang in a step.
BoundedCalls &mixerCalls()
{
    // One step given up on that still hangs: every further step fails at once.
    static BoundedCalls *calls = new BoundedCalls("mixer", 1);
    return *calls;
}

// The mixer's one thread, for every step, in order.
CallThread &mixerThread()
{
    static CallThread *thread = new CallThread(mixerCalls());
    return *thread;
}

BoundedCalls &soundCalls()
{
    static BoundedCalls *calls = new BoundedCalls("sound", maxHungSounds);
    return *calls;
}

} // namespace

WaitEnd MixerThread::run(const std::function<void()> &step, int blockingMs)
{
    if (blockingMs >= 0)
        return mixerThread().runBlocking(step, blockingMs);
    if (quitRequested())
        return WaitEnd::Quitting;
    // The server has not answered the step before: asking again would only
    // wait again.
    if (mixerCalls().atCap())
        return WaitEnd::TimedOut;
    return mixerThread().run(step, mixerStepMs);
}

void MixerThread::post(std::function<void()> step)
{
    (void)mixerThread().post(std::move(step));
}

bool MixerThread::hung()
{
    return mixerCalls().givenUp() > 0;
}

PlayEnd playBounded(const QString &path, bool *played)
{
    SoundPlayer &player = soundPlayer();
    // Whatever still plays stops first, a sound given up on included.
    player.stop();
    if (quitRequested())
        return PlayEnd::Quitting;
    if (soundCalls().atCap())
        return PlayEnd::NotTried;

    const auto result = std::make_shared<std::atomic<bool>>(false);
    // A thread for this sound alone, let go on return: it ends with the
    // sound, however long that hangs. Given up on, the sound is stopped, so
    // that it does not go on once the server answers again.
    CallThread thread(soundCalls(), [&player] { player.stop(); });
    Completion done = thread.post([&player, path, result] { *result = player.play(path); });
    WaitEnd end = done.await(soundBoundMs(path));
    // A device that plays behind (a sink with a long latency) is given that
    // long too, once the player knows it.
    if (end == WaitEnd::TimedOut && player.deviceLatencyMs() > 0)
        end = done.await(player.deviceLatencyMs());
    if (end != WaitEnd::Finished)
        thread.giveUp();
    if (end == WaitEnd::Finished) {
        if (played)
            *played = result->load();
        return PlayEnd::Played;
    }
    return end == WaitEnd::Quitting ? PlayEnd::Quitting : PlayEnd::GivenUp;
}

int hungSounds()
{
    return soundCalls().givenUp();
}

} // namespace hvi
