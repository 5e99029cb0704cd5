#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Mave/Main/image/FrameDesc.h"
#include "Mave/Main/image/FrameQueue.h"
#include "Mave/Main/image/RAManager.h"
#include "SizedFrame.h"

namespace {

constexpr int kFrame = 1000;
constexpr int64_t kMiB = 1 << 20;

// The descriptor of frame index with nothing to prepare.
FrameDesc At(int index) {
    FrameDesc desc;
    desc.frame = index;
    return desc;
}

void Store(FrameQueue& queue, int index, int bytes = kFrame) {
    queue.Store(index, At(index), new SizedFrame(bytes));
}

// Frames 10 to 20, the last used one given.
void Fill(FrameQueue& queue, int lastUsed) {
    for (int frame = 10; frame <= 20; ++frame) Store(queue, frame);
    queue.lastUsed = lastUsed;
}

// Restores the budget and the pressure terms.
class FrameQueueTest : public ::testing::Test {
  protected:
    void TearDown() override {
        ramgr.budget = budget;
        ramgr.pressure = 0;
        ramgr.reduction = 0;
        EXPECT_EQ(ramgr.inUse, 0);
    }
    const int64_t budget = ramgr.budget;
};

TEST_F(FrameQueueTest, EvictsTheEndFartherFromTheLastUsedFrame) {
    const struct {
        int lastUsed;
        int evicted;
        int low, high;
    } kCases[] = {
        {12, 20, 10, 19}, {18, 10, 11, 20}, {15, 10, 11, 20},  // a tie evicts the low end
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.lastUsed);
        FrameQueue queue;
        Fill(queue, c.lastUsed);
        EXPECT_EQ(ramgr.DropSomething(), 1);
        EXPECT_EQ(queue.valid[c.evicted], 0);
        EXPECT_EQ(queue.entries[c.evicted].desc, nullptr);
        EXPECT_EQ(queue.low, c.low);
        EXPECT_EQ(queue.high, c.high);
        EXPECT_EQ(queue.count, 10);
        EXPECT_EQ(queue.bytes, 10 * kFrame);
        EXPECT_EQ(ramgr.inUse, 10 * kFrame);
    }
}

TEST_F(FrameQueueTest, ThreeFramesAreNeverEvicted) {
    FrameQueue a, b;
    for (int frame = 0; frame < 3; ++frame) Store(a, frame);
    EXPECT_EQ(ramgr.DropSomething(), 0);
    EXPECT_EQ(a.count, 3);

    // Eviction comes from the least recently used queue that holds four frames.
    for (int frame = 0; frame < 4; ++frame) Store(b, frame);
    Store(a, 3);
    EXPECT_EQ(ramgr.DropSomething(), 1);
    EXPECT_EQ(b.count, 3);
    EXPECT_EQ(a.count, 4);
    // Borrowing from a makes it the most recently used: the next eviction comes from b.
    Store(b, 0);
    Store(b, 9);
    ImgBuffer* borrowed = a.Borrow(At(2));
    ASSERT_NE(borrowed, nullptr);
    borrowed->Release();
    EXPECT_EQ(ramgr.DropSomething(), 1);
    EXPECT_EQ(b.count, 4);
    EXPECT_EQ(a.count, 4);
    ramgr.MarkUsed(&b);
    EXPECT_EQ(ramgr.DropSomething(), 1);
    EXPECT_EQ(a.count, 3);
}

TEST_F(FrameQueueTest, StoringOverTheBudgetEvictsFirst) {
    ramgr.budget = 6 * kFrame;
    FrameQueue queue;
    for (int frame = 0; frame < 8; ++frame) Store(queue, frame);
    // Each store makes room below the budget while four or more frames are held.
    EXPECT_EQ(queue.count, 5);
    EXPECT_EQ(queue.low, 3);
    EXPECT_EQ(queue.high, 7);
    // A new frame at a held index replaces it, and one more old frame makes room.
    Store(queue, 7, 2 * kFrame);
    EXPECT_EQ(queue.count, 4);
    EXPECT_EQ(queue.bytes, 5 * kFrame);
    EXPECT_EQ(queue.high, 7);
}

// A borrow needs the frame's flag and an equivalent descriptor; it returns a reference of its own,
// so the frame outlives the cache's.
TEST_F(FrameQueueTest, BorrowNeedsAnEquivalentDescriptor) {
    std::atomic<int> deleted{0};
    ImgBuffer* borrowed = nullptr;
    {
        FrameQueue queue;
        FrameDesc blurred = At(5);
        blurred.blur = 2;
        queue.Store(5, blurred, new SizedFrame(kFrame, &deleted));
        EXPECT_EQ(queue.Borrow(At(5)), nullptr);
        EXPECT_EQ(queue.Borrow(At(6)), nullptr);
        EXPECT_EQ(queue.Borrow(At(-1)), nullptr);
        borrowed = queue.Borrow(blurred);
        ASSERT_NE(borrowed, nullptr);
        EXPECT_EQ(queue.lastUsed, 5);
        // Replacing the frame releases the cache's reference only.
        queue.Store(5, At(5), new SizedFrame(kFrame, &deleted));
        EXPECT_EQ(deleted, 0);
        EXPECT_EQ(queue.count, 1);
    }
    EXPECT_EQ(deleted, 1);  // the queue's second frame
    borrowed->Release();
    EXPECT_EQ(deleted, 2);
}

TEST_F(FrameQueueTest, FlagsDoubleAndEntriesPad) {
    FrameQueue queue;
    EXPECT_EQ(queue.valid.capacity, 8000);
    EXPECT_EQ(queue.entries.capacity, 1000);
    Store(queue, 9000);
    EXPECT_EQ(queue.valid.capacity, 16000);
    EXPECT_EQ(queue.entries.capacity, 10001);
    EXPECT_EQ(queue.valid.count, 9001);
    EXPECT_EQ(queue.valid[8999], 0);
    ImgBuffer* huge = new SizedFrame(kFrame);
    huge->AddRef();
    queue.Store(INT32_MAX, At(INT32_MAX), huge);  // too large to hold: ignored
    EXPECT_EQ(huge->Release(), 0);
    EXPECT_EQ(queue.count, 1);
    queue.Flush();
    EXPECT_EQ(queue.valid.count, 0);
    EXPECT_EQ(queue.low, -1);
    EXPECT_EQ(queue.bytes, 0);
}

TEST_F(FrameQueueTest, PressureLowersTheBudgetForAWhile) {
    FrameQueue queue;
    for (int frame = 0; frame < 6; ++frame) Store(queue, frame, 100 * kMiB);
    ramgr.budget = 1024 * kMiB;
    EXPECT_EQ(ramgr.ReduceMemory(), 3);  // three frames always stay
    EXPECT_EQ(ramgr.ReduceMemory(), 0);
    EXPECT_EQ(ramgr.pressure, 2.0);
    ramgr.TrimToBudget();
    EXPECT_EQ(ramgr.pressure, 1.9375);
    EXPECT_EQ(ramgr.reduction, 101580800);

    ramgr.budget = 200 * kMiB;
    ramgr.pressure = 3.0;
    ramgr.TrimToBudget();
    EXPECT_EQ(ramgr.pressure, 2.9375);
    EXPECT_EQ(ramgr.reduction, 75497472);  // the effective budget stays at 128 MiB
    EXPECT_EQ(ramgr.budget - ramgr.reduction, kRamBudgetFloor);
    EXPECT_EQ(queue.count, 3);
}

// Stores, borrows, releases and evictions from several threads keep the totals and flags whole.
TEST_F(FrameQueueTest, ThreadsShareTheBudget) {
    constexpr int kBytes = 4 * kMiB;
    ramgr.budget = kRamBudgetFloor;  // 32 frames
    std::atomic<int> deleted{0};
    constexpr int kThreads = 4, kRounds = 400;
    {
        FrameQueue queues[kThreads];
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                for (int r = 0; r < kRounds; ++r) {
                    const int frame = (r * 7 + t) % 60;
                    queues[t].Store(frame, At(frame), new SizedFrame(kBytes, &deleted));
                    if (ImgBuffer* b = queues[(t + 1) % kThreads].Borrow(At((r * 5) % 60))) b->Release();
                    if (r % 50 == 0) ramgr.ReduceMemory();
                    ramgr.TrimToBudget();
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
        int64_t total = 0;
        for (const FrameQueue& q : queues) {
            int set = 0;
            for (int i = 0; i < q.valid.count; ++i) set += q.valid[i];
            EXPECT_EQ(set, q.count);
            EXPECT_EQ(q.bytes, int64_t{q.count} * kBytes);
            EXPECT_GE(q.count, 1);
            total += q.bytes;
        }
        EXPECT_EQ(ramgr.inUse, total);
        EXPECT_LE(ramgr.inUse, ramgr.budget);
    }
    EXPECT_EQ(deleted, kThreads * kRounds);
}

}  // namespace
