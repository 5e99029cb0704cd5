#pragma once
// The block Cholesky factorisation A = L·Lᵀ, in place on the lower triangle of a row-major array, right
// looking, in one run of ordered steps on the worker pool (FastCholTask). The fast solver
// (Matrix::FastCholAxb) runs it on its caller's block layout and block map; the pivoted solver
// (Matrix::CholAxb) on blocks of 48 of its permuted copy, with every block non-zero. Each element is updated
// by one thread per step, always in the same order, so the factor does not depend on the number of threads.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "Mave/Base/ParallelServer.h"
#include "Mave/Main/numerics/Matrix.h"
#include "Rin/WaitableCount.h"

struct CholCache;

// The factorisation: a (row stride ld, order n) cut into nb blocks at starts[0 … nb]; map as in
// Matrix::FastCholAxb (fill-in bytes are set to 1). cache supplies the per-thread scratch (the call makes its
// own without one). The cancel flag is read after the first diagonal block and before each later step.
// Returns −1 on success (also for nb = 0 or n = 0, factoring nothing), 999999 when cancelled, or the row of
// a whose pivot was not positive.
int FastChoPar(double* a, int64_t ld, int n, int nb, const int* starts, char* map, CholCache* cache,
               volatile int* cancel);

namespace chol_detail {

// The shared block engine behind FastChoPar and the pivoted solver. map null: every block is non-zero.
// scratch holds at least max(1, pool threads) records.
int FactorBlocks(double* a, int64_t ld, int nb, const int* starts, char* map, Matrix* scratch,
                 volatile int* cancel);

// Runs task over entries 0 … count−1 of about work mul-adds: on the calling thread (index 0) when there is no
// pool, fewer than two entries or too little work to pay for waking the pool; otherwise on task_server in
// chunks of chunk entries (0: ⌈count/(8·threads)⌉). Either way every entry runs once, so results are the
// same.
void RunOnPool(ParallelTask& task, int count, int chunk, double work);

}  // namespace chol_detail

// The factorisation after diagonal block 0 as one list of steps for one pool run, in right-looking order:
// factor a diagonal block and form its inverse; form panels L(g, s) = A(g, s)·(L_ssᵀ)⁻¹ of neighbouring
// blocks of column s and subtract each L(g, s)·L(g, s)ᵀ from its diagonal block; subtract L(m, s)·L(j, s)ᵀ
// from neighbouring blocks (m, j) of column j, for columns more than one beyond a batch of columns by all
// its columns s in turn, so the trailing blocks are swept once per batch. Each block counts the writes done
// to it: a step waits until the blocks it reads are final and the blocks it writes have had all their
// earlier writes, so every element sees its updates in the order of block columns whichever thread runs
// them. The panel below
// a diagonal block and the factor of the next diagonal block are one step, so that the chain of factors
// does not wait for another worker to take each factor. A step waits
// only for steps listed before it, which other workers have already taken, so the run always ends; it
// spins briefly, then sleeps until the block it waits for is written. The
// reductions of a column after the next are listed after the next column's panels, so the next diagonal
// block is not held up behind them. On a failed pivot the steps that could depend on it stop; a cancel flag
// read non-zero before a step stops all.
class FastCholTask : public ParallelTask {
  public:
    FastCholTask(double* a, int64_t ld, int nb, const int* starts, Matrix* scratch, volatile int* cancel);

    // Factors block 0 on the calling thread; false when a pivot failed.
    bool FactorFirst();

    // Lists the steps of every block column, setting to 1 the map bytes of blocks that fill in (map null:
    // every block is non-zero); returns their mul-adds.
    double Plan(char* map);

    int StepCount() const { return static_cast<int>(steps_.size()); }

    void Run(int first, int count, int thread) override;
    bool WaitsOnEarlierItems() const override { return true; }

    // −1 when every block was factored, 999999 when cancelled, else the lowest row whose pivot failed.
    int Result() const;

  private:
    enum class Kind { kFactor, kPanel, kReduce };
    struct Step {
        Kind kind;
        int column;       // the factor's block, or the block column s whose panels are formed or used
        int target;       // kReduce: the column block j written
        int first, last;  // the row blocks written (kFactor: the block itself)
        int ticket;       // index in tickets_ of the write count each written block must have reached
        int mask = 1;     // kReduce: bit t set when column + t is subtracted
        bool thenFactor = false;  // kPanel of one block: then factors that block (its write count last)
    };

    int64_t Id(int m, int j) const { return static_cast<int64_t>(m) * nb_ + j; }
    int Size(int k) const { return starts_[k + 1] - starts_[k]; }
    double* Block(int m, int j) const { return a_ + starts_[m] * ld_ + starts_[j]; }
    void List(Kind kind, int column, int target, int first, int last, std::vector<Step>& to);

    bool Stopped(int belowRow) const;
    // Wakes every step that sleeps on a block, to see a failure or a cancel just recorded.
    void WakeAll() const;
    bool Wait(int64_t id, int count, int belowRow) const;
    void Done(int64_t id, int count) { done_[id].Set(static_cast<uint32_t>(count) + 1); }
    bool Final(int m, int j, int belowRow) const { return Wait(Id(m, j), written_[Id(m, j)], belowRow); }

    // Factors diagonal block d in place and sets its inverse's upper triangle to (L_ddᵀ)⁻¹; on a pivot that
    // is not positive records its row and returns false.
    bool Factor(int d);
    // Factors block d once ticket writes were done to it.
    void RunFactor(int d, int ticket);
    // False when a failure or a cancel stopped the step.
    bool RunPanel(const Step& step, int thread);
    void RunReduce(const Step& step);

    double* a_;
    int64_t ld_;
    int nb_;
    const int* starts_;
    Matrix* scratch_;  // one record per thread index
    volatile int* cancel_;
    std::vector<int64_t> inverseAt_;  // block d's inverse: d×d at inverses_ + inverseAt_[d], row stride d
    std::vector<double> inverses_;
    std::vector<Step> steps_;
    std::vector<int> tickets_;
    std::vector<int> written_;               // writes listed per block
    std::unique_ptr<WaitableCount[]> done_;  // writes done per block
    std::atomic<int> failedRow_;
    std::atomic<bool> cancelled_{false};
};
