/*
 * Serves the plug-in's memory requests with aligned blocks and records each one in a set shared by
 * all threads. Freeing looks the pointer up there first, so only a recorded block reaches
 * std::free.
 */
#include <cstdlib>
#include <mutex>
#include <unordered_set>

#include "Plugins/OpenFX/Api/ofxMemory.h"
#include "Plugins/OpenFX/Host/HostSuites.h"

namespace ofxhost {
namespace {

// Blocks handed out, so that freeing anything else is refused.
std::mutex gMutex;
std::unordered_set<void*> gBlocks;

constexpr size_t kAlignment = 64;

OfxStatus memoryAlloc(void*, size_t bytes, void** data) {
    return Guarded([&] {
        if (!data) return kOfxStatErrValue;
        // aligned_alloc wants a multiple of the alignment: 100 bytes become 128, and 0 bytes still
        // get a block of 64. Near the top of size_t the sum wraps to a small number, which the
        // comparison with bytes catches.
        const size_t rounded = (bytes + kAlignment - 1) / kAlignment * kAlignment;
        void* block =
            rounded >= bytes ? std::aligned_alloc(kAlignment, rounded ? rounded : kAlignment) : nullptr;
        if (!block) return kOfxStatErrMemory;
        std::lock_guard<std::mutex> lock(gMutex);
        gBlocks.insert(block);
        *data = block;
        return kOfxStatOK;
    });
}

OfxStatus memoryFree(void* data) {
    return Guarded([&] {
        if (!data) return kOfxStatOK;
        std::lock_guard<std::mutex> lock(gMutex);
        if (!gBlocks.erase(data)) return kOfxStatErrBadHandle;
        std::free(data);
        return kOfxStatOK;
    });
}

const OfxMemorySuiteV1 kSuite = {memoryAlloc, memoryFree};

}  // namespace

const void* MemorySuiteV1() { return &kSuite; }

}  // namespace ofxhost
