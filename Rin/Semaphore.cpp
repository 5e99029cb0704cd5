#include "Rin/Semaphore.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>

#include "Rin/Futex.h"

namespace {

using Clock = std::chrono::steady_clock;

// Most waits of the worker pool end within microseconds: a waiter polls this long before it sleeps.
constexpr auto kSpinTime = std::chrono::microseconds(20);

// The platform semaphore behind both kinds of handle: one word holding the count (low half, also the
// futex the sleepers wait on) and the number of sleepers (high half). A signal is one atomic update,
// plus a wake-up call only when someone sleeps; it touches the semaphore no more after the update, so
// a waiter may close the handle as soon as its wait returns.
class CountingSemaphore {
  public:
    explicit CountingSemaphore(uint32_t count) : state_(count) {}

    void Signal(int times) {
        const uint64_t wanted = static_cast<uint64_t>(times);
        uint64_t state = state_.load();
        uint64_t added;
        do {
            added = wanted < kMaxCount - Count(state) ? wanted : kMaxCount - Count(state);
        } while (!state_.compare_exchange_weak(state, state + added));
        if (state >> 32) FutexWake(&state_, times);
    }

    DWORD Wait(DWORD milliseconds) {
        if (Take()) return WAIT_OBJECT_0;
        if (milliseconds == 0) return WAIT_TIMEOUT;
        const bool forever = milliseconds == INFINITE;
        const Clock::time_point deadline =
            Clock::now() + std::chrono::milliseconds(forever ? 0 : milliseconds);
        // A finite timeout is at least a millisecond, longer than the spin.
        if (SpinFor(kSpinTime,
                    [this] { return Count(state_.load(std::memory_order_relaxed)) != 0 && Take(); }))
            return WAIT_OBJECT_0;
        return Block(forever, deadline);
    }

  private:
    static constexpr uint64_t kSleeper = uint64_t(1) << 32;
    static constexpr uint64_t kMaxCount = 0xFFFFFFFFu;

    static uint64_t Count(uint64_t state) { return state & kMaxCount; }

    bool Take() {
        uint64_t state = state_.load();
        while (Count(state) != 0)
            if (state_.compare_exchange_weak(state, state - 1)) return true;
        return false;
    }

    // Sleeps as one of the sleepers until the count is positive and takes one, or until the deadline.
    DWORD Block(bool forever, Clock::time_point deadline) {
        uint64_t state = state_.fetch_add(kSleeper) + kSleeper;
        for (;;) {
            if (Count(state) != 0) {
                if (state_.compare_exchange_weak(state, state - 1 - kSleeper)) return WAIT_OBJECT_0;
                continue;
            }
            timespec timeout{};
            if (!forever) {
                const auto left = deadline - Clock::now();
                if (left <= Clock::duration::zero()) {
                    // Leave only while the count is still 0, or a wake-up meant for us could be lost.
                    if (state_.compare_exchange_weak(state, state - kSleeper)) return WAIT_TIMEOUT;
                    continue;
                }
                const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
                timeout.tv_sec = static_cast<time_t>(ns / 1000000000);
                timeout.tv_nsec = static_cast<long>(ns % 1000000000);
            }
            // The sleepers wait on the count's half of the word for it to leave 0.
            FutexWait(&state_, 0, forever ? nullptr : &timeout);
            state = state_.load();
        }
    }

    std::atomic<uint64_t> state_;
    static_assert(sizeof(std::atomic<uint64_t>) == 8 && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
                  "the count must be the word's first half");
};

class MacSema : public MacKernelObject {
  public:
    explicit MacSema(int count) : semaphore(static_cast<uint32_t>(count)) {}
    int GetType() const override { return kSemaphore; }
    DWORD WaitForSingleObject(DWORD milliseconds) override { return semaphore.Wait(milliseconds); }
    BOOL Close() override { return 1; }

    CountingSemaphore semaphore;
};

class MacEvent : public MacKernelObject {
  public:
    explicit MacEvent(bool signalled) : semaphore(signalled ? 1 : 0) {}
    int GetType() const override { return kEvent; }
    DWORD WaitForSingleObject(DWORD milliseconds) override { return semaphore.Wait(milliseconds); }
    BOOL Close() override { return 1; }

    CountingSemaphore semaphore;
};

}  // namespace

HANDLE CreateSemaphore(void*, int initialCount, int, const char*) {
    return WrapKernelObject(new MacSema(initialCount > 0 ? initialCount : 0));
}

BOOL ReleaseSemaphore(HANDLE semaphore, int count, int*) {
    MacKernelObject* object = HandleObject(semaphore);
    if (!object || object->GetType() != MacKernelObject::kSemaphore) return 0;
    if (count > 0) static_cast<MacSema*>(object)->semaphore.Signal(count);
    return 1;
}

HANDLE CreateEvent(void*, BOOL, BOOL initiallySignalled, const char*) {
    return WrapKernelObject(new MacEvent(initiallySignalled != 0));
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    if (!handle) return WAIT_OBJECT_0;
    MacKernelObject* object = HandleObject(handle);
    return object ? object->WaitForSingleObject(milliseconds) : WAIT_OBJECT_0;
}
