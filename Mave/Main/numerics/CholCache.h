#pragma once
// The reusable work buffers of both Cholesky solvers, owned by one user (one per solver run) and handed to
// each of its solves, one solve at a time. Buffers are sized for the largest order seen and never shrink.

#include <cstdint>

#include "Mave/Main/numerics/Matrix.h"

// A diagonal value of A and its index, for the static pivot order.
struct CholPivot {
    double value;
    int index;
};

// qsort order of pivot records: decreasing value, equal values by increasing index.
int CholPivCompare(const void* left, const void* right);

struct CholCache {
    int order = 0;                    // the n for which work, perm and vector were last sized
    double* work = nullptr;           // n×n, row stride n; becomes L (malloc family)
    int* perm = nullptr;              // perm[j]: the row and column of A at position j
    double* vector = nullptr;         // n doubles: substitution vector and column scratch
    Matrix* threadScratch = nullptr;  // one record per worker thread, resized on demand
    int threadScratchCount = 0;
    double* rowBuffers = nullptr;  // threads × (2n + 128) doubles for the pre-pivoting
    int64_t rowBufferDoubles = 0;
    CholPivot* pivots = nullptr;
    int pivotCapacity = 0;

    // One empty scratch record per worker thread of task_server (none without a pool).
    CholCache();
    CholCache(const CholCache&) = delete;
    CholCache& operator=(const CholCache&) = delete;
    ~CholCache();

    // Makes sure there are at least count scratch records, keeping the existing ones.
    void EnsureThreadScratch(int count);

    // Makes sure work, perm and vector hold order n; false when the allocator fails.
    bool EnsureOrder(int n);
};

// Worker threads of task_server; 0 without a pool.
int CholPoolThreads();
