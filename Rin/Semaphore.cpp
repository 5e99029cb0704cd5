#include "Rin/Semaphore.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace {

// The platform semaphore behind both kinds of handle.
class CountingSemaphore {
  public:
    explicit CountingSemaphore(int64_t count) : count_(count) {}

    void Signal(int times) {
        std::lock_guard<std::mutex> lock(mutex_);
        count_ += times;
        if (times == 1)
            ready_.notify_one();
        else
            ready_.notify_all();
    }

    DWORD Wait(DWORD milliseconds) {
        std::unique_lock<std::mutex> lock(mutex_);
        const auto available = [this] { return count_ > 0; };
        if (milliseconds == INFINITE)
            ready_.wait(lock, available);
        else if (!ready_.wait_for(lock, std::chrono::milliseconds(milliseconds), available))
            return WAIT_TIMEOUT;
        --count_;
        return WAIT_OBJECT_0;
    }

  private:
    std::mutex mutex_;
    std::condition_variable ready_;
    int64_t count_;
};

class MacSema : public MacKernelObject {
  public:
    explicit MacSema(int count) : semaphore(count) {}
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
