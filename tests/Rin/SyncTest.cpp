/*
 * Checks the Win32-style locks, semaphores, events, threads, clock and window messages with real
 * threads. Progress is awaited by polling with a time limit, while the absence of progress is
 * checked after a short sleep. State shared between threads is atomic or changed through the
 * interlocked calls, and threads are joined, or seen to have finished with it, before it goes out
 * of scope.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "Rin/Clock.h"
#include "Rin/CriticalSection.h"
#include "Rin/File.h"
#include "Rin/Message.h"
#include "Rin/Semaphore.h"
#include "Rin/Thread.h"
#include "tests/Rin/ScratchFolder.h"

namespace {

using std::chrono::milliseconds;

// Polls until the condition holds or two seconds pass.
template <class Condition>
bool Eventually(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // The condition is tested before the deadline, so it is checked at least once, even if the
    // thread was held up.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(milliseconds(1));
    }
    return true;
}

TEST(CriticalSection, OwnerMustLeaveAsOftenAsItEntered) {
    CRITICAL_SECTION section = {};
    InitializeCriticalSection(&section);
    EnterCriticalSection(&section);
    EnterCriticalSection(&section);
    std::atomic<bool> entered{false};
    std::thread other([&] {
        EnterCriticalSection(&section);
        entered = true;
        LeaveCriticalSection(&section);
    });
    // One of two entries is given back, so this thread still owns the section and the other must
    // stay blocked.
    LeaveCriticalSection(&section);
    // Gives the other thread time to get in wrongly; without the pause the check could pass before
    // that thread has even started.
    std::this_thread::sleep_for(milliseconds(30));
    EXPECT_FALSE(entered);
    LeaveCriticalSection(&section);
    EXPECT_TRUE(Eventually([&] { return entered.load(); }));
    other.join();
    DeleteCriticalSection(&section);
    EXPECT_EQ(section.mutex, nullptr);
    // Deleting twice, and passing null to either call, must do no harm.
    DeleteCriticalSection(&section);
    DeleteCriticalSection(nullptr);
    InitializeCriticalSection(nullptr);
}

TEST(Semaphore, ReleaseLetsThatManyWaitersPass) {
    HANDLE semaphore = CreateSemaphore(nullptr, 0, 10, nullptr);
    ASSERT_NE(semaphore, nullptr);
    std::atomic<int> passed{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 5; ++i)
        waiters.emplace_back([&] {
            EXPECT_EQ(WaitForSingleObject(semaphore, INFINITE), WAIT_OBJECT_0);
            ++passed;
        });
    // Releasing zero succeeds and lets nobody through; the exact count of 3 below depends on that.
    EXPECT_EQ(ReleaseSemaphore(semaphore, 0, nullptr), 1);
    EXPECT_EQ(ReleaseSemaphore(semaphore, 3, nullptr), 1);
    EXPECT_TRUE(Eventually([&] { return passed == 3; }));
    // Time for a fourth waiter to slip through, if one could.
    std::this_thread::sleep_for(milliseconds(30));
    EXPECT_EQ(passed, 3);
    // The last two waiters wait without a limit, so join would hang without these signals.
    ReleaseSemaphore(semaphore, 2, nullptr);
    for (auto& waiter : waiters) waiter.join();
    EXPECT_EQ(passed, 5);
    EXPECT_EQ(CloseHandle(semaphore), 1);
}

TEST(Semaphore, CountsBeyondTheMaximum) {
    HANDLE semaphore = CreateSemaphore(nullptr, 1, 10, nullptr);
    EXPECT_EQ(WaitForSingleObject(semaphore, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(semaphore, 10), WAIT_TIMEOUT);
    // The maximum of 10 is not enforced: all 12 signals are kept, and exactly 12 waits succeed
    // before the next one times out.
    ReleaseSemaphore(semaphore, 12, nullptr);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);
    EXPECT_EQ(CloseHandle(semaphore), 1);
}

TEST(Semaphore, EventsAndOtherHandles) {
    // Created signalled and without manual reset, so the first wait uses the signal up and the
    // second times out.
    HANDLE signalled = CreateEvent(nullptr, 0, 1, nullptr);
    EXPECT_EQ(WaitForSingleObject(signalled, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(signalled, 5), WAIT_TIMEOUT);
    EXPECT_EQ(ReleaseSemaphore(signalled, 1, nullptr), 0);
    EXPECT_EQ(CloseHandle(signalled), 1);
    HANDLE quiet = CreateEvent(nullptr, 0, 0, nullptr);
    EXPECT_EQ(WaitForSingleObject(quiet, 5), WAIT_TIMEOUT);
    EXPECT_EQ(CloseHandle(quiet), 1);

    // A null handle returns at once even with an infinite wait, whereas an open file is reported
    // as a failed wait.
    EXPECT_EQ(WaitForSingleObject(nullptr, INFINITE), WAIT_OBJECT_0);
    const std::string path = ScratchFolder() + "/f";
    HANDLE file = CreateFile(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(WaitForSingleObject(file, INFINITE), WAIT_FAILED);
    EXPECT_EQ(ReleaseSemaphore(file, 1, nullptr), 0);
    EXPECT_EQ(CloseHandle(file), 1);
}

// Small batches of signals, some after pauses long enough for waiters to fall asleep or time out, to
// waiters that wait for ever and waiters that retry after a 1 ms timeout: every signal is taken once.
TEST(Semaphore, EverySignalTakenOnceWhetherWaitersPollSleepOrTimeOut) {
    HANDLE semaphore = CreateSemaphore(nullptr, 0, 10, nullptr);
    constexpr int kWaiters = 4, kEach = 300, kTotal = kWaiters * kEach;
    std::atomic<int> taken{0};
    std::vector<std::thread> waiters;
    for (int w = 0; w < kWaiters; ++w)
        waiters.emplace_back([&, w] {
            for (int got = 0; got < kEach;) {
                // Waiters 1 and 3 use the 1 ms timeout; 0 and 2 wait without a limit.
                const DWORD result = WaitForSingleObject(semaphore, w % 2 ? 1 : INFINITE);
                if (result == WAIT_OBJECT_0) {
                    ++got;
                    ++taken;
                } else {
                    EXPECT_EQ(result, WAIT_TIMEOUT);
                }
            }
        });
    for (int sent = 0, batches = 0; sent < kTotal; ++batches) {
        // Batches run 1, 2, 3, 1, 2, 3 and so on, cut to what is left, so that exactly kTotal
        // signals are sent.
        const int batch = std::min(batches % 3 + 1, kTotal - sent);
        ReleaseSemaphore(semaphore, batch, nullptr);
        sent += batch;
        // Tested first because each of these batch numbers also meets the second condition: 127 %
        // 16 is 15 as well.
        if (batches % 128 == 127)
            std::this_thread::sleep_for(milliseconds(3));
        else if (batches % 16 == 15)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const bool allTaken = Eventually([&] { return taken == kTotal; });
    EXPECT_TRUE(allTaken) << taken << " of " << kTotal << " signals taken";
    if (!allTaken) ReleaseSemaphore(semaphore, kTotal, nullptr);  // frees waiters a lost wake-up stranded
    for (auto& waiter : waiters) waiter.join();
    // When all were taken, nothing may be left over; otherwise the extra release above leaves
    // signals behind.
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), allTaken ? WAIT_TIMEOUT : WAIT_OBJECT_0);
    EXPECT_EQ(CloseHandle(semaphore), 1);
}

TEST(Threads, StartCountAndIdentify) {
    struct Start {
        std::atomic<int> ran{0};
        ourThreadID id;
    } start;
    const ourThreadID self = GetCurrentThreadId();
    EXPECT_FALSE(self != GetCurrentThreadId());
    auto body = [](void* argument) {
        Start* s = static_cast<Start*>(argument);
        s->id = GetCurrentThreadId();
        // Set last: the id is written before the atomic flag, so a thread that sees ran as 1 can
        // read the id without a race. It is also the body's last use of start, which lives on the
        // test's stack.
        s->ran = 1;
    };
    EXPECT_EQ(_beginthread(body, 0, &start), 0u);
    EXPECT_TRUE(Eventually([&] { return start.ran.load() == 1; }));
    EXPECT_TRUE(start.id != self);
    // Reset before the second start, or the wait below would pass on the first thread's flag.
    start.ran = 0;
    EXPECT_EQ(_beginthread(body, 1, &start), 0u);  // raised to the minimum stack
    EXPECT_TRUE(Eventually([&] { return start.ran.load() == 1; }));

    int32_t counter = 5;
    EXPECT_EQ(_InterlockedIncrement(&counter), 6);
    EXPECT_EQ(_InterlockedDecrement(&counter), 5);
    std::vector<std::thread> adders;
    for (int t = 0; t < 4; ++t)
        adders.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) _InterlockedIncrement(&counter);
        });
    for (auto& adder : adders) adder.join();
    // Back at 5 after the pair above, plus 4 threads times 1000 gives 4005 if no increment is
    // lost.
    EXPECT_EQ(counter, 4005);
}

TEST(Threads, FailureToStartIsReported) {
    // A default stack no process can map makes every start fail.
    pthread_attr_t saved, huge;
    ASSERT_EQ(pthread_getattr_default_np(&saved), 0);
    pthread_attr_init(&huge);
    // 64 TiB.
    pthread_attr_setstacksize(&huge, size_t(1) << 46);
    ASSERT_EQ(pthread_setattr_default_np(&huge), 0);
    const uintptr_t result = _beginthread([](void*) {}, 0, nullptr);
    // The default applies to the whole process, so it is restored before the result is checked and
    // before anything else starts a thread.
    pthread_setattr_default_np(&saved);
    pthread_attr_destroy(&huge);
    pthread_attr_destroy(&saved);
    EXPECT_EQ(result, static_cast<uintptr_t>(-1));
}

TEST(Clock, CounterFrequencyAndSleep) {
    LARGE_INTEGER frequency, a, b;
    EXPECT_EQ(QueryPerformanceCounter(nullptr), 0);
    EXPECT_EQ(QueryPerformanceFrequency(nullptr), 0);
    ASSERT_EQ(QueryPerformanceFrequency(&frequency), 1);
    // One count is therefore one nanosecond.
    EXPECT_EQ(frequency.QuadPart, 1000000000);
    ASSERT_EQ(QueryPerformanceCounter(&a), 1);
    for (int i = 0; i < 1000; ++i) {
        QueryPerformanceCounter(&b);
        // Equal readings are fine, but the counter must not go backwards.
        ASSERT_GE(b.QuadPart, a.QuadPart);
        a = b;
    }
    QueryPerformanceCounter(&a);
    Sleep(20);
    QueryPerformanceCounter(&b);
    // A 20 ms sleep may measure up to 1 ms short.
    EXPECT_GE(double(b.QuadPart - a.QuadPart) / double(frequency.QuadPart), 0.019);
}

// The window handles are made up and belong to no window. Messages to them, or to null, must
// return 0 at once, from this thread or another, and asking for a class name must return 0 and
// empty the buffer.
TEST(Messages, NoWindowAnswers) {
    std::atomic<int64_t> answers{0};
    std::thread other([&] { answers += SendMessage(reinterpret_cast<HWND>(0x1234), 12, 0, 5); });
    answers += SendMessage(nullptr, 1026, 50, 0);
    answers += SendMessage(reinterpret_cast<HWND>(0x10), 3856, 0, 0);
    other.join();
    EXPECT_EQ(answers, 0);
    char name[8] = "junk";
    EXPECT_EQ(GetClassName(reinterpret_cast<HWND>(0x10), name, sizeof(name)), 0);
    EXPECT_EQ(name[0], 0);
}

}  // namespace
