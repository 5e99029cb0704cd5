#pragma once
// The block Cholesky factorisation A = L·Lᵀ, in place on the lower triangle of a row-major array, right
// looking, block column by block column on the worker pool. The fast solver (Matrix::FastCholAxb) runs it on
// its caller's block layout and block map; the pivoted solver (Matrix::CholAxb) on blocks of 48 of its
// permuted copy, with every block non-zero. Each element is updated by one thread per step, always in the
// same order, so the factor does not depend on the number of threads.

#include <atomic>
#include <cstdint>

#include "Mave/Base/ParallelServer.h"
#include "Mave/Main/numerics/Matrix.h"
#include "Mave/Main/numerics/Strident.h"

struct CholCache;

// The factorisation: a (row stride ld, order n) cut into nb blocks at starts[0 … nb]; map as in
// Matrix::FastCholAxb (fill-in bytes are set to 1). cache supplies the per-thread scratch (the call makes its
// own without one). The cancel flag is read before each block column after the first diagonal block.
// Returns −1 on success (also for nb = 0 or n = 0, factoring nothing), 999999 when cancelled, or the row of
// a whose pivot was not positive.
int FastChoPar(double* a, int64_t ld, int n, int nb, const int* starts, char* map, CholCache* cache,
               volatile int* cancel);

namespace chol_detail {

// The shared block engine behind FastChoPar and the pivoted solver. map null: every block is non-zero.
// Phases run through RunOnPool with chunk (0: ⌈count/(8·threads)⌉). scratch holds at least max(1, pool
// threads) records.
int FactorBlocks(double* a, int64_t ld, int nb, const int* starts, char* map, Matrix* scratch,
                 volatile int* cancel, int chunk);

// Runs task over entries 0 … count−1 of about work mul-adds: on the calling thread (index 0) when there is no
// pool, fewer than two entries or too little work to pay for waking the pool; otherwise on task_server in
// chunks of chunk entries (0: ⌈count/(8·threads)⌉). Either way every entry runs once, so results are the same.
void RunOnPool(ParallelTask& task, int count, int chunk, double work);

}  // namespace chol_detail

// Column phase: for each listed block (g, s) forms L(g, s) = A(g, s)·(L_ssᵀ)⁻¹ through the thread's scratch
// and the shared inverse, records its view, and subtracts L(g, s)·L(g, s)ᵀ from the diagonal block g.
class FastCholColTask : public ParallelTask {
  public:
    double* a;
    int64_t ld;
    const int* starts;
    const int* pairs;  // (row block, column block) entries
    Strident* views;   // entry g: block (g, s) of L
    const Matrix* inverse;
    Matrix* scratch;  // one record per thread index
    int column = 0;   // the current block column s

    void Run(int first, int count, int thread) override;
};

// Reduction phase: an entry (−1, d) factors diagonal block d and forms its inverse; an entry (m, j)
// subtracts L(m, s)·L(j, s)ᵀ from block (m, j). Entries are skipped once a pivot has failed.
class FastCholRedTask : public ParallelTask {
  public:
    double* a;
    int64_t ld;
    const int* starts;
    const int* pairs;
    const Strident* views;
    Matrix* inverse;
    std::atomic<int> failure{-1};  // the row of a whose pivot failed, −1 while none

    void Run(int first, int count, int thread) override;

    // Factors diagonal block d in place and sets the shared inverse's upper triangle to (L_ddᵀ)⁻¹; on a
    // pivot that is not positive records its row and returns false.
    bool Factor(int d);
};
