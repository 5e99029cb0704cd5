#pragma once
// The bytes a block from the malloc family can hold, which may be more than were asked for.

#include <cstddef>

#ifdef __APPLE__
#include <malloc/malloc.h>
#else
#include <malloc.h>
#endif

inline size_t UsableBytes(void* block) {
#ifdef __APPLE__
    return malloc_size(block);
#else
    return malloc_usable_size(block);
#endif
}
