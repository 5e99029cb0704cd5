/*
 * Hands out blocks by moving a cursor through a list of chunks, adding a chunk when the list runs
 * out. Reset moves the cursor back to the first chunk, so later requests reuse the chunks in
 * creation order. cursor and left describe the same position and change together.
 */
#include "Mave/Main/numerics/MatrixPool.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr int kChunkDoubles = 262100;

}  // namespace

MatrixPool::~MatrixPool() {
    for (int i = 0; i < chunkCount; ++i) delete[] chunks[i];
    chunks.clear();
    chunkSizes.clear();
}

// Points cursor at chunk index, advanced to the next 64-byte boundary.
void MatrixPool::StartChunk(int index) {
    cursor = chunks[index];
    left = chunkSizes[index];
    const uintptr_t misalign = reinterpret_cast<uintptr_t>(cursor) % 64;
    if (misalign) {
        // A 16-byte misalignment skips (64 − 16) / 8 = 6 doubles; the skip is at most 7, hence the
        // 7 spare doubles in the chunk lengths.
        const int skip = static_cast<int>((64 - misalign) / sizeof(double));
        cursor += skip;
        left -= skip;
    }
}

double* MatrixPool::Alloc(int n) {
    const int c = (n + 7) & ~7;
    if (left < c) {
        if (current < chunkCount) ++current;
        if (current >= chunkCount) {
            const int length = std::max(kChunkDoubles, c + 7);
            chunks.reserve(chunkCount + 1);  // so that the appends below cannot throw after new[]
            chunkSizes.reserve(chunkCount + 1);
            chunks.push_back(new double[length]);
            chunkSizes.push_back(length);
            ++chunkCount;
        }
        StartChunk(current);
        if (left < c) {
            delete[] chunks[current];
            // Nulled first so that the destructor does not free the old block again if new[]
            // throws.
            chunks[current] = nullptr;
            chunks[current] = new double[c + 7];
            chunkSizes[current] = c + 7;
            StartChunk(current);
        }
    }
    double* block = cursor;
    cursor += c;
    left -= c;
    return block;
}

void MatrixPool::Reset() {
    current = 0;
    if (chunkCount > 0) {
        StartChunk(0);
    } else {
        cursor = nullptr;
        left = 0;
    }
}
