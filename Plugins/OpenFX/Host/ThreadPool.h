// The host's pool of render threads behind the multithread suite.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "Plugins/OpenFX/Api/ofxMultiThread.h"

namespace ofxhost {

class ThreadPool {
  public:
    explicit ThreadPool(unsigned threads);  // as many of the threads as the system gives
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // The process's pool, first sized to the processor count.
    static ThreadPool& Global();

    // Changes the number of threads (at least 1); waits for running work to finish first. The pool keeps
    // the threads the system gives; with none, run calls the functions one by one on its caller's thread.
    void resize(unsigned threads);
    unsigned size() const;  // the threads that work, at least 1

    // Calls fn(i, n, arg) for every i in 0 .. n-1 on the pool's threads, several at once, and returns when
    // all have returned. kOfxStatErrExists when called from a pool thread; kOfxStatFailed when a call
    // threw (the exception goes no further). Safe from several threads at once.
    OfxStatus run(OfxThreadFunctionV1* fn, unsigned n, void* arg);

    static bool isPoolThread();
    static unsigned currentIndex();  // 0 outside pool threads

  private:
    struct Job;
    struct Task {
        Job* job;
        unsigned index;
    };

    void start(unsigned threads);  // caller holds resizeMutex_ exclusively
    // run without pool threads: in index order on this thread, which counts as a pool thread meanwhile.
    static OfxStatus runHere(OfxThreadFunctionV1* fn, unsigned n, void* arg);
    void stop();  // caller holds resizeMutex_ exclusively
    void work();

    mutable std::shared_mutex resizeMutex_;  // shared while running work, exclusive to resize
    std::mutex queueMutex_;
    std::condition_variable queueReady_;
    std::deque<Task> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace ofxhost
