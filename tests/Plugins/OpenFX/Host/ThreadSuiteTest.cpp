// The multithread, memory, image-memory and message suites, through the tables a plug-in fetches.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <set>
#include <thread>

#include "Plugins/OpenFX/Api/ofxImageEffect.h"
#include "Plugins/OpenFX/Api/ofxMemory.h"
#include "Plugins/OpenFX/Api/ofxMessage.h"
#include "Plugins/OpenFX/Api/ofxMultiThread.h"
#include "Plugins/OpenFX/Host/HostSuites.h"
#include "Plugins/OpenFX/Host/MessageLog.h"
#include "Plugins/OpenFX/Host/ThreadPool.h"
#include "tests/Rin/LimitedChild.h"

namespace ofxhost {
namespace {

// Suite must be the struct that belongs to this name and version: the fetched table is an untyped
// pointer and the cast checks nothing. The reference points at the table itself, so callers go
// through the same function pointers a plug-in would.
template <class Suite>
const Suite& fetch(const char* name, int version = 1) {
    OfxHost* host = HostRecord();
    return *static_cast<const Suite*>(host->fetchSuite(host->host, name, version));
}

// State shared by every call of one run. The mutex guards the plain fields, arrived is atomic
// because meet counts without locking, and the tests read results after the run has returned.
struct Job {
    std::mutex mutex;
    std::set<unsigned> indices;
    // What multiThreadIndex answered, kept apart from the index argument so the two sets can be
    // compared. A lost index shows as a smaller set.
    std::set<unsigned> reportedIndices;
    unsigned max = 0;
    bool allSpawned = true;
    std::atomic<int> arrived{0};
    bool allMet = true;
    OfxStatus nested = kOfxStatOK;
};

void record(unsigned index, unsigned max, void* arg) {
    auto& run = *static_cast<Job*>(arg);
    const auto& mt = fetch<OfxMultiThreadSuiteV1>(kOfxMultiThreadSuite);
    // 99 is no index of these runs, so a call that left the variable untouched would make
    // reportedIndices differ from indices.
    unsigned reported = 99;
    mt.multiThreadIndex(&reported);
    std::lock_guard<std::mutex> lock(run.mutex);
    run.indices.insert(index);
    run.reportedIndices.insert(reported);
    run.max = max;
    run.allSpawned = run.allSpawned && mt.multiThreadIsSpawnedThread();
}

// Every call waits until all four have arrived, so it completes only when four threads run at once.
void meet(unsigned, unsigned, void* arg) {
    auto& run = *static_cast<Job*>(arg);
    ++run.arrived;
    // The deadline bounds the wait: with fewer than four threads the test fails after ten seconds
    // instead of hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (run.arrived < 4)
        if (std::chrono::steady_clock::now() > deadline) {
            std::lock_guard<std::mutex> lock(run.mutex);
            run.allMet = false;
            return;
        }
}

// Starts a run from inside a run. Only index 0 stores the status, so that write needs no lock, and
// run.mutex is not held here because record would take it if the inner run went ahead.
void nest(unsigned index, unsigned, void* arg) {
    auto& run = *static_cast<Job*>(arg);
    const OfxStatus status = fetch<OfxMultiThreadSuiteV1>(kOfxMultiThreadSuite).multiThread(record, 2, arg);
    if (index == 0) run.nested = status;
}

// Throws an int rather than a std::exception, so only a catch-all handler can turn it into a
// status.
void throwing(unsigned, unsigned, void*) { throw 42; }

TEST(MultiThreadSuite, RunsEveryIndexOnARealPool) {
    const auto& mt = fetch<OfxMultiThreadSuiteV1>(kOfxMultiThreadSuite);
    // The global pool is shared between tests, so each test that depends on its size sets it
    // first.
    ThreadPool::Global().resize(4);
    unsigned cpus = 0;
    EXPECT_EQ(mt.multiThreadNumCPUs(&cpus), kOfxStatOK);
    EXPECT_EQ(cpus, 4u);

    Job run;
    // Nine indices on four threads, so at least one thread has to take several.
    ASSERT_EQ(mt.multiThread(record, 9, &run), kOfxStatOK);
    EXPECT_EQ(run.indices.size(), 9u);
    EXPECT_EQ(run.reportedIndices, run.indices);
    EXPECT_EQ(run.max, 9u);
    EXPECT_TRUE(run.allSpawned);

    Job together;
    ASSERT_EQ(mt.multiThread(meet, 4, &together), kOfxStatOK);
    EXPECT_TRUE(together.allMet);

    Job nested;
    ASSERT_EQ(mt.multiThread(nest, 3, &nested), kOfxStatOK);
    // The outer run succeeds although its inner runs are refused, since nest only records the
    // status.
    EXPECT_EQ(nested.nested, kOfxStatErrExists);
    EXPECT_EQ(mt.multiThread(throwing, 3, nullptr), kOfxStatFailed);
    // Zero calls counts as success, not as a bad value.
    EXPECT_EQ(mt.multiThread(record, 0, &run), kOfxStatOK);

    // Starts at 7 so that the 0 must have been written by the call. Outside a run the index is 0
    // and the thread does not count as spawned.
    unsigned index = 7;
    mt.multiThreadIndex(&index);
    EXPECT_EQ(index, 0u);
    EXPECT_FALSE(mt.multiThreadIsSpawnedThread());
}

// Asked for more threads than the system gives (there is room for a few stacks, or for none), the pool
// keeps what it got and still runs every index, on its caller's thread when it has none.
TEST(MultiThreadSuite, APoolShortOfThreadsStillRunsEveryIndex) {
    if (!kAddressSpaceLimits) GTEST_SKIP() << "address-space limits do not hold under the sanitizers";
    for (long long headroom : {1ll << 20, 40ll << 20}) {
        SCOPED_TRACE(headroom);
        // The limit applies to a whole process, so it is set in a child. Exit code 2 means the
        // limit could not be set, 1 that a check failed.
        const int exit = ExitOfChild([headroom] {
            if (!LimitAddressSpace(headroom)) return 2;
            ThreadPool pool(64);
            Job run, nested;
            // allSpawned has to hold even when the caller's thread does the work, so that thread
            // counts as spawned during the run.
            const bool ran = pool.run(record, 9, &run) == kOfxStatOK && run.indices.size() == 9 &&
                             run.reportedIndices == run.indices && run.allSpawned;
            const bool refused =
                pool.run(nest, 2, &nested) == kOfxStatOK && nested.nested == kOfxStatErrExists;
            return ran && refused && pool.size() >= 1 && pool.size() < 64 ? 0 : 1;
        });
        EXPECT_EQ(exit, 0) << "1: indices lost; above 128: the pool ended the process";
    }
}

TEST(MultiThreadSuite, SeveralCallersShareThePool) {
    const auto& mt = fetch<OfxMultiThreadSuiteV1>(kOfxMultiThreadSuite);
    ThreadPool::Global().resize(3);
    std::vector<std::thread> callers;
    // Job holds a mutex and an atomic and cannot be moved, so the vector is built at its final
    // size.
    std::vector<Job> runs(4);
    std::vector<OfxStatus> status(4);
    for (int i = 0; i < 4; ++i)
        callers.emplace_back([&, i] { status[i] = mt.multiThread(record, 16, &runs[i]); });
    for (std::thread& t : callers) t.join();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(status[i], kOfxStatOK);
        EXPECT_EQ(runs[i].indices.size(), 16u);
    }
}

TEST(MultiThreadSuite, Mutexes) {
    const auto& mt = fetch<OfxMultiThreadSuiteV1>(kOfxMultiThreadSuite);
    OfxMutexHandle m = nullptr;
    // Created with a count of 1, the mutex is already held by this thread. The lock below makes 2,
    // two unlocks bring it to 0, and the third is refused.
    ASSERT_EQ(mt.mutexCreate(&m, 1), kOfxStatOK);
    OfxStatus other = kOfxStatOK, wrongUnlock = kOfxStatOK;
    // Another thread is needed: the mutex is recursive, so a try from the owner would succeed.
    std::thread([&] {
        other = mt.mutexTryLock(m);
        wrongUnlock = mt.mutexUnLock(m);
    }).join();
    EXPECT_EQ(other, kOfxStatFailed);
    EXPECT_EQ(wrongUnlock, kOfxStatErrValue);
    EXPECT_EQ(mt.mutexLock(m), kOfxStatOK);  // recursive for the owner
    EXPECT_EQ(mt.mutexUnLock(m), kOfxStatOK);
    EXPECT_EQ(mt.mutexUnLock(m), kOfxStatOK);
    EXPECT_EQ(mt.mutexUnLock(m), kOfxStatErrValue);
    std::thread([&] {
        other = mt.mutexTryLock(m);
        mt.mutexUnLock(m);
    }).join();
    EXPECT_EQ(other, kOfxStatOK);
    EXPECT_EQ(mt.mutexDestroy(m), kOfxStatOK);
    EXPECT_EQ(mt.mutexLock(nullptr), kOfxStatErrBadHandle);

    // A counter under the mutex from the pool stays exact.
    struct Shared {
        OfxMutexHandle mutex;
        long count;
    } shared = {nullptr, 0};
    // A count of 0 creates it unlocked. With 1, this thread would own it and the pool's workers
    // would wait on it.
    ASSERT_EQ(mt.mutexCreate(&shared.mutex, 0), kOfxStatOK);
    // Captures nothing, so it converts to the plain function pointer the suite takes; its state
    // arrives through arg.
    auto add = [](unsigned, unsigned, void* arg) {
        auto& s = *static_cast<Shared*>(arg);
        const auto& suite = fetch<OfxMultiThreadSuiteV1>(kOfxMultiThreadSuite);
        for (int i = 0; i < 1000; ++i) {
            suite.mutexLock(s.mutex);
            ++s.count;
            suite.mutexUnLock(s.mutex);
        }
    };
    ASSERT_EQ(mt.multiThread(add, 8, &shared), kOfxStatOK);
    EXPECT_EQ(shared.count, 8000);
    mt.mutexDestroy(shared.mutex);
}

TEST(MemorySuites, AlignedBlocksAndRefusedFrees) {
    const auto& mem = fetch<OfxMemorySuiteV1>(kOfxMemorySuite);
    void* block = nullptr;
    ASSERT_EQ(mem.memoryAlloc(nullptr, 100, &block), kOfxStatOK);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 64, 0u);
    int local;
    EXPECT_EQ(mem.memoryFree(&local), kOfxStatErrBadHandle);
    EXPECT_EQ(mem.memoryFree(block), kOfxStatOK);
    EXPECT_EQ(mem.memoryFree(block), kOfxStatErrBadHandle);
    // Rounding SIZE_MAX up for alignment would wrap to a small size, so the request has to be
    // refused.
    EXPECT_EQ(mem.memoryAlloc(nullptr, SIZE_MAX, &block), kOfxStatErrMemory);

    const auto& fx = fetch<OfxImageEffectSuiteV1>(kOfxImageEffectSuite);
    OfxImageMemoryHandle image = nullptr;
    ASSERT_EQ(fx.imageMemoryAlloc(nullptr, 1000, &image), kOfxStatOK);
    void* data = nullptr;
    ASSERT_EQ(fx.imageMemoryLock(image, &data), kOfxStatOK);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 16, 0u);
    EXPECT_EQ(fx.imageMemoryUnlock(image), kOfxStatOK);
    EXPECT_EQ(fx.imageMemoryUnlock(image), kOfxStatErrValue);
    EXPECT_EQ(fx.imageMemoryFree(image), kOfxStatOK);
    EXPECT_EQ(fx.imageMemoryFree(image), kOfxStatErrBadHandle);
}

TEST(MessageSuite, RecordsFormattedMessages) {
    // The log is global, so it is emptied before the positions below are relied on.
    GlobalLog().clear();
    const auto& v2 = fetch<OfxMessageSuiteV2>(kOfxMessageSuite, 2);
    EXPECT_EQ(v2.message(nullptr, kOfxMessageError, "id1", "%s has %d%%", "disk", 90), kOfxStatOK);
    EXPECT_EQ(v2.message(nullptr, kOfxMessageQuestion, "", "sure?"), kOfxStatReplyYes);
    EXPECT_EQ(v2.message(nullptr, "OfxMessageShout", "", "hey"), kOfxStatErrValue);
    int junk[8] = {};
    EXPECT_EQ(v2.message(junk, kOfxMessageError, "", "x"), kOfxStatErrBadHandle);
    EXPECT_EQ(v2.setPersistentMessage(nullptr, kOfxMessageWarning, "p", "%s", "sticky"), kOfxStatOK);
    // Clearing marks the entry and keeps it in the log. Of the five messages sent, two are
    // refused, which leaves three: error, question, persistent warning.
    EXPECT_EQ(v2.clearPersistentMessage(nullptr), kOfxStatOK);
    const std::vector<Message> messages = GlobalLog().messages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].text, "disk has 90%");
    EXPECT_EQ(messages[0].id, "id1");
    EXPECT_TRUE(messages[2].persistent);
    EXPECT_TRUE(messages[2].cleared);
}

}  // namespace
}  // namespace ofxhost
