/*
 * Implements the image effect suite as a table of C functions over the host's Effect, Clip and
 * Instance objects. Each function turns its handle back into an object, refuses it with a status
 * if that fails, and passes the work on. All but abortQuery run inside Guarded, so exceptions end
 * as status codes. Image memory is handled here in full: blocks are kept in a set under one mutex,
 * and a handle is valid while its block is in that set.
 */
#include <cstdlib>
#include <mutex>
#include <unordered_set>

#include "Plugins/OpenFX/Host/Effect.h"
#include "Plugins/OpenFX/Host/HostSuites.h"
#include "Plugins/OpenFX/Host/Instance.h"

namespace ofxhost {
namespace {

// Image memory: 16-byte aligned, counted locks.
struct ImageMemory {
    void* data;
    // Lets imageMemoryUnlock refuse a call without a matching lock. Locking does not move or pin
    // anything, as data keeps its address for the block's whole life.
    int locks = 0;
};

// Guards gMemory and the lock counts of the blocks in it.
std::mutex gMemoryMutex;
std::unordered_set<ImageMemory*> gMemory;

// The caller must hold gMemoryMutex. The handle is looked up as a plain pointer value and not
// dereferenced, so an unknown or null one just gives null.
ImageMemory* findMemory(OfxImageMemoryHandle handle) {
    auto* memory = reinterpret_cast<ImageMemory*>(handle);
    return gMemory.count(memory) ? memory : nullptr;
}

OfxStatus getPropertySet(OfxImageEffectHandle handle, OfxPropertySetHandle* props) {
    return Guarded([&] {
        Effect* effect = Effect::fromHandle(handle);
        // A null result pointer is answered like a bad handle, here and in the other getters that
        // return a single value.
        if (!effect || !props) return kOfxStatErrBadHandle;
        *props = effect->props().handle();
        return kOfxStatOK;
    });
}

OfxStatus getParamSet(OfxImageEffectHandle handle, OfxParamSetHandle* set) {
    return Guarded([&] {
        Effect* effect = Effect::fromHandle(handle);
        if (!effect || !set) return kOfxStatErrBadHandle;
        *set = effect->params().handle();
        return kOfxStatOK;
    });
}

// Clips can be defined only while a plug-in describes itself for a context, hence the check on the
// kind. props is optional and is set only when the definition succeeded.
OfxStatus clipDefine(OfxImageEffectHandle handle, const char* name, OfxPropertySetHandle* props) {
    return Guarded([&] {
        Effect* effect = Effect::fromHandle(handle);
        if (!effect || effect->kind() != EffectKind::ContextDescriptor) return kOfxStatErrBadHandle;
        if (!name || !*name) return kOfxStatErrValue;
        Clip* clip = nullptr;
        const OfxStatus status = effect->defineClip(name, &clip);
        if (status == kOfxStatOK && props) *props = clip->props().handle();
        return status;
    });
}

// Both results are optional, so a caller may ask for the clip, its properties or neither. A null
// name is treated as a clip that does not exist.
OfxStatus clipGetHandle(OfxImageEffectHandle handle, const char* name, OfxImageClipHandle* clip,
                        OfxPropertySetHandle* props) {
    return Guarded([&] {
        Effect* effect = Effect::fromHandle(handle);
        if (!effect) return kOfxStatErrBadHandle;
        Clip* c = name ? effect->findClip(name) : nullptr;
        if (!c) return kOfxStatErrUnknown;
        if (clip) *clip = c->handle();
        if (props) *props = c->props().handle();
        return kOfxStatOK;
    });
}

OfxStatus clipGetPropertySet(OfxImageClipHandle handle, OfxPropertySetHandle* props) {
    return Guarded([&] {
        Clip* clip = Clip::fromHandle(handle);
        if (!clip || !props) return kOfxStatErrBadHandle;
        *props = clip->props().handle();
        return kOfxStatOK;
    });
}

// The region argument is unnamed because it is ignored. Clips of descriptors have no instance, so
// asking them for an image is a bad handle.
OfxStatus clipGetImage(OfxImageClipHandle handle, OfxTime time, const OfxRectD*,
                       OfxPropertySetHandle* image) {
    return Guarded([&] {
        Clip* clip = Clip::fromHandle(handle);
        if (!clip || !clip->effect()->instance || !image) return kOfxStatErrBadHandle;
        return clip->effect()->instance->clipImage(*clip, time, image);
    });
}

// The image handle is all the caller passes, so the lookup is a static function of Instance and
// not a call through a clip.
OfxStatus clipReleaseImage(OfxPropertySetHandle image) {
    return Guarded([&] { return Instance::ReleaseImage(image) ? kOfxStatOK : kOfxStatErrBadHandle; });
}

OfxStatus clipGetRegionOfDefinition(OfxImageClipHandle handle, OfxTime time, OfxRectD* rod) {
    return Guarded([&] {
        Clip* clip = Clip::fromHandle(handle);
        if (!clip || !clip->effect()->instance || !rod) return kOfxStatErrBadHandle;
        return clip->effect()->instance->clipRegionOfDefinition(*clip, time, rod);
    });
}

// Returns a plain int, not a status, so it cannot use Guarded. A bad handle, an effect without an
// instance and an exception all read as not aborted.
int abortQuery(OfxImageEffectHandle handle) {
    try {
        Effect* effect = Effect::fromHandle(handle);
        return effect && effect->instance && effect->instance->aborted() ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

OfxStatus imageMemoryAlloc(OfxImageEffectHandle, size_t bytes, OfxImageMemoryHandle* handle) {
    return Guarded([&] {
        if (!handle) return kOfxStatErrValue;
        // aligned_alloc wants a multiple of the alignment, so 20 bytes become 32. A size close to
        // the maximum wraps around to a smaller number, which the next line detects and reports as
        // out of memory. Zero bytes still get a 16-byte block, so success gives a real pointer.
        const size_t rounded = (bytes + 15) / 16 * 16;
        void* data = rounded >= bytes ? std::aligned_alloc(16, rounded ? rounded : 16) : nullptr;
        if (!data) return kOfxStatErrMemory;
        auto* memory = new ImageMemory{data};
        // Taken only now, so that allocating does not hold up other threads.
        std::lock_guard<std::mutex> lock(gMemoryMutex);
        gMemory.insert(memory);
        *handle = reinterpret_cast<OfxImageMemoryHandle>(memory);
        return kOfxStatOK;
    });
}

OfxStatus imageMemoryFree(OfxImageMemoryHandle handle) {
    return Guarded([&] {
        std::lock_guard<std::mutex> lock(gMemoryMutex);
        ImageMemory* memory = findMemory(handle);
        if (!memory) return kOfxStatErrBadHandle;
        // Removed from the set and deleted under one lock, so no other thread can find the block
        // in between.
        gMemory.erase(memory);
        std::free(memory->data);
        delete memory;
        return kOfxStatOK;
    });
}

OfxStatus imageMemoryLock(OfxImageMemoryHandle handle, void** data) {
    return Guarded([&] {
        std::lock_guard<std::mutex> lock(gMemoryMutex);
        ImageMemory* memory = findMemory(handle);
        // Both checks come before the count goes up, so a refused call needs no unlock.
        if (!memory || !data) return kOfxStatErrBadHandle;
        ++memory->locks;
        *data = memory->data;
        return kOfxStatOK;
    });
}

OfxStatus imageMemoryUnlock(OfxImageMemoryHandle handle) {
    return Guarded([&] {
        std::lock_guard<std::mutex> lock(gMemoryMutex);
        ImageMemory* memory = findMemory(handle);
        if (!memory) return kOfxStatErrBadHandle;
        // Keeps the count from going below zero; the block stays valid after such a call.
        if (memory->locks == 0) return kOfxStatErrValue;
        --memory->locks;
        return kOfxStatOK;
    });
}

// Filled by position, so the order must follow the fields of OfxImageEffectSuiteV1. The table is
// constant and static, so the pointer handed out stays valid.
const OfxImageEffectSuiteV1 kSuite = {
    getPropertySet,     getParamSet,      clipDefine,       clipGetHandle,
    clipGetPropertySet, clipGetImage,     clipReleaseImage, clipGetRegionOfDefinition,
    abortQuery,         imageMemoryAlloc, imageMemoryFree,  imageMemoryLock,
    imageMemoryUnlock,
};

}  // namespace

const void* ImageEffectSuiteV1() { return &kSuite; }

}  // namespace ofxhost
