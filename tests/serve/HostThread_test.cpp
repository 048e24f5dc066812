// The host thread's work for idle moments: run on the host thread after the tasks that gave it,
// piece by piece while it answers that it did something, not again until a task ran; a task
// given meanwhile waits for one piece, not for all of them.

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "serve/HostThread.h"

namespace corvena::host::serve {
namespace {

using namespace std::chrono_literals;

// Waits (at most 10 s) until done answers true.
template <class Done>
bool eventually(Done done) {
    for (int i = 0; i < 10000 && !done(); ++i) std::this_thread::sleep_for(1ms);
    return done();
}

TEST(HostThread, IdleWorkRunsPieceByPieceOnTheHostThreadAfterATask) {
    HostThread thread;
    std::atomic<int> left{0}, pieces{0};
    std::mutex mutex;
    std::vector<std::thread::id> ranOn;
    thread.whenIdle([&] {
        if (left.load() == 0) return false;
        --left;
        ++pieces;
        std::lock_guard lock(mutex);
        ranOn.push_back(std::this_thread::get_id());
        return true;
    });
    const auto host = thread.call([] { return std::this_thread::get_id(); });
    thread.call([&] { left = 3; });  // a task gives work
    ASSERT_TRUE(eventually([&] { return left.load() == 0; }));
    EXPECT_EQ(pieces.load(), 3);
    {
        std::lock_guard lock(mutex);
        for (const auto id : ranOn) EXPECT_EQ(id, host);
    }
    // Work given outside a task waits for the next task: the thread asked and heard "nothing".
    left = 2;
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(left.load(), 2);
    thread.call([] {});
    EXPECT_TRUE(eventually([&] { return left.load() == 0; }));
    EXPECT_EQ(pieces.load(), 5);
}

TEST(HostThread, ATaskWaitsForOnePieceOfIdleWorkNotForAll) {
    HostThread thread;
    std::atomic<int> left{0};
    std::atomic<bool> begun{false};
    thread.whenIdle([&] {
        if (left.load() == 0) return false;
        begun = true;
        std::this_thread::sleep_for(10ms);
        --left;
        return true;
    });
    thread.call([&] { left = 200; });  // two seconds of pieces
    ASSERT_TRUE(eventually([&] { return begun.load(); }));
    const int during = thread.call([&] { return left.load(); });
    EXPECT_GT(during, 150) << "the task waited for more than its turn";
    thread.stop();  // a stop ends the idle work too
    EXPECT_GT(left.load(), 0);
}

}  // namespace
}  // namespace corvena::host::serve
