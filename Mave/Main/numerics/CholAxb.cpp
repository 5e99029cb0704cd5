// The pivoted Cholesky solver: static pivoting and the shared block engine on the pool, dynamic pivoting
// on one thread without it.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "Mave/Main/numerics/CholCache.h"
#include "Mave/Main/numerics/DotAVX.h"
#include "Mave/Main/numerics/FastChol.h"
#include "Mave/Main/numerics/Matrix.h"
#include "Mave/Main/numerics/RowKernels.h"

namespace {

// Only the last block may be shorter than this: n = 100 gives nb = 3 and starts 0, 48, 96, 100.
constexpr int kBlock = 48;
constexpr int kPrePivotChunk = 32;
constexpr int64_t kRowBufferSlack = 128;

// Builds rows of the permuted copy A'[j][k] = A[perm[j]][perm[k]] (k ≤ j) from the lower triangle of A,
// longest rows first: item i is row n−1−i.
class PrePivotTask : public ParallelTask {
  public:
    double* work;
    const double* a;
    int64_t ld;
    int n;
    const int* perm;
    double* rowBuffers;
    int64_t bufferLength;  // 2n + 128 per thread

    void Run(int first, int count, int thread) override {
        double* rowC = rowBuffers + thread * bufferLength;
        double* gathered = rowC + n;
        for (int i = first; i < first + count; ++i) {
            const int j = n - 1 - i, c = perm[j];
            // Only the lower triangle of A is read: positions up to c come from this copy of row
            // c, the others by symmetry from column c. With c = 2, pk = 1 reads rowC[1] and pk = 5
            // reads a[5·ld + 2].
            memcpy(rowC, a + c * ld, sizeof(double) * (c + 1));
            for (int k = 0; k <= j; ++k) {
                const int pk = perm[k];
                gathered[k] = pk > c ? a[pk * ld + c] : rowC[pk];
            }
            memcpy(work + static_cast<int64_t>(j) * n, gathered, sizeof(double) * (j + 1));
        }
    }
};

// The factor on the pool; returns 0, n (a pivot failed) or n + 1 (cancelled).
int FactorParallel(const Matrix& A, CholCache& cache, int threads, volatile int* cancel) {
    const int n = static_cast<int>(A.rows);
    for (int j = 0; j < n; ++j)  // a NaN diagonal would break the sort order and fails its pivot anyway
        if (std::isnan(A.data[j * A.cols + j])) return n;
    if (cache.pivotCapacity < n) {
        void* grown = realloc(cache.pivots, sizeof(CholPivot) * n);
        if (!grown) return n;
        cache.pivots = static_cast<CholPivot*>(grown);
        cache.pivotCapacity = n;
    }
    CholPivot* pivots = cache.pivots;
    for (int j = 0; j < n; ++j) pivots[j] = CholPivot{A.data[j * A.cols + j], j};
    qsort(pivots, n, sizeof(CholPivot), CholPivCompare);
    for (int j = 0; j < n; ++j) cache.perm[j] = pivots[j].index;

    const int64_t bufferLength = 2 * static_cast<int64_t>(n) + kRowBufferSlack;
    if (cache.rowBufferDoubles < threads * bufferLength) {
        void* grown = realloc(cache.rowBuffers, sizeof(double) * threads * bufferLength);
        if (!grown) return n;
        cache.rowBuffers = static_cast<double*>(grown);
        cache.rowBufferDoubles = threads * bufferLength;
    }
    PrePivotTask pre;
    pre.work = cache.work;
    pre.a = A.data;
    pre.ld = A.cols;
    pre.n = n;
    pre.perm = cache.perm;
    pre.rowBuffers = cache.rowBuffers;
    pre.bufferLength = bufferLength;
    // The estimate is the number of values gathered: up to n = 447 it stays below 1e5 and the
    // calling thread does the copy alone.
    chol_detail::RunOnPool(pre, n, kPrePivotChunk, 0.5 * n * n);

    const int nb = (n + kBlock - 1) / kBlock;
    std::vector<int> starts(nb + 1);
    for (int k = 0; k < nb; ++k) starts[k] = k * kBlock;
    starts[nb] = n;
    cache.EnsureThreadScratch(threads);
    const int r = chol_detail::FactorBlocks(cache.work, n, nb, starts.data(), nullptr, cache.threadScratch, cancel);
    // Apart from −1 and 999999 the result is the failing row, which counts in pivoted order and is
    // not passed on.
    return r == -1 ? 0 : r == 999999 ? n + 1 : n;
}

// The factor on the calling thread, pivoting on the largest remaining diagonal; returns 0 or the number
// of columns not factored.
int FactorSerial(const Matrix& A, double* w, int* perm, double* v) {
    const int n = static_cast<int>(A.rows);
    memcpy(w, A.data, sizeof(double) * n * n);
    for (int j = 0; j < n; ++j) perm[j] = j;
    auto W = [&](int i) { return w + static_cast<int64_t>(i) * n; };
    for (int f = 0; f < n; ++f) {
        int h = f;
        for (int k = f + 1; k < n; ++k)
            if (W(k)[k] > W(h)[h]) h = k;
        const double best = W(h)[h];
        // A NaN fails this test as well. With n = 5 and the failure at f = 3 the result is 2.
        if (!(best > 0)) return n - f;
        // Rows and columns f and h trade places within the lower triangle. The part left of f and
        // the diagonal move here, with the old pivot kept in best; column f follows row by row in
        // the loop below.
        if (h != f) {
            for (int c = 0; c < f; ++c) std::swap(W(f)[c], W(h)[c]);
            W(h)[h] = W(f)[f];
            std::swap(perm[f], perm[h]);
        }
        const double root = std::sqrt(best);
        W(f)[f] = root;
        v[f] = root;
        const double inv = 1 / root;
        for (int k = f + 1; k < n; ++k) {
            // Entry (k, f) trades with (k, h), whose mirror in row h is used while k < h; (h, f)
            // stays. For f = 1 and h = 3, k = 2 swaps (2, 1) with (3, 2) and k = 4 swaps (4, 1)
            // with (4, 3).
            if (h != f) {
                if (k < h) std::swap(W(k)[f], W(h)[k]);
                if (k > h) std::swap(W(k)[f], W(k)[h]);
            }
            const double t = W(k)[f] * inv;
            W(k)[f] = t;
            v[k] = t;
            // The k − f values subtracted end at the diagonal of row k, so v[k] must be set before
            // this call.
            SubScaled(W(k) + f + 1, t, v + f + 1, k - f);
        }
    }
    return 0;
}

}  // namespace

// Solves A·x = b without changing A, as the factor is built in the cache. A non-zero result leaves
// x and diag untouched. b is read completely before x is written, so the two may share their data.
int Matrix::CholAxb(Matrix& x, const Matrix& b, double, Matrix* diag, CholCache* cache,
                    volatile int* cancel) const {
    const int n = static_cast<int>(rows);
    if (n == 0) return 0;
    const int threads = CholPoolThreads();
    std::unique_ptr<CholCache> own;
    if (!cache) {
        own.reset(new CholCache);
        cache = own.get();
    }
    if (!cache->EnsureOrder(n)) return n;
    double* w = cache->work;
    int* perm = cache->perm;
    double* y = cache->vector;
    const int r =
        threads > 0 ? FactorParallel(*this, *cache, threads, cancel) : FactorSerial(*this, w, perm, y);
    if (r != 0) return r;

    auto L = [&](int64_t j) { return w + j * n; };
    // With L = (2; 1 3) and b = (4, 11) in pivoted order, this loop gives y = (2, 3) and the one
    // after it (0.5, 1).
    for (int j = 0; j < n; ++j) {
        const double s = dot_AVX(y, L(j), j);
        y[j] = (b.data[perm[j]] - s) * (1 / L(j)[j]);
    }
    // Row i of L is column i of Lᵀ, so once y[i] is final its share is taken from the earlier
    // entries along contiguous memory.
    for (int i = n - 1; i >= 0; --i) {
        y[i] = y[i] / L(i)[i];
        SubScaled(y, y[i], L(i), i);
    }
    for (int j = 0; j < n; ++j) x.data[perm[j]] = y[j];
    if (diag) {
        diag->SetSize(cols, 1);
        // The diagonal is in pivot order: entry j belongs to row perm[j] of A.
        for (int j = 0; j < n; ++j) diag->data[j] = L(j)[j];
    }
    return 0;
}
