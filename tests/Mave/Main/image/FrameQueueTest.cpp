#include <gtest/gtest.h>

#include "Mave/Main/image/FrameQueue.h"
#include "Mave/Main/image/RAManager.h"

namespace {

constexpr int64_t kFrame = 1000;

// Frames 10 to 20, the last used one given.
void Fill(FrameQueue& queue, int lastUsed) {
    for (int frame = 10; frame <= 20; ++frame) queue.Store(frame, kFrame);
    queue.lastUsed = lastUsed;
}

TEST(FrameQueue, EvictsTheEndFartherFromTheLastUsedFrame) {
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
        EXPECT_EQ(queue.low, c.low);
        EXPECT_EQ(queue.high, c.high);
        EXPECT_EQ(queue.count, 10);
        EXPECT_EQ(queue.bytes, 10 * kFrame);
        EXPECT_EQ(ramgr.inUse, 10 * kFrame);
    }
    EXPECT_EQ(ramgr.inUse, 0);
}

TEST(FrameQueue, ThreeFramesAreNeverEvicted) {
    FrameQueue a, b;
    for (int frame = 0; frame < 3; ++frame) a.Store(frame, kFrame);
    EXPECT_EQ(ramgr.DropSomething(), 0);
    EXPECT_EQ(a.count, 3);

    // Eviction comes from the least recently used queue that holds four frames.
    for (int frame = 0; frame < 4; ++frame) b.Store(frame, kFrame);
    a.Store(3, kFrame);
    EXPECT_EQ(ramgr.DropSomething(), 1);
    EXPECT_EQ(b.count, 3);
    EXPECT_EQ(a.count, 4);
    ramgr.MarkUsed(&b);
    EXPECT_EQ(ramgr.DropSomething(), 1);
    EXPECT_EQ(a.count, 3);
    EXPECT_EQ(ramgr.DropSomething(), 0);
}

TEST(FrameQueue, StoringOverTheBudgetEvictsFirst) {
    const int64_t budget = ramgr.budget;
    ramgr.budget = 6 * kFrame;
    {
        FrameQueue queue;
        for (int frame = 0; frame < 8; ++frame) queue.Store(frame, kFrame);
        // Each store makes room below the budget while four or more frames are held.
        EXPECT_EQ(queue.count, 5);
        EXPECT_EQ(queue.low, 3);
        EXPECT_EQ(queue.high, 7);
        // A new frame at a held index replaces it, and one more old frame makes room.
        queue.Store(7, 2 * kFrame);
        EXPECT_EQ(queue.count, 4);
        EXPECT_EQ(queue.bytes, 5 * kFrame);
        EXPECT_EQ(queue.high, 7);
    }
    ramgr.budget = budget;
    EXPECT_EQ(ramgr.inUse, 0);
}

}  // namespace
