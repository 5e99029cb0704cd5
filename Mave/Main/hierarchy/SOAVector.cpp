/*
 * Keeps the three coordinate arrays in step: they are allocated and freed together, so either all
 * exist at one capacity or all are null.
 */
#include "Mave/Main/hierarchy/SOAVector.h"

#include <cstdint>

#include "Rin/AlignedMemory.h"

SOAVector::~SOAVector() { Free(); }

void SOAVector::Free() {
    _aligned_free(x);
    _aligned_free(y);
    _aligned_free(z);
    x = y = z = nullptr;
    count = capacity = 0;
}

bool SOAVector::SetCount(int n) {
    if (n < 0) n = 0;
    if (n > capacity) {
        Free();
        const uint64_t bytes = uint64_t(n) * sizeof(double);
        // The size is handed on in 32 bits, so 536870912 doubles (4294967296 bytes) are refused,
        // after the old arrays are gone.
        if (bytes > UINT32_MAX) return false;
        const auto size = static_cast<uint32_t>(bytes);
        x = static_cast<double*>(_aligned_malloc(size, 64));
        y = static_cast<double*>(_aligned_malloc(size, 64));
        z = static_cast<double*>(_aligned_malloc(size, 64));
        if (!x || !y || !z) {
            Free();
            return false;
        }
        capacity = n;
    }
    count = n;
    return true;
}
