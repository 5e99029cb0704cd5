/*
 * Runs a FrameCompany against a fake reader that sleeps during each read and counts its reads, its
 * overlapping reads and the deletion of its frames. The tests borrow frames, some from several
 * threads at once, then compare those counters, the cache's count and the RAM manager's totals
 * with what sharing, replacing, evicting and shutting down must leave. A frame is deleted only
 * when both the cache and its borrowers have let go, so deletions are checked against the releases
 * made so far. The threading settings and ramgr are global: they must be set before the
 * FrameCompany under test is built, and the fixture resets them afterwards.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include "Mave/Base/ParallelServer.h"
#include "Mave/Main/image/EmptyImgBuffer.h"
#include "Mave/Main/image/FrameCompany.h"
#include "Mave/Main/image/FrameDesc.h"
#include "Mave/Main/image/RAManager.h"
#include "Mave/Main/image/Reader.h"
#include "Mave/Main/image/ReaderSettings.h"
#include "Rin/Semaphore.h"

namespace {

constexpr int kWidth = 64, kHeight = 48;
constexpr int kFrameBytes = 10000;

// A frame of a given cache size whose green byte is its frame number; counts its deletion.
class CountedFrame : public EmptyImgBuffer {
  public:
    // The cast keeps the low eight bits of the frame number, so green identifies a frame only
    // below 256; the tests stay well under that.
    CountedFrame(int frame, std::atomic<int>* deleted)
        : EmptyImgBuffer(kWidth, kHeight, BGR8{1, static_cast<uint8_t>(frame), 2}), deleted(deleted) {
        // Frames from the reader carry this type through to the borrower, whereas the placeholder
        // for an unreadable frame reports -1.
        SetSourceType(kSample16);
    }
    ~CountedFrame() override { ++*deleted; }
    // One fixed size for each frame lets the tests state budgets in whole frames: 6 * kFrameBytes
    // is 60000, room for six.
    int FrameSize() const override { return kFrameBytes; }

  private:
    // Points at the counter inside the SlowReader that made the frame, so the reader must outlive
    // its frames.
    std::atomic<int>* deleted;
};

// Footage whose reads take a while; counts reads and the most reads at once. Frames listed in
// missing read as null.
class SlowReader : public Reader {
  public:
    int OpenFile(const RString&) override { return 1; }
    int Wid() override { return kWidth; }
    int Hei() override { return kHeight; }
    double Rate() override { return 24; }
    double Aspect() override { return 4.0 / 3; }
    int Len() override { return 100; }
    char Type() override { return 'm'; }
    int MultiThread() override { return multiThread; }
    ImgBuffer* GetImage(int frame, ReaderControl&) override {
        const int now = ++reading;
        // Raises the maximum without a lock. A failed exchange reloads most, so the loop ends once
        // this thread has stored now or another has recorded at least as much: with now 3 and most
        // 2 it tries to store 3, but if another thread got 4 in first, most becomes 4 and the loop
        // stops.
        for (int most = mostAtOnce; now > most && !mostAtOnce.compare_exchange_weak(most, now);) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        // Counted before the check for missing frames, so a read that yields null counts too.
        ++reads;
        --reading;
        if (missing.count(frame)) return nullptr;
        return new CountedFrame(frame, &deleted);
    }

    int multiThread = 0;
    int delayMs = 20;
    std::set<int> missing;
    // Atomic because worker threads update them while the test thread reads them.
    std::atomic<int> reads{0}, reading{0}, mostAtOnce{0}, deleted{0};
};

FrameDesc At(int frame) {
    FrameDesc desc;
    desc.frame = frame;
    return desc;
}

int Green(ImgBuffer* frame) {
    unsigned char bgr[3];
    frame->GetPix(0, 0, 1, bgr);
    return bgr[1];
}

// A worker pool of up to eight threads for the whole process; threaded readers, one read at a
// time; the RAM budget restored afterwards.
class Fetcher : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (ParallelServer::numThreads() == 0) new ParallelServer(8);  // lives for the process
    }
    void SetUp() override {
        readerThreading = 2;
        read1FAtATime = 1;
    }
    void TearDown() override {
        // Pressure and reduction are cleared together with the budget, since what is left of them
        // would lower the effective budget of later tests.
        ramgr.budget = budget;
        ramgr.pressure = 0;
        ramgr.reduction = 0;
        readerThreading = 0;
        read1FAtATime = 0;
    }
    // Borrows each frame of frames on its own thread at once; the results in order.
    static std::vector<ImgBuffer*> BorrowAtOnce(FrameCompany& fetcher, const std::vector<int>& frames) {
        // Sized before the threads start, so each writes only its own element and the vector never
        // reallocates under them.
        std::vector<ImgBuffer*> got(frames.size(), nullptr);
        std::vector<std::thread> borrowers;
        for (size_t i = 0; i < frames.size(); ++i)
            borrowers.emplace_back([&, i] { got[i] = fetcher.BorrowImage(At(frames[i])); });
        for (std::thread& t : borrowers) t.join();
        return got;
    }
    static void ReleaseAll(const std::vector<ImgBuffer*>& frames) {
        for (ImgBuffer* frame : frames)
            if (frame) frame->Release();
    }
    // Read when the fixture is constructed, which happens anew for each test and before its body
    // can change the budget.
    const int64_t budget = ramgr.budget;
    SlowReader reader;
};

TEST_F(Fetcher, BorrowersOfOneFrameShareOneReadAndPreparation) {
    // Long enough for the other borrowers to arrive while the read is running, so that sharing a
    // pending read is exercised and not just the cache.
    reader.delayMs = 100;
    {
        FrameCompany fetcher(&reader, 100, RString("/footage/clip.mov"), AlphaSequenceLoader());
        const std::vector<ImgBuffer*> got = BorrowAtOnce(fetcher, std::vector<int>(10, 3));
        EXPECT_EQ(reader.reads, 1);
        for (ImgBuffer* frame : got) {
            ASSERT_EQ(frame, got[0]);
        }
        EXPECT_EQ(got[0]->frame, 3);
        EXPECT_EQ(got[0]->SourceType(), kSample16);
        EXPECT_EQ(Green(got[0]), 3);
        ReleaseAll(got);
        EXPECT_EQ(reader.deleted, 0) << "each borrower had its own reference; the cache keeps one";

        ImgBuffer* again = fetcher.BorrowImage(At(3));
        EXPECT_EQ(again, got[0]) << "served from the RAM cache";
        EXPECT_EQ(reader.reads, 1);
        again->Release();
    }
    // Destroying the fetcher drops the cache's reference, the last one, and gives the frame's
    // bytes back to ramgr.
    EXPECT_EQ(reader.deleted, 1);
    EXPECT_EQ(ramgr.inUse, 0);
}

TEST_F(Fetcher, WorkersFollowTheReaderThreadingSettings) {
    const int pool = ParallelServer::numThreads();
    ASSERT_GT(pool, 0);
    // Threading 0 gives one worker even if the reader allows more, 1 uses the pool only if the
    // reader's MultiThread says so, and 2 uses the pool regardless.
    const struct {
        int threading, multiThread, workers;
    } kCases[] = {
        {0, 1, 1},
        {1, 0, 1},
        {1, 1, pool},
        {2, 0, pool},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.threading * 10 + c.multiThread);
        readerThreading = c.threading;
        reader.multiThread = c.multiThread;
        FrameCompany fetcher(&reader, 10, RString(""), AlphaSequenceLoader());
        EXPECT_EQ(fetcher.workerCount, c.workers) << "framesInFlight 0: the pool's count";
    }
    // readerThreading is still 2 from the last case, yet without a reader there is just one
    // worker.
    FrameCompany noReader(nullptr, 10, RString(""), AlphaSequenceLoader());
    EXPECT_EQ(noReader.workerCount, 1);
}

TEST_F(Fetcher, ReadsOneFrameAtATimeUnlessAskedOtherwise) {
    const std::vector<int> frames = {0, 1, 2, 3, 4, 5, 6, 7};
    for (int oneAtATime : {1, 0}) {
        SCOPED_TRACE(oneAtATime);
        read1FAtATime = oneAtATime;
        // A fresh reader for each pass, as mostAtOnce only ever rises and would carry over from
        // one setting to the next.
        SlowReader footage;
        footage.delayMs = 40;
        FrameCompany fetcher(&footage, 10, RString(""), AlphaSequenceLoader());
        const std::vector<ImgBuffer*> got = BorrowAtOnce(fetcher, frames);
        for (size_t i = 0; i < frames.size(); ++i) {
            ASSERT_NE(got[i], nullptr);
            EXPECT_EQ(Green(got[i]), frames[i]);
        }
        ReleaseAll(got);
        EXPECT_EQ(footage.reads, 8);
        if (oneAtATime) {
            EXPECT_EQ(footage.mostAtOnce, 1);
        } else if (fetcher.workerCount > 1) {
            EXPECT_GT(footage.mostAtOnce, 1);
        }
    }
}

TEST_F(Fetcher, ANonEquivalentDescriptorReplacesTheCachedFrame) {
    reader.delayMs = 0;
    FrameCompany fetcher(&reader, 10, RString(""), AlphaSequenceLoader());
    ImgBuffer* first = fetcher.BorrowImage(At(2));
    FrameDesc other = At(2);
    // The frame number stays 2, so both descriptors compete for the same place in the cache and
    // only their equivalence tells them apart.
    other.alphaWanted = 0;
    ImgBuffer* second = fetcher.BorrowImage(other);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(reader.reads, 2);
    EXPECT_EQ(fetcher.cache.count, 1);
    EXPECT_EQ(first->refCount, 1) << "only the borrower holds the replaced frame";
    EXPECT_EQ(Green(first), 2);
    ImgBuffer* cached = fetcher.cache.Borrow(other);
    EXPECT_EQ(cached, second);
    cached->Release();
    first->Release();
    second->Release();
    // Only the first frame is gone; the second is still held by the cache.
    EXPECT_EQ(reader.deleted, 1);
}

TEST_F(Fetcher, EvictsWithinTheBudgetWhileBorrowersKeepTheirFrames) {
    reader.delayMs = 0;
    ramgr.budget = 6 * kFrameBytes;
    FrameCompany fetcher(&reader, 100, RString(""), AlphaSequenceLoader());
    std::vector<ImgBuffer*> held;
    for (int frame = 0; frame < 12; ++frame) held.push_back(fetcher.BorrowImage(At(frame)));
    // Twelve borrowed frames come to 120000 bytes, but those evicted no longer count here even
    // though borrowers still hold them.
    EXPECT_LE(ramgr.inUse, 6 * kFrameBytes);
    EXPECT_GE(fetcher.cache.count, 4);
    EXPECT_LT(fetcher.cache.count, 12);
    for (int frame = 0; frame < 12; ++frame) EXPECT_EQ(Green(held[frame]), frame) << "evicted frames live on";
    ReleaseAll(held);
    // With the borrowers gone, just the cached frames survive: if 5 are still cached, 7 must have
    // been deleted.
    const int evicted = 12 - fetcher.cache.count;
    EXPECT_EQ(reader.deleted, evicted);
    // Borrowing upwards leaves frame 0 farthest from the last used frame, so it is among those
    // evicted.
    ImgBuffer* back = fetcher.BorrowImage(At(0));
    EXPECT_EQ(reader.reads, 13) << "an evicted frame is read again";
    back->Release();
}

TEST_F(Fetcher, UnreadableFramesBecomePlaceholders) {
    reader.delayMs = 0;
    reader.missing = {5, 6};
    FrameCompany fetcher(&reader, 10, RString(""), AlphaSequenceLoader());
    ImgBuffer* blank = fetcher.BorrowImage(At(5));
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(blank->Wid(), 1920) << "nothing cached yet";
    EXPECT_EQ(blank->Hei(), 1080);
    EXPECT_EQ(blank->SourceType(), -1);
    EXPECT_EQ(blank->frame, 5);
    blank->Release();

    // Empties the cache so that the size given to frame 6 can come only from frame 1.
    fetcher.cache.Flush();
    ImgBuffer* real = fetcher.BorrowImage(At(1));
    ImgBuffer* sized = fetcher.BorrowImage(At(6));
    EXPECT_EQ(sized->Wid(), kWidth) << "the lowest cached frame's size";
    EXPECT_EQ(sized->Hei(), kHeight);
    real->Release();
    sized->Release();
}

TEST_F(Fetcher, ShutdownFinishesFramesInProgressAndDropsQueuedOnes) {
    // Must precede the constructor, which settles the worker count. With a single worker, two
    // requests are still queued while the first is being read.
    readerThreading = 0;  // one worker
    reader.delayMs = 150;
    {
        FrameCompany fetcher(&reader, 10, RString(""), AlphaSequenceLoader());
        // Requests without borrowers, as if their borrowers had gone: the first is being read
        // when the fetcher is destroyed; its frame stays in its slot until the slots go.
        EnterCriticalSection(&fetcher.fetcherLock);
        for (int frame = 0; frame < 3; ++frame) {
            HANDLE unused;
            // The request and its descriptor are handed over with Append; the test does not delete
            // them.
            WorkQueueEl* request = new WorkQueueEl;
            request->desc = new FrameDesc(At(frame));
            request->waitingSlots.Append(fetcher.slots.TakeSlot(unused));
            fetcher.requests.Append(request);
        }
        LeaveCriticalSection(&fetcher.fetcherLock);
        // One count for each request, raised after the lock is left so that a woken worker does
        // not have to wait for it.
        ReleaseSemaphore(fetcher.workSemaphore, 3, nullptr);
        while (reader.reading == 0) std::this_thread::yield();
    }
    EXPECT_EQ(reader.reads, 1) << "the frame being read was finished, the queued ones dropped";
    EXPECT_EQ(reader.deleted, 1);
    EXPECT_EQ(ramgr.inUse, 0);
}

}  // namespace
