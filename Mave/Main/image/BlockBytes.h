#pragma once
// The usable size of a malloc block as the allocator reports it (it can exceed the size asked for).

#include <cstddef>

#ifdef __APPLE__
#include <malloc/malloc.h>
inline size_t UsableBlockBytes(void* block) { return malloc_size(block); }
#else
#include <malloc.h>
inline size_t UsableBlockBytes(void* block) { return malloc_usable_size(block); }
#endif
