#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "../numerics/PoolRuns.h"
#include "Mave/Main/numerics/UsableBytes.h"
#include "Mave/Main/solver/BundleStorage.h"
#include "Mave/Main/solver/Crank.h"
#include "SolverScene.h"

namespace {

// A random sparse bundle system: frame blocks of the given sizes, each coupled to a band of points and to
// every global unknown, built as J^T J (+ a small ridge) from measurement rows that touch one block, one
// point and the globals. The dense solve of the whole system is the reference.
struct RandomBundle {
    std::vector<int> sizes, first, last;  // per block: unknowns and point range [first, last)
    int points, globals, blockTotal = 0;
    std::vector<int> blockStart;  // dense column of each block; the reduced columns follow blockTotal
    std::vector<double> a, b;     // dense system, order blockTotal + reduced
    int order = 0;

    RandomBundle(std::vector<int> blockSizes, int pointCount, int globalCount, unsigned seed)
        : sizes(std::move(blockSizes)), points(pointCount), globals(globalCount) {
        std::mt19937 gen(seed);
        std::uniform_real_distribution<double> u(-1, 1);
        const int nb = static_cast<int>(sizes.size());
        for (int s : sizes) {
            blockStart.push_back(blockTotal);
            blockTotal += s;
        }
        const int reduced = 3 * points + globals;
        order = blockTotal + reduced;
        a.assign(static_cast<size_t>(order) * order, 0);
        b.assign(order, 0);
        std::vector<double> row(order);
        for (int j = 0; j < nb; ++j) {
            // Each block sees a window of points sliding with the block index.
            const int lo = std::min(points - 1, j * points / (nb + 1));
            const int hi = std::min(points, lo + 1 + points / 3);
            first.push_back(3 * lo);
            last.push_back(3 * hi);
            for (int pt = lo; pt < hi; ++pt)
                for (int r = 0; r < 2; ++r) {
                    std::fill(row.begin(), row.end(), 0.0);
                    for (int c = 0; c < sizes[j]; ++c) row[blockStart[j] + c] = u(gen);
                    for (int c = 0; c < 3; ++c) row[blockTotal + 3 * pt + c] = u(gen);
                    for (int c = 0; c < globals; ++c) row[blockTotal + 3 * points + c] = 0.3 * u(gen);
                    const double residual = u(gen);
                    for (int i = 0; i < order; ++i) {
                        if (row[i] == 0) continue;
                        b[i] += row[i] * residual;
                        for (int k = 0; k < order; ++k)
                            a[static_cast<size_t>(i) * order + k] += row[i] * row[k];
                    }
                }
        }
        for (int i = 0; i < order; ++i) a[static_cast<size_t>(i) * order + i] += 0.05;
    }

    double A(int i, int k) const { return a[static_cast<size_t>(i) * order + k]; }

    // The dense reference solution by Gaussian elimination with partial pivoting.
    std::vector<double> Solve() const {
        std::vector<double> m(a), x(b);
        const int n = order;
        for (int k = 0; k < n; ++k) {
            int piv = k;
            for (int i = k + 1; i < n; ++i)
                if (std::fabs(m[static_cast<size_t>(i) * n + k]) >
                    std::fabs(m[static_cast<size_t>(piv) * n + k]))
                    piv = i;
            for (int c = 0; c < n; ++c)
                std::swap(m[static_cast<size_t>(k) * n + c], m[static_cast<size_t>(piv) * n + c]);
            std::swap(x[k], x[piv]);
            for (int i = k + 1; i < n; ++i) {
                const double f = m[static_cast<size_t>(i) * n + k] / m[static_cast<size_t>(k) * n + k];
                for (int c = k; c < n; ++c)
                    m[static_cast<size_t>(i) * n + c] -= f * m[static_cast<size_t>(k) * n + c];
                x[i] -= f * x[k];
            }
        }
        for (int k = n - 1; k >= 0; --k) {
            for (int c = k + 1; c < n; ++c) x[k] -= m[static_cast<size_t>(k) * n + c] * x[c];
            x[k] /= m[static_cast<size_t>(k) * n + k];
        }
        return x;
    }

    // Lays the system out in the run's bundle storage, as the partials leave it.
    void Load(Crank& run) const {
        run.ReleaseBundle();
        for (int s : sizes) run.AddBlock(s);
        run.blockFirstPoint = first;
        run.blockLastPoint = last;
        run.pointUnknowns = 3 * points;
        run.reducedUnknowns = 3 * points + globals;
        run.AllocateBundle();
        run.ChooseReduction();
        run.ZeroBundle(0);
        const int p = run.pointUnknowns, n = run.reducedUnknowns;
        for (int j = 0; j < run.blockCount; ++j) {
            const int s0 = blockStart[j], l = sizes[j];
            for (int r = 0; r < l; ++r) {
                for (int c = 0; c < l; ++c) run.blockDiag[j].data[r * l + c] = A(s0 + r, s0 + c);
                const int w = last[j] - first[j];
                for (int c = 0; c < w; ++c)
                    run.blockPointCoupling[j].data[r * w + c] = A(s0 + r, blockTotal + first[j] + c);
                for (int c = 0; c < globals; ++c)
                    run.blockGlobalCoupling[j].data[r * globals + c] = A(s0 + r, blockTotal + p + c);
                run.blockRhs[j].data[r] = b[s0 + r];
            }
        }
        // Lower triangle of the point part (only the points' own 3x3 blocks are non-zero) and the global
        // rows in full; the upper triangle holds garbage the solvers must not read.
        for (int i = 0; i < n; ++i) {
            for (int k = 0; k < n; ++k)
                run.reducedMatrix.data[static_cast<size_t>(i) * n + k] =
                    (k <= i || i >= p) ? A(blockTotal + i, blockTotal + k) : 1e6;
            run.reducedRhs.data[i] = b[blockTotal + i];
        }
    }
};

// A run over a scene of one tracker with the system loaded, reduced block-wise in blocks of blockPref
// (0: the reduced matrix factorised whole).
struct LoadedRun {
    LoadedRun(const RandomBundle& sys, int blockPref) {
        s.AddTracker(0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
        run = std::make_unique<Crank>(&s.phase, &s.stop);
        run->reduceBlockPref = blockPref;
        run->cutsetGroups.clear();
        sys.Load(*run);
    }
    SolverScene s;
    std::unique_ptr<Crank> run;
};

// Eliminates, solves and back-substitutes; returns the whole step in dense order.
std::vector<double> SolveInRun(Crank& run, const RandomBundle& sys) {
    const int threads = Crank::BundleThreads();
    EXPECT_TRUE(run.EliminateFrameBlocks(threads));
    if (run.reduceBlockSize != 0) {
        const int r = run.reducedMatrix.FastCholAxb(
            run.reducedSolution, run.reducedRhs, run.reduceBlockCount, run.reduceBlockStarts.data(),
            reinterpret_cast<char*>(run.reduceBlockMap.data()), run.pivotTolerance, nullptr, &run.cholCache,
            run.cancelFlag);
        EXPECT_EQ(r, -1);
    } else {
        EXPECT_EQ(run.reducedMatrix.CholAxb(run.reducedSolution, run.reducedRhs, run.pivotTolerance, nullptr,
                                            &run.cholCache, run.cancelFlag),
                  0);
    }
    run.BackSubstitute(threads);
    std::vector<double> x(sys.order);
    for (int j = 0; j < run.blockCount; ++j)
        for (int r = 0; r < sys.sizes[j]; ++r) x[sys.blockStart[j] + r] = run.blockSolution[j].data[r];
    for (int i = 0; i < run.reducedUnknowns; ++i) x[sys.blockTotal + i] = run.reducedSolution.data[i];
    return x;
}

TEST(BundleElimination, GivesTheDenseStepWithAndWithoutReductionOnAnyPool) {
    const struct {
        const char* name;
        std::vector<int> sizes;
        int points, globals;
    } kCases[] = {
        {"poses and lens globals", {6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6}, 30, 4},
        {"zoom blocks, no globals", {7, 7, 7, 7, 7, 7, 7, 7}, 21, 0},
        {"mixed blocks", {6, 12, 3, 7, 13, 6, 4, 24, 6}, 40, 9},
        {"no frame blocks", {}, 5, 2},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const RandomBundle sys(c.sizes, c.points, c.globals, 7u);
        const std::vector<double> want = sys.Solve();
        ForEachPool([&](PoolKind pool) {
            SCOPED_TRACE(PoolName(pool));
            for (int blockPref : {0, 8}) {
                SCOPED_TRACE(blockPref ? "block reduction" : "per-worker copies");
                LoadedRun loaded(sys, blockPref);
                Crank& run = *loaded.run;
                EXPECT_EQ(run.reduceBlockSize, blockPref);
                const std::vector<double> got = SolveInRun(run, sys);
                for (int i = 0; i < sys.order; ++i)
                    EXPECT_NEAR(got[i], want[i], 1e-9 * (1 + std::fabs(want[i]))) << i;
            }
        });
    }
}

TEST(BundleElimination, ZeroPointBlocksAreMappedForTheFactorisation) {
    // Two clusters of frames that see disjoint points: the point blocks of one cluster never pair with
    // those of the other, so those map entries drop to 0; a constraint mark of 2 stays.
    RandomBundle sys({6, 6, 6, 6}, 32, 3, 3u);
    sys.first = {0, 0, 48, 48};
    sys.last = {48, 48, 96, 96};
    WithPool(PoolKind::kMany, [&] {
        LoadedRun loaded(sys, 16);
        Crank& run = *loaded.run;
        ASSERT_EQ(run.reduceBlockCount, 7);  // six point blocks of 16 and the global block
        const int k = run.reduceBlockCount;
        run.reduceBlockMap[5 * k + 0] = 2;
        ASSERT_TRUE(run.EliminateFrameBlocks(Crank::BundleThreads()));
        EXPECT_EQ(run.reduceBlockMap[2 * k + 1], 128);
        EXPECT_EQ(run.reduceBlockMap[3 * k + 2], 0);
        EXPECT_EQ(run.reduceBlockMap[4 * k + 0], 0);
        EXPECT_EQ(run.reduceBlockMap[5 * k + 0], 2);
        EXPECT_EQ(run.reduceBlockMap[5 * k + 4], 128);
        EXPECT_EQ(run.reduceBlockMap[6 * k + 0], 128);  // the global row is never dropped
    });
}

TEST(BundleElimination, TimingMarksOfTheReductionOnlyWhenItIsUsed) {
    const RandomBundle sys({6, 6, 6, 6, 6, 6}, 20, 3, 5u);
    const std::vector<std::string> kBlockMarks = {"RedBkSz", "InvP1", "NItems", "N0blks", "Dpart", "Lzero",
                                                  "Lpart",   "Lcomb", "Szero",  "Sred",   "Scomb"};
    WithPool(PoolKind::kMany, [&] {
        for (int blockPref : {0, 8}) {
            SCOPED_TRACE(blockPref);
            LoadedRun loaded(sys, blockPref);
            Crank& run = *loaded.run;
            run.timingOn = 1;
            ASSERT_TRUE(run.EliminateFrameBlocks(Crank::BundleThreads()));
            const std::vector<std::string> names(run.timingNames.begin(), run.timingNames.end());
            EXPECT_EQ(names, blockPref ? kBlockMarks : std::vector<std::string>{});
        }
    });
}

TEST(BundleElimination, OverflowingSizesFailAsMemoryShortage) {
    Matrix m;
    const int64_t huge = int64_t(1) << 40;
    EXPECT_FALSE(TryResizeAligned(m, huge, huge));
    EXPECT_EQ(m.data, nullptr);
    EXPECT_EQ(m.size, 0);
    EXPECT_THROW(ResizeAligned(m, huge, huge), std::bad_alloc);
    EXPECT_TRUE(TryResizeAligned(m, 3, 5));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(m.data) % 4096, 0u);
}

// The bundles of a growing solve keep the reduced matrix's block while it holds them and otherwise double it.
TEST(BundleElimination, ReducedStorageIsKeptOrDoubled) {
    Matrix m;
    ResizeAligned(m, 300, 300);
    const double* first = m.data;
    ResizeAligned(m, 200, 250);
    EXPECT_EQ(m.data, first);
    EXPECT_EQ(m.rows, 200);
    EXPECT_EQ(m.cols, 250);
    EXPECT_EQ(m.size, 200 * 250);
    ResizeAligned(m, 310, 310);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(m.data) % 4096, 0u);
    EXPECT_GE(UsableBytes(m.data), 2 * sizeof(double) * 300 * 300);
    const double* doubled = m.data;
    ResizeAligned(m, 420, 420);
    EXPECT_EQ(m.data, doubled);

    Matrix unaligned;  // a block of the plain allocator is kept only when it happens to be aligned
    unaligned.SetSize(1, 1001);
    ResizeAligned(unaligned, 10, 10);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(unaligned.data) % 4096, 0u);
}

}  // namespace
