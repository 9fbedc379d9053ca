// exitrace detach|join [threads]: a Windows program without Qt whose
// threads end right as it exits. Each thread holds a thread_local object
// whose destructor takes HOLD_MS milliseconds (environment, default 50), and
// says it is done before that clean-up runs. With "detach" the main thread
// waits for that word and calls exit(); with "join" it joins the threads
// first. See run.sh.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {
int holdMs()
{
    const char *value = std::getenv("HOLD_MS");
    return value ? std::atoi(value) : 50;
}

struct Held
{
    std::string text{"held by the thread"};
    ~Held() { std::this_thread::sleep_for(std::chrono::milliseconds(holdMs())); }
};
thread_local Held held;
} // namespace

int main(int argc, char **argv)
{
    const bool join = argc > 1 && std::strcmp(argv[1], "join") == 0;
    const int count = argc > 2 ? std::atoi(argv[2]) : 4;
    std::vector<std::atomic<bool>> done(count);
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
        threads.emplace_back([&done, i] {
            held.text += "!";
            done[i] = true; // before the thread-local clean-up
        });
    }
    for (std::thread &thread : threads) {
        if (join)
            thread.join();
        else
            thread.detach();
    }
    for (const std::atomic<bool> &flag : done) {
        while (!flag)
            std::this_thread::yield();
    }
    std::printf("exit\n");
    std::fflush(stdout);
    std::exit(0);
}
