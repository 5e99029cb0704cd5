#pragma once
// Aligned blocks for vector code. Safe from several threads.

#include <cstdint>

// A block of at least size bytes at a multiple of alignment (a power of two, at least 8), or null
// when memory runs out. Release it with _aligned_free.
void* _aligned_malloc(uint32_t size, uint32_t alignment);

// Releases a block of _aligned_malloc; null is ignored.
void _aligned_free(void* block);
