#include "Mave/Base/ParallelServer.h"

#include "Mave/Base/MyAssert.h"
#include "Rin/Semaphore.h"
#include "Rin/SystemInfo.h"
#include "Rin/Thread.h"

namespace {

int OnlineProcessors() {
    _SYSTEM_INFO info;
    GetSystemInfo(&info);
    return static_cast<int>(info.dwNumberOfProcessors);
}

// Workers of the last pool made.
int nthread = 0;

// The pool whose worker runs on this thread: a Run from inside its task would wait for itself.
thread_local ParallelServer* worker_of = nullptr;

void parallel_server(void* server) { static_cast<ParallelServer*>(server)->Worker(); }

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
    // Workers take their index on their first wake-up, when the number of running threads is final.
    for (int i = 0; i < wanted; ++i) {
        if (_beginthread(parallel_server, 0, this) != 0) {
            allStarted_ = false;
            break;
        }
        setThreadDescription(0, L"parallel_server");
        ++threads_;
    }
    nthread = threads_;
}

int ParallelServer::numThreads() { return nthread; }

void ParallelServer::Run(ParallelTask* task, int first, int nquant, int chunk) {
    myAssert(nquant >= 0);
    if (nquant == 0) return;
    if (chunk < 0) chunk = 0;
    if (nquant < chunk || threads_ == 0 || worker_of == this) {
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
    busy = 1;
    myReleaseLock(lock_);
    const int64_t chunks = (int64_t(nquant) + chunk - 1) / chunk;
    ReleaseSemaphore(work_, chunks < threads_ ? static_cast<int>(chunks) : threads_, nullptr);
    WaitForSingleObject(done_, INFINITE);
    busy = 0;
    ReleaseSemaphore(gate_, 1, nullptr);
}

void ParallelServer::Worker() {
    worker_of = this;
    const int started = _InterlockedIncrement(&startedWorkers_);
    int index = -1;
    for (;;) {
        WaitForSingleObject(work_, INFINITE);
        if (index < 0) index = started % threads_;
        int finished = 0;
        for (;;) {
            myAcquireLock(lock_);
            ParallelTask* task = task_;
            const int first = next_;
            const int count = remaining_ < chunk_ ? remaining_ : chunk_;
            next_ += count;
            remaining_ -= count;
            const int pending = pending_;
            pending_ -= finished;
            myReleaseLock(lock_);
            if (count == 0) {
                // The worker that finished the run's final items reports the end.
                if (finished != 0 && pending == finished) ReleaseSemaphore(done_, 1, nullptr);
                break;
            }
            task->Run(first, count, index);
            finished = count;
        }
    }
}

void RunParallelTask(ParallelTask* task, int first, int count, int chunk) {
    if (!task_server || ParallelServer::numThreads() == 0 || task_server->busy)
        task->Run(first, count, 0);
    else
        task_server->Run(task, first, count, chunk);
}
