/*
 * Random two-row measurements go through Crank::JtJAccum, and each destination is compared with
 * products computed from a plain dense copy of the same rows. Frame unknowns form a separate block
 * with its own matrices, while points and globals share the dense column numbering. The dense
 * products go to the reduced equations or, when a PartialCache is passed, to its work matrices.
 * Accumulation must size and clear all of these first, since JtJAccum adds to what is there.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "Mave/Main/solver/Crank.h"
#include "tests/Mave/Main/solver/SolverScene.h"

namespace {

constexpr int kBlockColumns = 9;  // frame block: a 6-column pose at 0, a 1-column unknown at 6, 2 at 7
constexpr int kPoints = 12;       // four points
// The blocks cover global columns 2 to 4 and 5 to 21. Columns 0 and 1 belong to no block and must
// stay zero.
constexpr int kGlobals = 22;      // a 3-column block at 2 and a 17-column block at 5 (the wide path)
constexpr int kDense = kPoints + kGlobals;
// The third of the four points, holding dense columns 6 to 8.
constexpr int kPointColumn = 6;

void Zero(Matrix& m, int64_t r, int64_t c) {
    m.SetSize(r, c);
    std::fill(m.data, m.data + r * c, 0.0);
}

// One measurement, its blocks and columns, and the same row laid out over all frame and dense columns.
struct Measurement {
    // A fixed seed makes the values repeatable, and different seeds give different measurements.
    explicit Measurement(unsigned seed) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> value(-1, 1);
        for (auto& x : frame) x = value(random);
        for (auto& x : point) x = value(random);
        for (auto& x : global) x = value(random);
        residual[0] = value(random), residual[1] = value(random);
        // Full row: frame columns first, then the dense columns.
        for (int r = 0; r < 2; ++r) {
            for (int c = 0; c < kBlockColumns; ++c) full[r][c] = frame[r * kBlockColumns + c];
            // In the full row, frame columns are 0 to 8, points 9 to 20 and globals 21 to 42. This
            // point therefore fills 15 to 17.
            for (int k = 0; k < 3; ++k) full[r][kBlockColumns + kPointColumn + k] = point[r * 3 + k];
            // The two global blocks are adjacent, so one loop of 20 covers both, from full column
            // 23 to the end.
            for (int c = 0; c < 20; ++c) full[r][kBlockColumns + kPoints + 2 + c] = global[r * 20 + c];
        }
    }

    // Entry (i, j) of the full normal matrix: the dot product of columns i and j over the
    // measurement's two rows.
    double Normal(int i, int j) const { return full[0][i] * full[0][j] + full[1][i] * full[1][j]; }
    double Gradient(int i) const { return full[0][i] * residual[0] + full[1][i] * residual[1]; }

    void AddTo(Crank& run, PartialCache* cache) {
        // Each view gives its start, rows, columns and stride. All three look into the same 2 x 9
        // array, so the stride stays 9 even for the one-column view.
        Strident frames[3] = {{frame, 2, 6, kBlockColumns}, {frame + 6, 2, 1, kBlockColumns}, {frame + 7, 2, 2, kBlockColumns}};
        int frameColumns[3] = {0, 6, 7};
        Strident globals[2] = {{global, 2, 3, 20}, {global + 3, 2, 17, 20}};
        // Global columns are passed in dense numbering, after the 12 point columns: 14 and 17.
        int globalColumns[2] = {kPoints + 2, kPoints + 5};
        Strident pointBlock{point, 2, 3, 3}, r{residual, 2, 1, 1};
        run.JtJAccum(0, frames, frameColumns, 3, pointBlock, kPointColumn, globals, globalColumns, 2, r, cache);
    }

    double frame[2 * kBlockColumns], point[6], global[40], residual[2];
    // The zeros matter: columns no block covers are read by Normal and Gradient too, and give the
    // expected zeros there.
    double full[2][kBlockColumns + kDense] = {};
};

struct Accumulation {
    Accumulation() {
        run.blockDiag = std::make_unique<Matrix[]>(1);
        run.blockPointCoupling = std::make_unique<Matrix[]>(1);
        run.blockGlobalCoupling = std::make_unique<Matrix[]>(1);
        run.blockRhs = std::make_unique<Matrix[]>(1);
        // Coupling columns are stored relative to this one, so the matrix needs 12 - 3 = 9 columns
        // and the measured point lands in its columns 3 to 5.
        run.blockFirstColumn = {3};  // the block sees points 3..11
        run.pointUnknowns = kPoints;
        Zero(run.blockDiag[0], kBlockColumns, kBlockColumns);
        Zero(run.blockPointCoupling[0], kBlockColumns, kPoints - 3);
        Zero(run.blockGlobalCoupling[0], kBlockColumns, kGlobals);
        Zero(run.blockRhs[0], kBlockColumns, 1);
        Zero(run.reducedMatrix, kDense, kDense);
        Zero(run.reducedRhs, kDense, 1);
        // Indexed by global number alone, without the offset of kPoints that the reduced matrix
        // needs. The gradient next to it keeps the full dense numbering.
        Zero(cache.work[PartialCache::kTrailing], kGlobals, kGlobals);
        Zero(cache.work[PartialCache::kGradient], kDense, 1);
        // Holds the points' 3 x 3 diagonal blocks side by side, so a point's block starts at row 0
        // and at its own column.
        Zero(cache.work[PartialCache::kPointDiagonal], 3, kPoints);
        Zero(cache.work[PartialCache::kPointGlobal], kPoints, kGlobals);
    }

    SolverScene scene;
    Crank run{&scene.phase, &scene.stop};
    PartialCache cache;
};

double At(const Matrix& m, int i, int j) { return m.data[i * m.cols + j]; }

// Two measurements land where their products belong: frame-block parts in full, each point's diagonal
// block, point rows against globals above the diagonal only, globals in both triangles, the gradient.
TEST(JtJAccum, ProductsLandInTheirBlocksWithAndWithoutACache) {
    for (const bool cached : {false, true}) {
        SCOPED_TRACE(cached ? "cache" : "no cache");
        // Built anew for each mode, since leftovers from the first would hide in the second's
        // sums.
        Accumulation a;
        Measurement m1(1), m2(2);
        m1.AddTo(a.run, cached ? &a.cache : nullptr);
        // The second measurement uses the same columns, which shows that results are added and not
        // overwritten.
        m2.AddTo(a.run, cached ? &a.cache : nullptr);
        auto normal = [&](int i, int j) { return m1.Normal(i, j) + m2.Normal(i, j); };
        auto gradient = [&](int i) { return m1.Gradient(i) + m2.Gradient(i); };
        const int d = kBlockColumns;  // dense column c is full column d + c
        for (int i = 0; i < kBlockColumns; ++i) {
            // The frame block's matrices are written directly in both modes; only the dense part
            // is diverted to the cache.
            EXPECT_DOUBLE_EQ(At(a.run.blockRhs[0], i, 0), gradient(i));
            for (int j = 0; j < kBlockColumns; ++j) EXPECT_DOUBLE_EQ(At(a.run.blockDiag[0], i, j), normal(i, j));
            for (int j = 3; j < kPoints; ++j) EXPECT_DOUBLE_EQ(At(a.run.blockPointCoupling[0], i, j - 3), normal(i, d + j));
            for (int j = 0; j < kGlobals; ++j)
                EXPECT_DOUBLE_EQ(At(a.run.blockGlobalCoupling[0], i, j), normal(i, d + kPoints + j));
        }
        const Matrix& gradientOut = cached ? a.cache.work[PartialCache::kGradient] : a.run.reducedRhs;
        for (int i = 0; i < kDense; ++i) EXPECT_DOUBLE_EQ(gradientOut.data[i], gradient(d + i));
        // Uncached, row and column both carry the point's offset; cached, the row is just 0 to 2.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                const double expected = normal(d + kPointColumn + i, d + kPointColumn + j);
                EXPECT_DOUBLE_EQ(cached ? At(a.cache.work[PartialCache::kPointDiagonal], i, kPointColumn + j)
                                        : At(a.run.reducedMatrix, kPointColumn + i, kPointColumn + j),
                                 expected);
            }
        for (int p = 0; p < kPoints; ++p)
            for (int g = 0; g < kGlobals; ++g) {
                const double expected = normal(d + p, d + kPoints + g);
                EXPECT_DOUBLE_EQ(cached ? At(a.cache.work[PartialCache::kPointGlobal], p, g)
                                        : At(a.run.reducedMatrix, p, kPoints + g),
                                 expected);
            }
        for (int g = 0; g < kGlobals; ++g)
            for (int h = 0; h < kGlobals; ++h) {
                const double expected = normal(d + kPoints + g, d + kPoints + h);
                EXPECT_DOUBLE_EQ(cached ? At(a.cache.work[PartialCache::kTrailing], g, h)
                                        : At(a.run.reducedMatrix, kPoints + g, kPoints + h),
                                 expected);
            }
        // Untouched: the other destination, the global rows of the point columns, other points' blocks.
        const Matrix& untouched = cached ? a.run.reducedMatrix : a.cache.work[PartialCache::kTrailing];
        // With a cache the whole reduced matrix must remain zero, to be filled from the cache
        // later if at all. Without one, the cache's trailing matrix is the one checked.
        EXPECT_TRUE(std::all_of(untouched.data, untouched.data + untouched.size, [](double x) { return x == 0; }));
        // The point-global coupling sits above the diagonal only, so a reader wanting the lower
        // half must take it from there.
        for (int g = kPoints; g < kDense; ++g)
            for (int p = 0; p < kPoints; ++p) EXPECT_EQ(At(a.run.reducedMatrix, g, p), 0);
        for (int p = 0; p < kPoints; ++p)
            for (int q = 0; q < kPoints; ++q)
                if (p / 3 != kPointColumn / 3 || q / 3 != kPointColumn / 3) {
                    EXPECT_EQ(At(a.run.reducedMatrix, p, q), 0);
                }
    }
}

TEST(JtJAccum, AMeasurementWithoutFrameBlocksOrPointTouchesOnlyTheDensePart) {
    Accumulation a;
    double global[6] = {1, 2, 3, 4, 5, 6}, residual[2] = {0.5, -1}, point[6] = {};
    Strident globals[1] = {{global, 2, 3, 3}};
    int globalColumns[1] = {kPoints + 1};
    Strident pointBlock{point, 2, 3, 3}, r{residual, 2, 1, 1};
    // A frame block with no columns has to behave like a missing one, even though its data pointer
    // is valid.
    Strident empty{global, 2, 0, 3};
    int emptyColumn = 0;
    // A point column of -1 switches the point part off although a valid block is still passed.
    a.run.JtJAccum(0, &empty, &emptyColumn, 1, pointBlock, -1, globals, globalColumns, 1, r, nullptr);
    a.run.JtJAccum(0, nullptr, nullptr, 0, pointBlock, -1, globals, globalColumns, 1, r, nullptr);
    for (const Matrix* m : {&a.run.blockDiag[0], &a.run.blockRhs[0], &a.run.blockGlobalCoupling[0]})
        EXPECT_TRUE(std::all_of(m->data, m->data + m->size, [](double x) { return x == 0; }));
    // The factor 2 counts the two calls. Columns 0 and 1 of the block are (1, 4) and (2, 5), so
    // each call adds 22 and the entry is 44.
    EXPECT_EQ(At(a.run.reducedMatrix, kPoints + 1, kPoints + 2), 2 * (1 * 2 + 4 * 5));
    // The block's third column (3, 6) times the residual (0.5, -1) gives -4.5 per call, -9 in
    // total.
    EXPECT_EQ(a.run.reducedRhs.data[kPoints + 3], 2 * (3 * 0.5 - 6));
    EXPECT_EQ(a.run.reducedRhs.data[0], 0);
}

// A point outside the frame block's range of point columns keeps its dense rows; the block's point
// part, which has no column for it, is left alone.
TEST(JtJAccum, APointOutsideTheBlocksRangeTouchesOnlyTheDensePart) {
    Accumulation a;
    // The coupling now starts at column 9 and is 3 wide. The measured point at 6 would map to
    // column -3, which is outside the matrix, so the write has to be skipped.
    a.run.blockFirstColumn = {9};
    Zero(a.run.blockPointCoupling[0], kBlockColumns, 3);
    Measurement m(3);
    m.AddTo(a.run, nullptr);
    const Matrix& cross = a.run.blockPointCoupling[0];
    EXPECT_TRUE(std::all_of(cross.data, cross.data + cross.size, [](double x) { return x == 0; }));
    EXPECT_DOUBLE_EQ(At(a.run.reducedMatrix, kPointColumn, kPointColumn), m.Normal(kBlockColumns + kPointColumn, kBlockColumns + kPointColumn));
}

}  // namespace
