#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "Mave/Base/SpinLock.h"

namespace {

// Threads add to a plain counter under the lock; now and then a holder sleeps inside, so the others
// sleep on the lock too and each release must wake one of them.
TEST(SpinLock, ExcludesWhetherWaitersSpinOrSleep) {
    MySpinLock lock = 0;
    constexpr int kThreads = 8, kEach = 20000;
    long total = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                myAcquireLock(lock);
                EXPECT_EQ(__atomic_load_n(&lock, __ATOMIC_RELAXED) & 1, 1);
                const long seen = total;
                if (i % 2000 == t) std::this_thread::sleep_for(std::chrono::microseconds(300));
                total = seen + 1;
                myReleaseLock(lock);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(total, long(kThreads) * kEach);
    EXPECT_EQ(lock, 0);
}

}  // namespace
