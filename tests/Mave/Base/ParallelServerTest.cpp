/*
 * Runs a thread pool over ranges of items and checks how a range is cut into chunks, which thread
 * runs each chunk, and when the work stays with the caller. The tests hand Run a task that leaves
 * records, counts or results behind, and read them once Run has returned. Pools are shared between
 * tests through Pool, by size; the tests that depend on the machine's load or on failing thread
 * starts build their own.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Mave/Base/ParallelServer.h"
#include "Mave/Base/RunnableThreads.h"

namespace {

// Pools are never destroyed: one per size for the whole program.
ParallelServer& Pool(int threads) {
    static std::map<int, ParallelServer*> pools;
    // A reference to the map's own slot, which starts as null for a new size, so the pool made
    // below is kept for later callers.
    ParallelServer*& pool = pools[threads];
    if (!pool) pool = new ParallelServer(threads);
    return *pool;
}

void NeedProcessors(int n) {
    if (max_threads < n) GTEST_SKIP() << "needs " << n << " processors";
}

// Records every call: its range, thread index and calling thread.
class RecordingTask : public ParallelTask {
public:
    struct Call {
        int first, count, thread;
        std::thread::id runner;
    };
    explicit RecordingTask(int sleepMicroseconds = 0) : sleep_(sleepMicroseconds) {}
    void Run(int first, int count, int thread) override {
        if (sleep_) std::this_thread::sleep_for(std::chrono::microseconds(sleep_));
        // Several threads call Run at the same time, so the append is locked. The sleep above
        // stays outside the lock, or the calls would wait for one another and never overlap.
        std::lock_guard<std::mutex> lock(mutex_);
        calls.push_back({first, count, thread, std::this_thread::get_id()});
    }
    // Gives half-open ranges: first 3 and count 3 become {3, 6}. Calls are recorded in the order
    // they get the lock, so they are sorted by start before a comparison. It takes no lock itself
    // and is meant for use after the pool's Run has returned.
    std::vector<std::pair<int, int>> Ranges() {
        std::vector<std::pair<int, int>> ranges;
        for (const Call& c : calls) ranges.push_back({c.first, c.first + c.count});
        std::sort(ranges.begin(), ranges.end());
        return ranges;
    }
    std::vector<Call> calls;

private:
    int sleep_;
    std::mutex mutex_;
};

TEST(ParallelServer, SmallCountsRunInline) {
    NeedProcessors(4);
    ParallelServer& pool = Pool(4);
    RecordingTask task;
    // Ten items are fewer than one chunk of 20, so there is nothing to share and the whole range
    // comes as a single call.
    pool.Run(&task, 5, 10, 20);
    ASSERT_EQ(task.calls.size(), 1u);
    EXPECT_EQ(task.calls[0].first, 5);
    EXPECT_EQ(task.calls[0].count, 10);
    EXPECT_EQ(task.calls[0].thread, 0);
    EXPECT_EQ(task.calls[0].runner, std::this_thread::get_id());

    RecordingTask none;
    // An empty range makes no call at all, rather than one with a count of zero.
    pool.Run(&none, 0, 0, 0);
    EXPECT_TRUE(none.calls.empty());

    // A negative count reaches the assertion hook, then runs inline.
    RecordingTask negative;
    pool.Run(&negative, 3, -3, 0);
    ASSERT_EQ(negative.calls.size(), 1u);
    EXPECT_EQ(negative.calls[0].count, -3);
    EXPECT_EQ(negative.calls[0].runner, std::this_thread::get_id());
    EXPECT_EQ(pool.busy, 0);
}

TEST(ParallelServer, ChosenChunksCoverTheRangeInOrder) {
    NeedProcessors(4);
    ParallelServer& pool = Pool(4);
    RecordingTask task;
    pool.Run(&task, 0, 10, 0);
    // The chunk is 10 / 4 rounded up, which is 3, and the last chunk holds the one item left over.
    const std::vector<std::pair<int, int>> expected = {{0, 3}, {3, 6}, {6, 9}, {9, 10}};
    EXPECT_EQ(task.Ranges(), expected);
    // The caller is thread 0 and wakes a worker for each other chunk.
    for (const auto& call : task.calls) {
        // Compares two truths, so index 0 on a worker fails just as another index on the caller
        // does.
        EXPECT_EQ(call.thread == 0, call.runner == std::this_thread::get_id());
        EXPECT_GE(call.thread, 0);
        EXPECT_LT(call.thread, 4);
    }
    // A negative chunk is the pool's choice too.
    RecordingTask negative;
    pool.Run(&negative, 100, 10, -5);
    // The start only shifts the chunks: the same cut as above, moved by 100.
    const std::vector<std::pair<int, int>> shifted = {{100, 103}, {103, 106}, {106, 109}, {109, 110}};
    EXPECT_EQ(negative.Ranges(), shifted);
}

TEST(ParallelServer, EveryItemOnceBeforeRunReturns) {
    NeedProcessors(8);
    ParallelServer& pool = Pool(8);
    struct Items : ParallelTask {
        std::atomic<int> seen[100] = {};
        void Run(int first, int count, int) override {
            // The sleep comes before the counting, so a Run that returned ahead of its last chunks
            // would leave items at 0 in the check below.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            for (int i = first; i < first + count; ++i) ++seen[i];
        }
    } task;
    // Repeating the run on one pool also shows that a finished run leaves it ready for the next.
    // The counters are cleared in between, while no call is active.
    for (int round = 0; round < 3; ++round) {
        for (auto& s : task.seen) s = 0;
        pool.Run(&task, 0, 100, 1);
        for (int i = 0; i < 100; ++i) ASSERT_EQ(task.seen[i], 1) << "item " << i;
    }
}

TEST(ParallelServer, ThreadIndexesAreZeroToCountMinusOne) {
    NeedProcessors(6);
    ParallelServer& pool = Pool(6);
    RecordingTask task(200);
    // 300 chunks of 200 microseconds are 60 milliseconds of sleep in all, which gives each of the
    // six threads time to take at least one.
    pool.Run(&task, 0, 300, 1);
    std::set<int> indexes;
    for (const auto& call : task.calls) indexes.insert(call.thread);
    EXPECT_EQ(indexes, (std::set<int>{0, 1, 2, 3, 4, 5}));
}

TEST(ParallelServer, TheCallerTakesChunksWhileWorkersRun) {
    NeedProcessors(4);
    RecordingTask task(200);
    Pool(4).Run(&task, 0, 60, 1);
    std::set<std::thread::id> runners;
    int onCaller = 0;
    for (const auto& call : task.calls) {
        runners.insert(call.runner);
        if (call.runner == std::this_thread::get_id()) {
            ++onCaller;
            EXPECT_EQ(call.thread, 0);
        }
    }
    EXPECT_GT(onCaller, 0);
    EXPECT_GT(runners.size(), 1u);

    // A pool of one thread is its caller alone.
    RecordingTask alone;
    Pool(1).Run(&alone, 0, 60, 1);
    // The chunk size of 1 is not kept here: with nobody to share with, all 60 items come as one
    // call.
    ASSERT_EQ(alone.calls.size(), 1u);
    EXPECT_EQ(alone.calls[0].runner, std::this_thread::get_id());
    EXPECT_EQ(alone.calls[0].count, 60);
}

// A pool of four that watches the load, unlike the tests' others, run beside one busy thread per
// processor.
class BusyMachine : public ::testing::Test {
protected:
    void SetUp() override {
        NeedProcessors(4);
        if (RunnableThreads() < 0) GTEST_SKIP() << "the machine's load cannot be read";
        for (int i = 0; i < max_threads; ++i)
            load_.emplace_back([this] {
                started_.fetch_add(1);
                // Spins without yielding, so the thread stays runnable and counts as load for the
                // whole test. A relaxed read is enough because the flag guards no other data.
                while (!stop_.load(std::memory_order_relaxed)) {
                }
            });
        while (started_.load() < max_threads || RunnableThreads() < max_threads) std::this_thread::yield();
    }
    // The flag must be set before the joins, or the spinning threads would never end. gtest also
    // calls this after a skip in SetUp; with no threads started the loop does nothing.
    void TearDown() override {
        stop_ = true;
        for (std::thread& t : load_) t.join();
    }
    static ParallelServer& Watching() {
        const char* wakeAll = getenv("QV_POOL_WAKE_ALL");
        // Copied before unsetenv, which may make the pointer from getenv invalid.
        const std::string saved = wakeAll ? wakeAll : "";
        // The variable is out of the environment while the pool is built, so the pool starts
        // without it whatever the caller's setting. It is put back afterwards only if it was set
        // before.
        unsetenv("QV_POOL_WAKE_ALL");
        static ParallelServer* watching = new ParallelServer(4);  // pools live for the whole program
        if (wakeAll) setenv("QV_POOL_WAKE_ALL", saved.c_str(), 1);
        return *watching;
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<int> started_{0};
    std::vector<std::thread> load_;
};

// Busy for about a millisecond of the calling thread's processor time per item.
class BurningTask : public RecordingTask {
public:
    void Run(int first, int count, int thread) override {
        timespec start{}, now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
        // The thread's own clock leaves out time spent off the processor, which is common beside
        // the busy threads. The nanosecond difference may be negative and is made good by the
        // seconds: from 1 s 999,000,000 ns to 2 s 1,000,000 ns gives 1,000,000,000 - 998,000,000 =
        // 2,000,000.
        do clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        while ((now.tv_sec - start.tv_sec) * 1000000000L + now.tv_nsec - start.tv_nsec < 1000000L * count);
        RecordingTask::Run(first, count, thread);
    }
};

TEST_F(BusyMachine, ShortRunsAreLeftToTheCaller) {
    // Sleeping items: long in time, short in work.
    RecordingTask task(400);
    Watching().Run(&task, 0, 10, 1);
    // Ten calls and not one: the chunk size of 1 is kept even though the caller runs them all.
    ASSERT_EQ(task.calls.size(), 10u);
    for (const auto& call : task.calls) {
        EXPECT_EQ(call.runner, std::this_thread::get_id());
        EXPECT_EQ(call.thread, 0);
    }
}

TEST_F(BusyMachine, LongRunsWakeTheirWorkersAndKeepTheirLastItems) {
    BurningTask task;
    // 200 items of a millisecond each are about 200 milliseconds of processor time, work enough
    // for the pool to bring in workers despite the load.
    Watching().Run(&task, 0, 200, 1);
    ASSERT_EQ(task.calls.size(), 200u);
    const bool helped = std::any_of(task.calls.begin(), task.calls.end(),
                                    [](const RecordingTask::Call& call) { return call.thread != 0; });
    EXPECT_TRUE(helped);
    // About three milliseconds of items at the end are the caller's.
    for (const auto& call : task.calls) {
        // Checks only items 198 and 199, about two milliseconds, which leaves a margin of one item
        // inside the three named above.
        if (call.first >= 198) {
            EXPECT_EQ(call.thread, 0) << "item " << call.first;
        }
    }
}

TEST_F(BusyMachine, RunsWhoseItemsWaitForEarlierOnesStayWithTheCaller) {
    struct ChainedTask : BurningTask {
        // The items burn time as in the test before, so the run is not a short one; this answer is
        // what keeps it with the caller.
        bool WaitsOnEarlierItems() const override { return true; }
    } task;
    Watching().Run(&task, 0, 100, 1);
    ASSERT_EQ(task.calls.size(), 100u);
    for (const auto& call : task.calls) EXPECT_EQ(call.thread, 0) << "item " << call.first;
}

TEST(ParallelServer, ConcurrentCallersRunOneAfterTheOther) {
    NeedProcessors(4);
    ParallelServer& pool = Pool(4);
    std::atomic<int> active[2] = {};
    std::atomic<int> overlaps{0};
    struct Guarded : ParallelTask {
        std::atomic<int>* mine;
        std::atomic<int>* other;
        std::atomic<int>* overlaps;
        void Run(int, int, int) override {
            // Each task raises its own count before it looks at the other's. These atomic
            // operations are sequentially consistent, so of two tasks that overlap here at least
            // one sees the other.
            ++*mine;
            if (*other != 0) ++*overlaps;
            // Keeps the count raised for a while, so that an overlap has time to be seen.
            std::this_thread::sleep_for(std::chrono::microseconds(300));
            --*mine;
        }
    };
    Guarded a, b;
    a.mine = &active[0], a.other = &active[1], a.overlaps = &overlaps;
    b.mine = &active[1], b.other = &active[0], b.overlaps = &overlaps;
    std::thread first([&] {
        for (int i = 0; i < 5; ++i) pool.Run(&a, 0, 40, 1);
    });
    std::thread second([&] {
        for (int i = 0; i < 5; ++i) pool.Run(&b, 0, 40, 1);
    });
    first.join();
    second.join();
    EXPECT_EQ(overlaps, 0);
}

TEST(ParallelServer, NestedWorkRunsInline) {
    NeedProcessors(4);
    ParallelServer& pool = Pool(4);
    ParallelServer* saved = task_server;
    // RunParallelTask finds its pool through this global, so the test sets it and keeps the old
    // value to put back.
    task_server = &pool;
    struct Outer : ParallelTask {
        ParallelServer* pool;
        std::atomic<int> inlineRuns{0}, wrongRuns{0};
        void Run(int first, int count, int) override {
            RecordingTask viaConvention, direct;
            RunParallelTask(&viaConvention, first, count, 1);
            pool->Run(&direct, first, count, 1);  // would wait for itself if pooled
            for (RecordingTask* inner : {&viaConvention, &direct}) {
                // Inline means one call for the whole range, on this thread, with index 0. The
                // inner ranges hold 2 items at a chunk size of 1, so a pooled run would show two
                // calls instead.
                if (inner->calls.size() == 1 && inner->calls[0].thread == 0 &&
                    inner->calls[0].runner == std::this_thread::get_id() && inner->calls[0].count == count)
                    ++inlineRuns;
                else
                    ++wrongRuns;
            }
        }
    } outer;
    outer.pool = &pool;
    pool.Run(&outer, 0, 8, 2);
    // 8 items in chunks of 2 make four outer calls, and each tries two inner tasks: 4 * 2 = 8.
    EXPECT_EQ(outer.inlineRuns, 8);
    EXPECT_EQ(outer.wrongRuns, 0);

    // Outside any task the convention uses the pool.
    RecordingTask pooled;
    RunParallelTask(&pooled, 0, 4, 1);
    EXPECT_EQ(pooled.calls.size(), 4u);
    task_server = nullptr;
    RecordingTask alone;
    // Without a pool the same call becomes one run of the whole range on this thread.
    RunParallelTask(&alone, 0, 4, 1);
    ASSERT_EQ(alone.calls.size(), 1u);
    EXPECT_EQ(alone.calls[0].runner, std::this_thread::get_id());
    task_server = saved;
}

// Per-thread scratch, per-item results: the same bits on any number of threads.
class SeriesTask : public ParallelTask {
public:
    // One scratch vector for each thread index, so the number given must be at least the size of
    // the pool that runs the task.
    explicit SeriesTask(int threads) : scratch_(threads) {}
    void Run(int first, int count, int thread) override {
        // Needs no lock as long as no two running calls share a thread index; the results are
        // apart too, since each item writes only its own slot.
        std::vector<double>& terms = scratch_[thread];
        for (int i = first; i < first + count; ++i) {
            terms.clear();
            for (int k = 1; k <= 50; ++k) terms.push_back(std::sin(0.001 * i * k) / k);
            // Each item's terms are added in the same order, k from 1 to 50, so the rounding is
            // the same whichever thread does it.
            double sum = 0;
            for (double t : terms) sum += t;
            results[i] = sum;
        }
    }
    double results[2000] = {};

private:
    std::vector<std::vector<double>> scratch_;
};

TEST(ParallelServer, ResultsDoNotDependOnTheThreadCount) {
    NeedProcessors(8);
    SeriesTask one(1), many(8);
    Pool(1).Run(&one, 0, 2000, 0);
    // Chunks of 7 do not divide 2000 evenly: 285 * 7 is 1995, so the last one holds 5 items.
    Pool(8).Run(&many, 0, 2000, 7);
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(one.results[i], many.results[i]) << "item " << i;
}

TEST(ParallelServer, WorkersThatCannotStartAreReported) {
    // A default stack no process can map makes every start fail.
    pthread_attr_t saved, huge;
    ASSERT_EQ(pthread_getattr_default_np(&saved), 0);
    pthread_attr_init(&huge);
    pthread_attr_setstacksize(&huge, size_t(1) << 46);
    ASSERT_EQ(pthread_setattr_default_np(&huge), 0);
    static ParallelServer* pool = nullptr;  // pools live for the whole program
    pool = new ParallelServer(4);
    // The normal default must be back before Pool(2) at the end of the test starts a thread of its
    // own.
    pthread_setattr_default_np(&saved);
    pthread_attr_destroy(&huge);
    pthread_attr_destroy(&saved);
    EXPECT_FALSE(pool->AllStarted());
    EXPECT_EQ(ParallelServer::numThreads(), 1);  // the caller alone
    RecordingTask task;
    pool->Run(&task, 0, 50, 0);  // runs inline instead of waiting for absent workers
    ASSERT_EQ(task.calls.size(), 1u);
    EXPECT_EQ(task.calls[0].count, 50);
    EXPECT_EQ(task.calls[0].runner, std::this_thread::get_id());
    EXPECT_TRUE(Pool(2).AllStarted());
}

}  // namespace
