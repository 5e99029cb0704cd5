/*
 * Reads and prepares frames on worker threads so that borrowers wanting an equivalent frame share
 * one read. BorrowImage tries the cache, then takes a slot with its own semaphore, joins a
 * matching request or queues a new one, and sleeps. A worker moves the request from requests to
 * inProgress, and Serve prepares the frame without fetcherLock, stores it and hands it to the
 * waiting slots. fetcherLock guards the request lists, workerCount and stop; where ramgr.lock is
 * needed too, it is taken second.
 */
#include "Mave/Main/image/FrameCompany.h"

#include <cstring>
#include <system_error>

#include "Mave/Base/ParallelServer.h"
#include "Mave/Main/image/FrameDesc.h"
#include "Mave/Main/image/ImgBuffer.h"
#include "Mave/Main/image/ImgFactories.h"
#include "Mave/Main/image/RAManager.h"
#include "Mave/Main/image/Reader.h"
#include "Mave/Main/image/ReaderSettings.h"
#include "Mave/Main/prefs/PrefsPreset.h"
#include "Mave/Main/preproc/ShotPrepare.h"
#include "Rin/Semaphore.h"
#include "Rin/Thread.h"

namespace {

constexpr int kSlotsAtATime = 8;
constexpr int kNoLimit = 0x7FFFFFFF;  // semaphore maximum (not enforced)
constexpr int kPlaceholderWidth = 1920, kPlaceholderHeight = 1080;

// Holds a critical section for its life.
class Locked {
  public:
    explicit Locked(CRITICAL_SECTION* section) : section_(section) { EnterCriticalSection(section_); }
    ~Locked() { LeaveCriticalSection(section_); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

  private:
    CRITICAL_SECTION* section_;
};

// Closes the gap instead of swapping in the last element, which keeps requests in order of
// arrival.
template <class T>
void RemoveAt(Tab<T>& list, int i) {
    memmove(static_cast<void*>(list.data + i), list.data + i + 1, sizeof(T) * (list.count - i - 1));
    --list.count;
}

void Remove(Tab<WorkQueueEl*>& list, WorkQueueEl* request) {
    for (int i = 0; i < list.count; ++i) {
        if (list[i] != request) continue;
        RemoveAt(list, i);
        return;
    }
}

// The request of list for the frame of desc whose descriptor desc takes as equivalent, or null.
WorkQueueEl* FindEquivalent(const Tab<WorkQueueEl*>& list, const FrameDesc& desc) {
    for (int i = 0; i < list.count; ++i)
        if (desc.Equiv(*list[i]->desc)) return list[i];
    return nullptr;
}

// A readerThreading of 0 forbids several workers, 1 leaves the choice to the reader, and other
// values allow them without asking it.
bool ThreadingAllowed(Reader* reader) {
    if (!reader || ParallelServer::numThreads() == 0 || readerThreading == 0) return false;
    return readerThreading != 1 || reader->MultiThread() != 0;
}

}  // namespace

SemaManager::SemaManager() { InitializeCriticalSection(&lock); }

SemaManager::~SemaManager() {
    for (int i = 0; i < results.count; ++i)
        if (results[i]) results[i]->Release();
    for (int i = 0; i < semaphores.count; ++i) CloseHandle(semaphores[i]);
    DeleteCriticalSection(&lock);
}

int SemaManager::TakeSlot(HANDLE& semaphore) {
    Locked locked(&lock);
    // The first call creates slots 0 to 7 and returns 7, since slots are taken from the end of the
    // list. Semaphores start at 0 and are kept for reuse until the destructor.
    if (freeSlots.count == 0) {
        for (int i = 0; i < kSlotsAtATime; ++i) {
            freeSlots.Append(semaphores.count);
            semaphores.Append(CreateSemaphore(nullptr, 0, kNoLimit, nullptr));
            results.Append(nullptr);
        }
    }
    const int slot = freeSlots[--freeSlots.count];
    semaphore = semaphores[slot];
    return slot;
}

// The result is stored before the semaphore is released, otherwise the borrower could wake and
// find nothing. A null frame is handed over too, so that its borrower does not sleep forever.
void SemaManager::HandOver(int slot, ImgBuffer* frame) {
    HANDLE semaphore;
    {
        Locked locked(&lock);
        if (frame) frame->AddRef();
        results[slot] = frame;
        semaphore = semaphores[slot];
    }
    ReleaseSemaphore(semaphore, 1, nullptr);
}

// Call only after waiting on the slot's semaphore. The reference taken by HandOver passes to the
// caller, and the slot may be reused at once.
ImgBuffer* SemaManager::TakeResult(int slot) {
    Locked locked(&lock);
    ImgBuffer* frame = results[slot];
    results[slot] = nullptr;
    freeSlots.Append(slot);
    return frame;
}

FrameCompany::FrameCompany(Reader* reader, int frameCount, const RString& shotPath,
                           const AlphaSequenceLoader& alphaLoader)
    : reader(reader), frameCount(frameCount), shotPath(shotPath), alphaLoader(alphaLoader) {
    InitializeCriticalSection(&readLock);
    InitializeCriticalSection(&fetcherLock);
    workSemaphore = CreateSemaphore(nullptr, 0, kNoLimit, nullptr);
    readsSemaphore = CreateSemaphore(nullptr, 0, kNoLimit, nullptr);

    int threads = SecureGetI(prefs, kPrefFramesInFlight);
    if (threads == 0) threads = ParallelServer::numThreads();
    if (threads < 1) threads = 1;
    const int wanted = ThreadingAllowed(reader) ? threads : 1;
    // A permit count of 0 means as many reads as workers. With 8 workers and 2 permits, two can
    // read while the others prepare frames.
    const int permits = SecureGetI(prefs, kPrefReadsInFlight);
    ReleaseSemaphore(readsSemaphore, permits != 0 ? permits : wanted, nullptr);

    Locked locked(&fetcherLock);
    for (int i = 0; i < wanted; ++i) {
        try {
            workers.emplace_back(FrameCompanyWorkerThread, this);
        } catch (const std::system_error&) {
            break;  // run with the workers that started
        }
        setThreadDescription(0, L"FrameCompanyWorkerThread");
        ++workerCount;
    }
}

// Each live worker gets one permit to wake and see stop. Joining comes before the lists and
// handles go, as workers use both. Requests still queued are freed without a hand-over, so no
// borrower may be waiting by now.
FrameCompany::~FrameCompany() {
    int live;
    {
        Locked locked(&fetcherLock);
        stop = 1;
        live = workerCount;
    }
    ReleaseSemaphore(workSemaphore, live, nullptr);
    for (std::thread& worker : workers) worker.join();
    FlushList(requests);
    FlushList(inProgress);
    FlushList(freeRequests);
    CloseHandle(workSemaphore);
    CloseHandle(readsSemaphore);
    DeleteCriticalSection(&fetcherLock);
    DeleteCriticalSection(&readLock);
}

ImgBuffer* FrameCompany::BorrowImage(const FrameDesc& desc) {
    if (ImgBuffer* hit = cache.Borrow(desc)) return hit;
    int slot;
    HANDLE ready;
    {
        Locked locked(&fetcherLock);
        // Looked up again under the lock, because a worker may have stored the frame since the
        // first try. Serve stores a frame and drops its request under one hold of this lock, so a
        // finished frame cannot be missed in between.
        if (ImgBuffer* hit = cache.Borrow(desc)) return hit;
        slot = slots.TakeSlot(ready);
        WorkQueueEl* joined = FindEquivalent(requests, desc);
        if (!joined) joined = FindEquivalent(inProgress, desc);
        if (joined) {
            joined->waitingSlots.Append(slot);
        } else {
            WorkQueueEl* request;
            if (freeRequests.count > 0)
                request = freeRequests[--freeRequests.count];
            else
                request = new WorkQueueEl;
            request->desc = new FrameDesc(desc);
            request->waitingSlots.Append(slot);
            requests.Append(request);
            ReleaseSemaphore(workSemaphore, 1, nullptr);
        }
    }
    // Waits outside fetcherLock, which the workers need to finish the request. The result is null
    // when preparation failed.
    WaitForSingleObject(ready, INFINITE);
    return slots.TakeResult(slot);
}

ImgBuffer* FrameCompany::GetRawImage(const FrameDesc& desc) {
    if (!reader) return nullptr;
    ReaderControl request;
    request.alpha = desc.alphaWanted;
    request.sampleType = desc.readSampleType;
    request.rangeAdjustment = desc.rangeAdjustment;
    ImgBuffer* frame;
    // Either the lock admits a single read, or the semaphore admits as many as it has permits.
    if (read1FAtATime) {
        Locked locked(&readLock);
        frame = reader->GetImage(desc.frame, request);
    } else {
        WaitForSingleObject(readsSemaphore, INFINITE);
        frame = reader->GetImage(desc.frame, request);
        ReleaseSemaphore(readsSemaphore, 1, nullptr);
    }
    if (alphaLoader.kind != 0 && frame && request.alpha &&
        (alphaLoader.explicitAlpha || frame->HasAlpha() != 1)) {
        RString name = reader->ImageName(desc.frame);
        if (name.Length() == 0) name = shotPath;
        // Found but not read: attaching it needs an image-file reader, which the core lacks.
        alphaLoader.CheckSeparateAlpha(desc.frame, name);
    }
    return frame;
}

// Needs fetcherLock. The descriptor is deleted here, so references to it, such as desc in Serve,
// end with this call.
void FrameCompany::DoneWithWorkQueueEl(WorkQueueEl* request) {
    delete request->desc;
    request->desc = nullptr;
    request->waitingSlots.count = 0;
    freeRequests.Append(request);
}

void FrameCompany::FlushList(Tab<WorkQueueEl*>& list) {
    for (int i = 0; i < list.count; ++i) {
        delete list[i]->desc;
        delete list[i];
    }
    list.count = 0;
}

ImgBuffer* FrameCompany::Placeholder() {
    int width = 0, height = 0;
    {
        Locked fetcher(&fetcherLock);
        Locked ram(&ramgr.lock);
        if (cache.low >= 0) {
            width = cache.entries[cache.low].frame->Wid();
            height = cache.entries[cache.low].frame->Hei();
        }
    }
    if (width <= 4) {
        width = kPlaceholderWidth;
        height = kPlaceholderHeight;
    }
    return MakePlaceholderImgBuffer(width, height);
}

void FrameCompany::Serve(WorkQueueEl* request) {
    const FrameDesc& desc = *request->desc;
    ImgBuffer* prepared = nullptr;
    try {
        ImgBuffer* raw = GetRawImage(desc);
        int sourceType = raw ? raw->SourceType() : -1;
        // A second read is tried only if memory was actually given up.
        if (!raw && ramgr.ReduceMemory() > 0) raw = GetRawImage(desc);
        if (!raw) raw = Placeholder();
        const FrameDesc preparation(desc);
        prepared = PrepareShotFrame(prep_ui_active, preparation, raw, 0, 0);
        if (prepared) {
            prepared->frame = desc.frame;
            prepared->SetSourceType(sourceType);
        }
    } catch (...) {
        prepared = nullptr;  // nothing unwinds out of a worker: the borrowers get no frame
    }

    // Held to the end: a borrower finds either the request in inProgress, and joins it in time for
    // the hand-over, or its outcome.
    Locked locked(&fetcherLock);
    Remove(inProgress, request);
    ramgr.TrimToBudget();
    // The worker keeps its own claim until the hand-over: another fetcher may evict the frame
    // from this cache as soon as ramgr's lock is left.
    if (prepared) prepared->AddRef();
    {
        Locked ram(&ramgr.lock);
        const int index = desc.frame;
        const bool held = index >= 0 && index < cache.valid.count && cache.valid[index];
        // An entry already held for this frame number goes first, even when no new frame takes its
        // place.
        if (held) cache.IntClobber(index);
        if (prepared)
            cache.Store(index, desc, prepared);
        else if (held)
            cache.TrimRange();
    }
    for (int i = 0; i < request->waitingSlots.count; ++i) slots.HandOver(request->waitingSlots[i], prepared);
    // Released only after the loop, where HandOver took a reference for each waiting slot.
    if (prepared) prepared->Release();
    DoneWithWorkQueueEl(request);
}

void FrameCompany::WorkerLoop() {
    for (;;) {
        WaitForSingleObject(workSemaphore, INFINITE);
        EnterCriticalSection(&fetcherLock);
        // Tested before the queue, so shutdown does not wait for queued requests to be served.
        if (stop) {
            --workerCount;
            LeaveCriticalSection(&fetcherLock);
            return;
        }
        if (requests.count == 0) {
            LeaveCriticalSection(&fetcherLock);
            continue;
        }
        WorkQueueEl* request = requests[0];
        RemoveAt(requests, 0);
        // The frame may have been stored while the request was queued; its borrowers are then
        // served without a read.
        if (ImgBuffer* cached = cache.Borrow(*request->desc)) {
            for (int i = 0; i < request->waitingSlots.count; ++i)
                slots.HandOver(request->waitingSlots[i], cached);
            cached->Release();
            DoneWithWorkQueueEl(request);
            LeaveCriticalSection(&fetcherLock);
            continue;
        }
        WorkQueueEl* running = nullptr;
        for (int i = 0; i < inProgress.count && !running; ++i)
            if (inProgress[i]->desc->frame == request->desc->frame &&
                request->desc->Equiv(*inProgress[i]->desc))
                running = inProgress[i];
        // The slots move to the equivalent request in progress. Its worker cannot have handed out
        // the frame yet, since that happens under this lock together with leaving inProgress.
        if (running) {
            for (int i = 0; i < request->waitingSlots.count; ++i)
                running->waitingSlots.Append(request->waitingSlots[i]);
            DoneWithWorkQueueEl(request);
            LeaveCriticalSection(&fetcherLock);
            continue;
        }
        // Listed before the lock is left, so BorrowImage finds the request in one list or the
        // other.
        inProgress.Append(request);
        LeaveCriticalSection(&fetcherLock);
        Serve(request);
    }
}

void FrameCompanyWorkerThread(FrameCompany* fetcher) { fetcher->WorkerLoop(); }
