#pragma once
// The frame fetcher of one open shot. Borrowers ask for prepared frames by descriptor; a frame in
// the shot's RAM cache is handed out at once, otherwise the request is queued and the borrower
// sleeps on its own slot until a worker thread has read the raw frame, prepared it, stored it in
// the cache and handed it over. Requests for equivalent frames made while one is queued or being
// prepared join it, so each frame is read and prepared once however many threads ask.
//
// Locks, in order: fetcherLock, then ramgr's lock, then a queue's flag lock. The slot lock is taken
// alone or inside fetcherLock; readLock alone. Workers hold no lock while reading and preparing.

#include <thread>
#include <vector>

#include "Mave/Base/RString.h"
#include "Mave/Base/Tab.h"
#include "Mave/Main/image/AlphaSequenceLoader.h"
#include "Mave/Main/image/FrameQueue.h"
#include "Rin/CriticalSection.h"
#include "Rin/Handle.h"

class FrameDesc;
class ImgBuffer;
class Reader;

// Preferences of the fetcher.
constexpr int kPrefReadsInFlight = 434;   // "readsInFlight": read permits; 0 one per worker
constexpr int kPrefFramesInFlight = 435;  // "framesInFlight": workers; 0 the worker pool's count

// One queued frame: an owned copy of its descriptor and the slots of the borrowers waiting for it.
struct WorkQueueEl {
    FrameDesc* desc = nullptr;
    Tab<int> waitingSlots;
};

// The borrower slots: one semaphore (initial count 0) and one result cell per slot, made eight at a
// time and kept until the fetcher goes. Cells are written and read under the lock; the slot's
// semaphore orders the hand-over.
class SemaManager {
  public:
    SemaManager();
    // Releases frames left in result cells and closes the semaphores.
    ~SemaManager();
    SemaManager(const SemaManager&) = delete;
    SemaManager& operator=(const SemaManager&) = delete;

    // A free slot number, and its semaphore.
    int TakeSlot(HANDLE& semaphore);
    // Puts frame (with one new reference, when not null) into the slot's cell, then signals it.
    void HandOver(int slot, ImgBuffer* frame);
    // Empties the slot's cell, frees the slot and returns what the cell held.
    ImgBuffer* TakeResult(int slot);

    CRITICAL_SECTION lock;
    Tab<HANDLE> semaphores;
    Tab<ImgBuffer*> results;
    Tab<int> freeSlots;
};

class FrameCompany {
  public:
    // Starts the workers: the framesInFlight preference's number (the pool's thread count for 0,
    // at least 1) when the reader may be used from several threads (readerThreading 2, or 1 with a
    // reader whose MultiThread is nonzero, and a worker pool running), else one. The reader is the
    // caller's and must outlive the fetcher; it may be null (every frame is then a placeholder).
    FrameCompany(Reader* reader, int frameCount, const RString& shotPath,
                 const AlphaSequenceLoader& alphaLoader);
    // Stops and joins the workers (each finishes its frame first) and frees everything. No thread
    // may be inside BorrowImage.
    ~FrameCompany();
    FrameCompany(const FrameCompany&) = delete;
    FrameCompany& operator=(const FrameCompany&) = delete;

    // The prepared frame of desc with one reference for the caller, who releases it; null when the
    // frame could not be prepared. Any thread; sleeps until the frame is ready.
    ImgBuffer* BorrowImage(const FrameDesc& desc);
    // One raw frame read through the reader (one read at a time with read1FAtATime, else within the
    // read permits), its separate alpha image looked up; null without a reader or frame. Workers only.
    ImgBuffer* GetRawImage(const FrameDesc& desc);
    // Deletes the request's descriptor, empties its slots and keeps it for reuse (fetcherLock held).
    void DoneWithWorkQueueEl(WorkQueueEl* request);
    // Deletes every request of list and empties it.
    static void FlushList(Tab<WorkQueueEl*>& list);
    // One worker's loop; returns when the stop flag is seen.
    void WorkerLoop();

    CRITICAL_SECTION readLock;
    CRITICAL_SECTION fetcherLock;
    int workerCount = 0;
    int stop = 0;
    HANDLE workSemaphore;   // one count per queued request
    HANDLE readsSemaphore;  // the free read permits
    std::vector<std::thread> workers;
    Tab<WorkQueueEl*> requests;    // queued, oldest first
    Tab<WorkQueueEl*> inProgress;  // being read or prepared
    Tab<WorkQueueEl*> freeRequests;
    Reader* reader;
    SemaManager slots;
    FrameQueue cache;
    int frameCount;
    RString shotPath;
    AlphaSequenceLoader alphaLoader;

  private:
    // Reads, prepares, caches and hands over the frame of request (in progress, no lock held).
    void Serve(WorkQueueEl* request);
    // The placeholder for a frame that cannot be read: the size of the lowest cached frame when it
    // is wider than 4 pixels, else 1920 x 1080.
    ImgBuffer* Placeholder();
};

// The body of every worker thread of fetcher.
void FrameCompanyWorkerThread(FrameCompany* fetcher);
