// Zeroing of the normal equations, elimination of the frame blocks (by the block reduction's phases on
// the pool, or on the calling thread without one), and back-substitution of the block steps.

#include <algorithm>
#include <new>

#include "Mave/Base/ParallelServer.h"
#include "Mave/Main/solver/BundleStorage.h"
#include "Mave/Main/solver/Crank.h"

namespace {

// Views of frame block j's coupling matrices and right-hand side.
struct BlockViews {
    Strident u, w, h, b;
    int64_t c;
    BlockViews(const Crank& run, int j)
        : u(ViewOf(run.blockInverse[j])),
          w(ViewOf(run.blockPointCoupling[j])),
          h(ViewOf(run.blockGlobalCoupling[j])),
          b(ViewOf(run.blockRhs[j])),
          c(run.blockFirstColumn[j]) {}
};

// Subtracts block j's Schur terms from s (row stride n) and from rhs, with y, z, zr as scratch:
// s[c.., c..] -= W^T U^-1 W (lower triangle), s[P.., c..] -= H^T U^-1 W, s[P.., P..] -= H^T U^-1 H,
// rhs -= [W H]^T U^-1 b.
void SubtractBlock(const Crank& run, int j, double* s, double* rhs, Matrix& y, Matrix& z, Matrix& zr) {
    const BlockViews v(run, j);
    const int64_t n = run.reducedUnknowns, p = run.pointUnknowns, g = run.globalUnknowns, l = v.u.rows;
    const int64_t width = v.w.cols;
    y.Resize(l, width);
    z.Resize(l, g);
    zr.Resize(l, 1);
    if (width > 0) {
        Strident ys = ViewOf(y);
        ys.MulSmallWide(v.u, v.w);
        Strident diag{s + v.c * n + v.c, width, width, n};
        diag.TMulDecSym(v.w, ys);
        if (g > 0) {
            Strident cross{s + p * n + v.c, g, width, n};
            cross.TMulDec(v.h, ys);
        }
    }
    if (g > 0) {
        Strident zs = ViewOf(z);
        zs.MulSmallWide(v.u, v.h);
        Strident global{s + p * n + p, g, g, n};
        global.TMulDec(v.h, zs);
    }
    Strident zrs = ViewOf(zr);
    zrs.MulSmallWide(v.u, v.b);
    if (width > 0) {
        Strident part{rhs + v.c, width, 1, 1};
        part.TMulDecCol(v.w, zrs);
    }
    if (g > 0) {
        Strident part{rhs + p, g, 1, 1};
        part.TMulDecCol(v.h, zrs);
    }
}

// Block j's step from the solved reduced step x: y_j = U^-1 (b_j - W_j x[c..] - H_j x[P..]).
void BackSubstBlock(Crank& run, int j) {
    const Matrix& w = run.blockPointCoupling[j];
    const Matrix& h = run.blockGlobalCoupling[j];
    Matrix& b = run.blockRhs[j];
    const double* x = run.reducedSolution.data;
    const int64_t c = run.blockFirstColumn[j], p = run.pointUnknowns;
    for (int64_t k = 0; k < b.rows; ++k) {
        double sum = 0;
        for (int64_t m = 0; m < w.cols; ++m) sum += w.data[k * w.cols + m] * x[c + m];
        b.data[k] -= sum;
        sum = 0;
        for (int64_t m = 0; m < h.cols; ++m) sum += h.data[k * h.cols + m] * x[p + m];
        b.data[k] -= sum;
    }
    Strident y = ViewOf(run.blockSolution[j]);
    y.MulSmallWide(ViewOf(run.blockInverse[j]), ViewOf(b));
}

class ZeroMatTask : public ParallelTask {
  public:
    explicit ZeroMatTask(Crank& run) : run_(run) {}
    void Run(int first, int count, int) override { run_.ZeroReducedPieces(first, count); }

  private:
    Crank& run_;
};

class BackSubstTask : public ParallelTask {
  public:
    explicit BackSubstTask(Crank& run) : run_(run) {}
    void Run(int first, int count, int) override {
        for (int j = first; j < first + count; ++j) BackSubstBlock(run_, j);
    }

  private:
    Crank& run_;
};

}  // namespace

int Crank::BundleThreads() { return task_server ? ParallelServer::numThreads() : 0; }

void Crank::ZeroReducedPieces(int64_t first, int64_t count) {
    const int64_t size = reducedMatrix.size;
    for (int64_t i = first; i < first + count; ++i) {
        const int64_t begin = i * kPieceDoubles;
        StreamZero(reducedMatrix.data + begin, std::min(size, begin + kPieceDoubles) - begin);
    }
}

void Crank::ZeroBundle(int threads, bool matrix) {
    const int64_t pieces = PieceCount(reducedMatrix.size);
    if (threads > 0) {
        if (matrix) {
            ZeroMatTask task(*this);
            task_server->Run(&task, 0, static_cast<int>(pieces), ChunkOf(pieces, threads, 4));
        }
    } else {
        if (matrix) StreamZero(reducedMatrix.data, reducedMatrix.size);
        for (int b = 0; b < blockCount; ++b)
            for (Matrix* m : {&blockDiag[b], &blockPointCoupling[b], &blockGlobalCoupling[b], &blockRhs[b]})
                std::fill(m->data, m->data + m->size, 0.0);
    }
    std::fill(reducedRhs.data, reducedRhs.data + reducedRhs.size, 0.0);
    std::fill(reduceBlockMap.begin(), reduceBlockMap.end(), 128);
}

bool Crank::EliminateFrameBlocks(int threads) {
    // Without block-wise factorisation and without frame blocks, S and r keep the partials' values.
    if (threads > 0) return reduceBlockSize == 0 && blockCount == 0 ? true : BundleReduce();
    try {
        Matrix work[4];
        for (int j = 0; j < blockCount; ++j) InvertFrameBlock(blockInverse[j], blockDiag[j], work);
        for (int j = 0; j < blockCount; ++j)
            SubtractBlock(*this, j, reducedMatrix.data, reducedRhs.data, scratchCoupling, scratchGlobal,
                          scratchRhs);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void Crank::BackSubstitute(int threads) {
    if (threads > 0) {
        BackSubstTask task(*this);
        task_server->Run(&task, 0, blockCount, ChunkOf(blockCount, threads, 4));
        return;
    }
    for (int j = 0; j < blockCount; ++j) BackSubstBlock(*this, j);
}
