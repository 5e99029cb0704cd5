/*
 * Keeps the solvers' buffers alive between solves: EnsureOrder and EnsureThreadScratch grow them
 * when a solve needs more and otherwise return at once, and the destructor frees them. Growing may
 * move a buffer, so pointers into it have to be taken afterwards.
 */
#include "Mave/Main/numerics/CholCache.h"

#include <cstdlib>

#include "Mave/Base/ParallelServer.h"

int CholPivCompare(const void* left, const void* right) {
    const CholPivot& l = *static_cast<const CholPivot*>(left);
    const CholPivot& r = *static_cast<const CholPivot*>(right);
    if (l.value < r.value) return 1;
    if (l.value > r.value) return -1;
    return l.index < r.index ? -1 : l.index > r.index ? 1 : 0;
}

int CholPoolThreads() { return task_server ? ParallelServer::numThreads() : 0; }

CholCache::CholCache() { EnsureThreadScratch(CholPoolThreads()); }

CholCache::~CholCache() {
    free(work);
    free(perm);
    free(vector);
    delete[] threadScratch;
    free(rowBuffers);
    free(pivots);
}

void CholCache::EnsureThreadScratch(int count) {
    if (count <= threadScratchCount) return;
    Matrix* grown = new Matrix[count];
    // The data pointers move to the new array; clearing the old ones leaves each buffer with one
    // owner when the old array is deleted.
    for (int i = 0; i < threadScratchCount; ++i) {
        grown[i].data = threadScratch[i].data;
        grown[i].rows = threadScratch[i].rows;
        grown[i].cols = threadScratch[i].cols;
        grown[i].size = threadScratch[i].size;
        threadScratch[i].data = nullptr;
    }
    delete[] threadScratch;
    threadScratch = grown;
    threadScratchCount = count;
}

bool CholCache::EnsureOrder(int n) {
    if (work && order >= n) return true;
    const size_t count = static_cast<size_t>(n);
    // A successful realloc has already given up the old block, so each new pointer is stored at
    // once, even when another request fails.
    double* w = static_cast<double*>(realloc(work, count * count * sizeof(double)));
    if (w) work = w;
    int* p = static_cast<int*>(realloc(perm, count * sizeof(int)));
    if (p) perm = p;
    double* v = static_cast<double*>(realloc(vector, count * sizeof(double)));
    if (v) vector = v;
    if (!w || !p || !v) {
        order = 0;  // sized again on the next call
        return false;
    }
    order = n;
    return true;
}
