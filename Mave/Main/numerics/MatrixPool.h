#pragma once
// Aligned scratch storage for the bundle adjustment's block matrices: requests are rounded up to 8 doubles
// and carved from chunks of at least 262100 doubles, so every block starts on a 64-byte boundary. Storage
// stays valid until Reset or destruction and is never returned block by block; after Reset the same
// sequence of requests receives the same addresses (unless a reused chunk was too small and replaced).
// A pool is used by one thread. Exhausted memory surfaces as std::bad_alloc from new[].

#include <vector>

struct MatrixPool {
    std::vector<double*> chunks;  // every chunk created, each from new[]
    std::vector<int> chunkSizes;  // each chunk's length in doubles
    double* cursor = nullptr;     // next free element of the current chunk
    int left = 0;                 // doubles left at cursor
    int current = 0;              // index of the current chunk
    int chunkCount = 0;           // number of chunks created

    MatrixPool() = default;
    MatrixPool(const MatrixPool&) = delete;
    MatrixPool& operator=(const MatrixPool&) = delete;
    ~MatrixPool();

    // Room for n doubles, 64-byte aligned. Alloc(0) returns the cursor (null for a new pool).
    double* Alloc(int n);

    // Rewinds to the first chunk; chunks are neither freed nor cleared.
    void Reset();

  private:
    void StartChunk(int index);
};
