/*
 * Runs one function many times over a shared queue. A caller puts a job on its own stack, queues
 * one task per index and sleeps until the workers have counted the job down to zero. Callers hold
 * the resize lock shared for that whole time, so threads are replaced or joined only when no run
 * is in progress.
 */
#include "Plugins/OpenFX/Host/ThreadPool.h"

#include <atomic>
#include <exception>

namespace ofxhost {
namespace {

// Set for good in workers, and for a while in a caller that runs the work itself.
thread_local bool tPoolThread = false;
thread_local unsigned tIndex = 0;

}  // namespace

// Lives on the stack of run, so no worker may touch it after the count reaches zero and the mutex
// is released.
struct ThreadPool::Job {
    OfxThreadFunctionV1* fn;
    unsigned count;
    void* arg;
    std::mutex mutex;
    std::condition_variable done;
    unsigned remaining;
    // Atomic because several workers may set it at once, outside the job's mutex.
    std::atomic<bool> failed{false};
};

ThreadPool::ThreadPool(unsigned threads) {
    std::unique_lock<std::shared_mutex> lock(resizeMutex_);
    start(threads);
}

ThreadPool::~ThreadPool() {
    std::unique_lock<std::shared_mutex> lock(resizeMutex_);
    stop();
}

ThreadPool& ThreadPool::Global() {
    static ThreadPool pool(std::thread::hardware_concurrency());
    return pool;
}

void ThreadPool::start(unsigned threads) {
    stopping_ = false;
    // A thread the system cannot give leaves the pool smaller; without any, run works on the caller's.
    try {
        for (unsigned i = 0; i < (threads ? threads : 1); ++i) threads_.emplace_back([this] { work(); });
    } catch (const std::exception&) {  // std::system_error, or no memory for the list
    }
}

void ThreadPool::stop() {
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        stopping_ = true;
    }
    queueReady_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
}

void ThreadPool::resize(unsigned threads) {
    std::unique_lock<std::shared_mutex> lock(resizeMutex_);
    if (threads_.size() == (threads ? threads : 1)) return;
    stop();
    start(threads);
}

unsigned ThreadPool::size() const {
    std::shared_lock<std::shared_mutex> lock(resizeMutex_);
    return threads_.empty() ? 1 : static_cast<unsigned>(threads_.size());
}

bool ThreadPool::isPoolThread() { return tPoolThread; }

unsigned ThreadPool::currentIndex() { return tIndex; }

OfxStatus ThreadPool::run(OfxThreadFunctionV1* fn, unsigned n, void* arg) {
    // A worker waiting here would hold up a thread that its own tasks may need; with one thread it
    // would wait for ever.
    if (tPoolThread) return kOfxStatErrExists;
    if (!fn) return kOfxStatErrValue;
    if (n == 0) return kOfxStatOK;
    std::shared_lock<std::shared_mutex> running(resizeMutex_);
    if (threads_.empty()) return runHere(fn, n, arg);
    Job job;
    job.fn = fn;
    job.count = n;
    job.arg = arg;
    job.remaining = n;
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        for (unsigned i = 0; i < n; ++i) queue_.push_back({&job, i});
    }
    queueReady_.notify_all();
    std::unique_lock<std::mutex> lock(job.mutex);
    job.done.wait(lock, [&job] { return job.remaining == 0; });
    return job.failed ? kOfxStatFailed : kOfxStatOK;
}

OfxStatus ThreadPool::runHere(OfxThreadFunctionV1* fn, unsigned n, void* arg) {
    bool failed = false;
    tPoolThread = true;
    for (unsigned i = 0; i < n; ++i) {
        tIndex = i;
        try {
            fn(i, n, arg);
        } catch (...) {
            failed = true;
        }
    }
    tIndex = 0;
    tPoolThread = false;
    return failed ? kOfxStatFailed : kOfxStatOK;
}

void ThreadPool::work() {
    tPoolThread = true;
    for (;;) {
        Task task;
        {
            std::unique_lock<std::mutex> lock(queueMutex_);
            queueReady_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // An empty queue after the wait means the pool is stopping; queued tasks are taken
            // before a worker leaves.
            if (queue_.empty()) return;
            task = queue_.front();
            queue_.pop_front();
        }
        Job& job = *task.job;
        tIndex = task.index;
        try {
            job.fn(task.index, job.count, job.arg);
        } catch (...) {
            job.failed = true;
        }
        tIndex = 0;
        // Notifying under the mutex keeps run from seeing zero and destroying the job while
        // notify_all still uses it.
        std::lock_guard<std::mutex> lock(job.mutex);
        if (--job.remaining == 0) job.done.notify_all();
    }
}

}  // namespace ofxhost
