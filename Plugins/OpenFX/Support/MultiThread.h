#pragma once
// Work split over the host's threads through its multithread suite. Without the suite everything runs on
// the calling thread.

namespace OFX {
namespace MultiThread {

class Processor {
  public:
    virtual ~Processor() = default;

    // One share of the work; threadIndex runs from 0 to threadCount - 1.
    virtual void multiThreadFunction(unsigned threadIndex, unsigned threadCount) = 0;

    // Runs multiThreadFunction on threadCount host threads (the processor count when 0) and returns when
    // all have returned; on the calling thread as (0, 1) when the host has no multithread suite or one
    // thread is asked for. An exception raised by a share is raised again here once every thread has
    // returned; a host failure raises the suite exception.
    virtual void multiThread(unsigned threadCount = 0);
};

// The host's processor count; 1 without the suite or an answer.
unsigned getNumCPUs();

// Whether the calling thread is one the host spawned for multiThread; false without the suite.
bool isSpawnedThread();

}  // namespace MultiThread
}  // namespace OFX
