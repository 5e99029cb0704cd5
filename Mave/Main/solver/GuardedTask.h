#pragma once
// A bundle pool task whose allocation failures become a flag the caller reads after the run: nothing
// unwinds out of a worker.

#include <atomic>
#include <new>

#include "Mave/Base/ParallelServer.h"

class GuardedTask : public ParallelTask {
  public:
    void Run(int first, int count, int worker) override {
        if (count <= 0) return;
        try {
            Items(first, count, worker);
        } catch (const std::bad_alloc&) {
            failed.store(true);
        }
    }
    std::atomic<bool> failed{false};

  protected:
    // Items first .. first + count - 1 on the worker; may throw std::bad_alloc.
    virtual void Items(int first, int count, int worker) = 0;
};
