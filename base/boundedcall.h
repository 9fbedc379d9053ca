#pragma once
// Running a call that may hang for good in a client library (the database's,
// the sound server's) with a bound, and giving it up.
//
// A call runs on a thread of its own (CallThread: calls posted to one thread
// run in order) and its caller waits for it at most its bound, as waiting.h
// waits: on the window's thread in a local event loop, and never past a quit.
// A call not done by then is given up: the caller goes on, and the thread is
// left to return from it by itself. Until it has (and, once its owner has let
// it go, until it has ended), the thread counts
// - against its group's cap (BoundedCalls): a server that hangs costs a few
//   threads, never one per call, and a caller at the cap fails at once rather
//   than wait again;
// - as a stray thread (quit.h): the program's exit skips its static
//   destructors rather than tear down what the call still uses.
// The end hook that each thread's owner gives is the one way to end a call
// under way from outside (the database's shut socket, a sound's stop): run
// when the call is given up, and again when the group's calls are ended.

#include "waiting.h"

#include <atomic>
#include <functional>
#include <memory>

namespace hvi {

// The threads of one kind of call (the database's, the mixer's, the sounds')
// and what was given up on among them. Made once and never destroyed: its
// threads may hang until the program ends.
class BoundedCalls
{
public:
    // threadName: how the system lists the group's threads (ps, a debugger);
    // at most 15 characters. cap: how many threads given up on may hang
    // before atCap().
    BoundedCalls(const char *threadName, int cap);
    ~BoundedCalls();
    BoundedCalls(const BoundedCalls &) = delete;
    BoundedCalls &operator=(const BoundedCalls &) = delete;

    // Threads given up on whose calls have not all returned.
    [[nodiscard]] int givenUp() const;
    // givenUp() has reached the cap: a further call would only hang as well.
    [[nodiscard]] bool atCap() const;
    // Threads alive: in use, let go and still ending, or given up on.
    [[nodiscard]] int threads() const;
    // Their states not yet freed (each goes once its thread has ended and its
    // owner has let it go).
    [[nodiscard]] int threadStates() const;

    // Runs the end hook of every thread given up on (one that was busy
    // elsewhere a moment ago may be blocked on its socket now).
    void endGivenUp();
    // For the end of the program: runs every thread's end hook, again on each
    // pass (a thread may reach its socket only now), and waits, blocking, at
    // most waitMs until none of the group's threads is left. True when none
    // is.
    bool endAll(int waitMs);

    // For the program's very end, once nothing posts calls any more: lets
    // every group's idle threads go and joins every thread that ends,
    // waiting at most waitMs. True when every thread has been joined; false
    // when some still hang in a call (the process must then end without
    // its teardown, see quit.h).
    static bool finishEvery(int waitMs);

private:
    friend class CallThread;
    struct State;
    struct Lane;
    // Shared with the threads, which may outlive a group made for a test.
    std::shared_ptr<State> m_state;
};

// A thread of a group's that runs the calls posted to it, one after the other.
class CallThread
{
public:
    // end: ends the call under way on this thread, if any, from another
    // thread; empty when no call can be ended from outside.
    explicit CallThread(BoundedCalls &group, std::function<void()> end = {});
    // Lets the thread go: it ends once the calls posted to it have returned.
    ~CallThread();
    CallThread(const CallThread &) = delete;
    CallThread &operator=(const CallThread &) = delete;

    // Runs call on the thread after everything posted before it, without
    // waiting; what it raises goes to the Completion.
    Completion post(std::function<void()> call);
    // Posts call and waits for it at most timeoutMs (Completion::await);
    // gives it up unless it finished.
    WaitEnd run(std::function<void()> call, int timeoutMs);
    // The same, waiting blocking, without an event loop and also while the
    // program quits (Completion::waitBlocking): for the last steps of a quit.
    // Finished or TimedOut.
    WaitEnd runBlocking(std::function<void()> call, int timeoutMs);

    // Gives up on what runs on the thread (for a caller that waited by
    // itself): runs the end hook, then counts the thread as given up unless it
    // has nothing left to do.
    void giveUp();
    // Runs the end hook.
    void endCall();
    // Lets the thread go now and waits for it to end, blocking, at most
    // waitMs; a thread still running then is a stray until it ends. True when
    // it has ended, and then it has been joined.
    bool retire(int waitMs = 0);

private:
    void giveUp(const Completion *call);

    std::shared_ptr<BoundedCalls::Lane> m_lane;
    std::shared_ptr<const std::atomic<bool>> m_finished;
};

} // namespace hvi
