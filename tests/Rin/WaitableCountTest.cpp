#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "Rin/WaitableCount.h"

namespace {

using std::chrono::milliseconds;

// A relay: thread i waits for count i and sets i + 1, some after a pause long enough for the next to
// fall asleep; the last value is reached only if every wake-up arrived.
TEST(WaitableCount, SleepersWakeForTheirValue) {
    constexpr int kThreads = 8, kRounds = 40;
    WaitableCount count;
    std::vector<std::thread> relay;
    for (int i = 0; i < kThreads; ++i)
        relay.emplace_back([&, i] {
            for (int round = 0; round < kRounds; ++round) {
                const uint32_t mine = static_cast<uint32_t>(round * kThreads + i);
                ASSERT_TRUE(count.WaitFor(mine, [] { return false; }));
                if (round % 8 == 3) std::this_thread::sleep_for(milliseconds(1));
                count.Set(mine + 1);
            }
        });
    for (auto& t : relay) t.join();
    EXPECT_TRUE(count.WaitFor(kThreads * kRounds, [] { return false; }));
}

// A count that never comes: waiters stop once their condition holds and Interrupt is called, whether
// they still spin, are on their way to sleep or sleep.
TEST(WaitableCount, InterruptStopsWaitersAtAnyStage) {
    for (int round = 0; round < 200; ++round) {
        WaitableCount count;
        std::atomic<bool> stop{false};
        std::atomic<int> stopped{0};
        std::vector<std::thread> waiters;
        for (int i = 0; i < 3; ++i)
            waiters.emplace_back([&] {
                if (!count.WaitFor(5, [&] { return stop.load(std::memory_order_relaxed); })) ++stopped;
            });
        std::this_thread::sleep_for(std::chrono::microseconds(round % 4 == 0 ? 2000 : round % 40));
        stop = true;
        count.Interrupt();
        for (auto& w : waiters) w.join();
        ASSERT_EQ(stopped, 3) << "round " << round;
    }
    WaitableCount reached;
    reached.Set(2);
    EXPECT_TRUE(reached.WaitFor(2, [] { return true; }));  // a value reached wins over a stop
}

}  // namespace
