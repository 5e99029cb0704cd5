/*
 * Gives plug-ins parallel calls on the host's thread pool and mutexes that they hold through
 * opaque handles. Threading requests are passed on to ThreadPool, while the mutexes are built here
 * from a standard mutex, a condition variable, an owner and a count. The standard mutex is held
 * only while owner and count are read or changed, not for as long as the plug-in keeps its lock.
 */
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Plugins/OpenFX/Host/HostSuites.h"
#include "Plugins/OpenFX/Host/ThreadPool.h"

namespace ofxhost {
namespace {

// A recursive mutex that knows its owner, so that a wrong unlock is refused instead of undefined.
struct HostMutex {
    static constexpr uint32_t kMagic = 0x4d555458;  // "MUTX"
    uint32_t magic = kMagic;
    std::mutex mutex;
    std::condition_variable released;
    std::thread::id owner;
    // The locks the owner holds; 0 means the mutex is free.
    int count = 0;
};

HostMutex* fromHandle(OfxMutexHandle handle) {
    auto* m = reinterpret_cast<HostMutex*>(handle);
    return m && m->magic == HostMutex::kMagic ? m : nullptr;
}

OfxStatus multiThread(OfxThreadFunctionV1 fn, unsigned int n, void* arg) {
    return Guarded([&] { return ThreadPool::Global().run(fn, n, arg); });
}

OfxStatus numCPUs(unsigned int* n) {
    if (!n) return kOfxStatErrValue;
    return Guarded([&] {
        *n = ThreadPool::Global().size();
        return kOfxStatOK;
    });
}

OfxStatus threadIndex(unsigned int* index) {
    if (!index) return kOfxStatErrValue;
    *index = ThreadPool::currentIndex();
    return kOfxStatOK;
}

int isSpawnedThread() { return ThreadPool::isPoolThread() ? 1 : 0; }

// The creator holds lockCount locks at once (none when lockCount is 0 or less).
OfxStatus mutexCreate(OfxMutexHandle* handle, int lockCount) {
    return Guarded([&] {
        if (!handle) return kOfxStatErrValue;
        auto* m = new HostMutex;
        // With lockCount 2 the creating thread must unlock twice before another thread can get in.
        // The handle is not out yet, so the fields can be set without locking.
        if (lockCount > 0) {
            m->owner = std::this_thread::get_id();
            m->count = lockCount;
        }
        *handle = reinterpret_cast<OfxMutexHandle>(m);
        return kOfxStatOK;
    });
}

OfxStatus mutexDestroy(const OfxMutexHandle handle) {
    HostMutex* m = fromHandle(handle);
    if (!m) return kOfxStatErrBadHandle;
    m->magic = 0;
    delete m;
    return kOfxStatOK;
}

OfxStatus mutexLock(const OfxMutexHandle handle) {
    HostMutex* m = fromHandle(handle);
    if (!m) return kOfxStatErrBadHandle;
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(m->mutex);
    // The owner passes at once and only raises the count, which is what makes the mutex recursive.
    // Other threads sleep here, with m->mutex released, until the count is 0.
    m->released.wait(lock, [&] { return m->count == 0 || m->owner == self; });
    m->owner = self;
    ++m->count;
    return kOfxStatOK;
}

OfxStatus mutexUnLock(const OfxMutexHandle handle) {
    HostMutex* m = fromHandle(handle);
    if (!m) return kOfxStatErrBadHandle;
    std::lock_guard<std::mutex> lock(m->mutex);
    // Refuses an unlock of a free mutex or by a thread that is not the owner, and changes nothing.
    if (m->count == 0 || m->owner != std::this_thread::get_id()) return kOfxStatErrValue;
    if (--m->count == 0) {
        m->owner = std::thread::id();
        // Waking one thread is enough, since only one can take the mutex. Inner unlocks, where the
        // count stays above 0, wake nobody.
        m->released.notify_one();
    }
    return kOfxStatOK;
}

OfxStatus mutexTryLock(const OfxMutexHandle handle) {
    HostMutex* m = fromHandle(handle);
    if (!m) return kOfxStatErrBadHandle;
    const std::thread::id self = std::this_thread::get_id();
    std::lock_guard<std::mutex> lock(m->mutex);
    // Fails instead of waiting when another thread is the owner; the owner itself gets one more
    // lock, as in mutexLock.
    if (m->count != 0 && m->owner != self) return kOfxStatFailed;
    m->owner = self;
    ++m->count;
    return kOfxStatOK;
}

const OfxMultiThreadSuiteV1 kSuite = {multiThread,  numCPUs,   threadIndex, isSpawnedThread, mutexCreate,
                                      mutexDestroy, mutexLock, mutexUnLock, mutexTryLock};

}  // namespace

const void* MultiThreadSuiteV1() { return &kSuite; }

}  // namespace ofxhost
