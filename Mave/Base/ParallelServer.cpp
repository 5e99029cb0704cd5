#include "Mave/Base/ParallelServer.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>

#include "Mave/Base/MyAssert.h"
#include "Mave/Base/RunnableThreads.h"
#include "Rin/Futex.h"
#include "Rin/Semaphore.h"
#include "Rin/SystemInfo.h"
#include "Rin/Thread.h"

namespace {

int OnlineProcessors() {
    _SYSTEM_INFO info;
    GetSystemInfo(&info);
    return static_cast<int>(info.dwNumberOfProcessors);
}

// Threads of the last pool made, its callers included.
int nthread = 0;

// The pool whose task runs on this thread (a worker, or a caller taking chunks): a Run from inside
// its task would wait for itself.
thread_local ParallelServer* worker_of = nullptr;

// Every pool made: pools are never destroyed, and one without workers has no thread that holds it.
std::atomic<ParallelServer*> pools{nullptr};

void parallel_server(void* server) { static_cast<ParallelServer*>(server)->Worker(); }

int64_t Microseconds() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// The calling thread's processor time.
int64_t ThreadMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return int64_t(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// The machine's load is read again after this long.
constexpr int64_t kSampleMicroseconds = 2000;
// Workers spin this long after a run before they sleep, and count as running meanwhile.
constexpr int64_t kSpinAfterRunMicroseconds = 30;
// A run wakes one worker onto a busy processor for each this much processor time its rest would keep
// the caller busy at the pace so far: a worker there gets a share of a processor, worth more than
// waiting up to a scheduler slice for one that was preempted holding a chunk. Processor time, as a
// caller that was itself preempted has not gone slower.
constexpr int64_t kRestPerBusyWorkerMicroseconds = 4000;
// Once workers are woken onto busy processors, the caller keeps this much of a run's processor time at its
// end to itself: a worker put aside holding one of the last chunks would hold up the run's end, while one
// put aside earlier is back by the time the caller has done these.
constexpr int64_t kCallerTailMicroseconds = 3000;
// A caller that has run out of chunks polls this long for the workers to finish before it sleeps. Beside
// a busy load they may have been put aside for a scheduler slice; a caller that slept meanwhile would find
// its processor handed to another process.
constexpr auto kCallerSpin = std::chrono::microseconds(3000);
// The caller's pace is trusted once it has been measured over this much processor time: one short
// chunk can cost far more than its share on a crowded machine.
constexpr int64_t kPaceSampleMicroseconds = 1000;

}  // namespace

int max_threads = OnlineProcessors();
ParallelServer* task_server = nullptr;

void CheckMaxThreads() { max_threads = OnlineProcessors(); }

ParallelServer::ParallelServer(int requested) {
    max_threads = OnlineProcessors();
    const int wanted = requested < max_threads ? requested : max_threads;
    gate_ = CreateSemaphore(nullptr, 1, 10, nullptr);
    work_ = CreateSemaphore(nullptr, 0, 1000000, nullptr);
    done_ = CreateSemaphore(nullptr, 0, 10, nullptr);
    // The caller of each run is its thread 0, so one thread fewer is started; workers are 1 upwards.
    for (int i = 1; i < wanted; ++i) {
        if (_beginthread(parallel_server, 0, this) != 0) {
            allStarted_ = false;
            break;
        }
        setThreadDescription(0, L"parallel_server");
        ++workers_;
    }
    threads_ = wanted > 0 ? workers_ + 1 : 0;
    processors_ = max_threads;
    wakeAll_ = getenv("QV_POOL_WAKE_ALL") != nullptr;
    earlier_ = pools.exchange(this);
    nthread = threads_;
}

int ParallelServer::numThreads() { return nthread; }

void ParallelServer::Run(ParallelTask* task, int first, int nquant, int chunk) {
    myAssert(nquant >= 0);
    if (nquant == 0) return;
    if (chunk < 0) chunk = 0;
    if (nquant < chunk || workers_ == 0 || worker_of == this) {
        task->Run(first, nquant, 0);
        return;
    }
    WaitForSingleObject(gate_, INFINITE);
    if (chunk == 0) chunk = static_cast<int>((int64_t(nquant) + threads_ - 1) / threads_);
    myAcquireLock(lock_);
    task_ = task;
    next_ = first;
    remaining_ = nquant;
    chunk_ = chunk;
    pending_ = nquant;
    reserve_ = 0;
    busy = 1;
    myReleaseLock(lock_);
    const int64_t others = (int64_t(nquant) + chunk - 1) / chunk - 1;
    asleep_ = others < workers_ ? static_cast<int>(others) : workers_;
    woken_ = 0;
    items_ = nquant;
    runStart_ = Microseconds();
    cpuTaken_ = 0;
    tail_ = 0;
    onlyOntoIdle_ = task->WaitsOnEarlierItems();
    WakeOntoIdle(runStart_, others, 0);
    ParallelServer* const outer = worker_of;
    worker_of = this;
    const bool finishedRun = TakeChunks(0);
    worker_of = outer;
    if (!finishedRun) WaitForRunEnd();
    runEnd_ = Microseconds();
    busy = 0;
    ReleaseSemaphore(gate_, 1, nullptr);
}

void ParallelServer::WaitForRunEnd() {
    if (SpinFor(kCallerSpin, [this] { return WaitForSingleObject(done_, 0) == WAIT_OBJECT_0; })) return;
    WaitForSingleObject(done_, INFINITE);
}

void ParallelServer::WakeOntoIdle(int64_t now, int64_t chunksLeft, int64_t ontoBusy) {
    if (wakeAll_) {
        idle_ = workers_;
    } else if (now - sampled_ >= kSampleMicroseconds && now - runEnd_ >= kSpinAfterRunMicroseconds) {
        sampled_ = now;
        const int runnable = RunnableThreads();
        // Runnable threads other than the caller and the workers awake.
        const int otherThreads = runnable - 1 - awake_.load(std::memory_order_relaxed);
        idle_ = runnable < 0 ? workers_ : processors_ - 1 - otherThreads;
    }
    int64_t wake = (idle_ > ontoBusy ? idle_ : ontoBusy) - woken_;
    if (wake > asleep_) wake = asleep_;
    if (wake > chunksLeft) wake = chunksLeft;
    if (wake <= 0) return;
    if (ontoBusy > idle_ && tail_ > 0) {
        myAcquireLock(lock_);
        reserve_ = tail_;
        myReleaseLock(lock_);
    }
    ReleaseSemaphore(work_, static_cast<int>(wake), nullptr);
    asleep_ -= static_cast<int>(wake);
    woken_ += static_cast<int>(wake);
}

bool ParallelServer::TakeChunks(int index) {
    int finished = 0;
    for (;;) {
        myAcquireLock(lock_);
        ParallelTask* task = task_;
        const int first = next_;
        // Workers leave the run's reserved last items to the caller.
        const int count = index != 0 && remaining_ <= reserve_ ? 0
                          : remaining_ < chunk_                ? remaining_
                                                               : chunk_;
        next_ += count;
        remaining_ -= count;
        const int pending = pending_;
        pending_ -= finished;
        const int remaining = remaining_, chunk = chunk_;
        myReleaseLock(lock_);
        if (count == 0) return finished != 0 && pending == finished;
        if (index == 0 && asleep_ > 0 && remaining > 0) {
            const int64_t now = Microseconds();
            WakeOntoIdle(now, (int64_t(remaining) + chunk - 1) / chunk,
                         onlyOntoIdle_ ? 0 : WorthWaking(now, remaining + count));
        }
        task->Run(first, count, index);
        finished = count;
    }
}

int64_t ParallelServer::WorthWaking(int64_t now, int64_t rest) {
    const int64_t taken = items_ - rest;
    // The wall clock first: it is cheaper to read and never behind the processor time, which is
    // measured from the first chunk that the wall clock finds worth it.
    if (taken <= 0 || (now - runStart_) * rest < kRestPerBusyWorkerMicroseconds * taken) return 0;
    const int64_t cpu = ThreadMicroseconds();
    if (cpuTaken_ == 0) {
        cpuStart_ = cpu;
        cpuTaken_ = taken;
    }
    if (cpu - cpuStart_ < kPaceSampleMicroseconds) return 0;
    const int64_t need = (cpu - cpuStart_) * rest / (taken - cpuTaken_);
    const int64_t tail =
        (kCallerTailMicroseconds * (taken - cpuTaken_) + cpu - cpuStart_ - 1) / (cpu - cpuStart_);
    tail_ = static_cast<int>(tail < rest ? tail : rest);
    return need / kRestPerBusyWorkerMicroseconds;
}

void ParallelServer::Worker() {
    worker_of = this;
    const int index = _InterlockedIncrement(&startedWorkers_);
    for (;;) {
        WaitForSingleObject(work_, INFINITE);
        awake_.fetch_add(1, std::memory_order_relaxed);
        // The thread that finished the run's final items reports the end.
        const bool finishedRun = TakeChunks(index);
        awake_.fetch_sub(1, std::memory_order_relaxed);
        if (finishedRun) ReleaseSemaphore(done_, 1, nullptr);
    }
}

void RunParallelTask(ParallelTask* task, int first, int count, int chunk) {
    if (!task_server || ParallelServer::numThreads() == 0 || task_server->busy)
        task->Run(first, count, 0);
    else
        task_server->Run(task, first, count, chunk);
}
