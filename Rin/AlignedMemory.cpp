#include "Rin/AlignedMemory.h"

#include <cstdlib>
#include <cstring>

// The allocator's own address is kept in the 8 bytes below the aligned address; an address that
// is aligned already is advanced by a whole alignment to make that room.
void* _aligned_malloc(uint32_t size, uint32_t alignment) {
    char* raw = static_cast<char*>(malloc(static_cast<size_t>(size) + alignment));
    if (!raw) return nullptr;
    const uintptr_t at = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (at + alignment) & ~static_cast<uintptr_t>(alignment - 1);
    char* block = raw + (aligned - at);
    memcpy(block - sizeof(char*), &raw, sizeof(char*));
    return block;
}

void _aligned_free(void* block) {
    if (!block) return;
    char* raw;
    memcpy(&raw, static_cast<char*>(block) - sizeof(char*), sizeof(char*));
    free(raw);
}
