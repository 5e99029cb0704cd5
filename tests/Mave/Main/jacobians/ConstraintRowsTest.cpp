/*
 * These tests feed constraint rows to a Crank through InsertConstraint and InsertConstraintList
 * and compare the resulting normal equations with hand-computed products. Rows prepares zeroed
 * equations and an optional block map, so whatever is found afterwards came from the insert calls.
 * Coupling between two groups is expected once, in the rows of the higher-numbered group. Where
 * blocking is on, a coupling between point groups must also mark the blocks it touches with 2. The
 * pairwise and list entry points are held to the same results, including when one group appears
 * twice.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "Mave/Main/numerics/Matrix3.h"
#include "Mave/Main/solver/Crank.h"
#include "tests/Mave/Main/solver/SolverScene.h"

namespace {

// A solve whose normal equations are n zeros, the first p columns points, blocked by s when s > 0.
struct Rows {
    // Columns below p belong to points and the remaining n - p are global. With s = 0 the map is
    // empty, so Marked() returns 0 and Map() must not be called.
    Rows(int n, int p, int s) {
        run.reducedMatrix.SetSize(n, n);
        run.reducedRhs.SetSize(n, 1);
        std::fill(run.reducedMatrix.data, run.reducedMatrix.data + n * n, 0.0);
        std::fill(run.reducedRhs.data, run.reducedRhs.data + n, 0.0);
        run.pointUnknowns = p;
        run.reduceBlockSize = s;
        // Point columns are cut into blocks of s, rounded up, and all global columns share one
        // more block. For n = 120, p = 96, s = 48 this gives (96 + 47) / 48 = 2 point blocks plus
        // 1, so a 3 x 3 map.
        run.reduceBlockCount = s > 0 ? (p + s - 1) / s + (n > p) : 0;
        // The initial value differs from 2, so Marked() counts only the entries an insert has
        // changed.
        run.reduceBlockMap.assign(run.reduceBlockCount * run.reduceBlockCount, 0x80);
    }
    double N(int i, int j) const { return run.reducedMatrix.data[i * run.reducedMatrix.cols + j]; }
    double g(int i) const { return run.reducedRhs.data[i]; }
    int Marked() const { return static_cast<int>(std::count(run.reduceBlockMap.begin(), run.reduceBlockMap.end(), 2)); }
    uint8_t Map(int r, int c) const { return run.reduceBlockMap[r * run.reduceBlockCount + c]; }
    // Takes the scalar row and column of the 3 x 3 block's first entry, unlike Map(), which takes
    // block numbers.
    bool BlockIsZero(int r, int c) const {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                if (N(r + i, c + j) != 0) return false;
        return true;
    }

    SolverScene scene;
    Crank run{&scene.phase, &scene.stop};
};

// Fills the caller's matrix in place and returns its address, so the result lives only as long as
// m.
Matrix3x1* Column(Matrix3x1& m, double a, double b, double c) {
    m.data[0] = a, m.data[1] = b, m.data[2] = c;
    return &m;
}

TEST(ConstraintRows, ScalarRowCouplingLandsBelowTheDiagonalInEitherOrder) {
    for (const bool listed : {false, true})
        for (const bool reversed : {false, true}) {
            SCOPED_TRACE(testing::Message() << "list " << listed << " reversed " << reversed);
            Rows r(60, 60, 0);
            Matrix3x1 A, B;
            Column(A, 1, 2, 3);
            Column(B, -1, 0.5, 4);
            // The column numbers swap together with the matrices, which keeps A at 30 and B at 12
            // while the argument order changes.
            const int a = reversed ? 12 : 30, b = reversed ? 30 : 12;
            Matrix3x1& first = reversed ? B : A;
            Matrix3x1& second = reversed ? A : B;
            if (listed) {
                // The list stores pointers, so the matrices must outlive the insert call. Entry i
                // of blocks belongs to entry i of groups.
                Tab<int> groups;
                Tab<Matrix3x1*> blocks;
                groups.Append(a), groups.Append(b);
                blocks.Append(&first), blocks.Append(&second);
                r.run.InsertConstraintList(groups, blocks, 0.25);
            } else {
                r.run.InsertConstraint(a, first, b, second, 0.25);
            }
            // Group 30 holds A and group 12 holds B, whichever comes first.
            for (int i = 0; i < 3; ++i) {
                // The factor 0.25 reaches the gradient only; the Hessian products below are
                // unscaled. Exact comparison works because these inputs and products are exactly
                // representable in binary.
                EXPECT_EQ(r.g(30 + i), 0.25 * A.data[i]);
                EXPECT_EQ(r.g(12 + i), 0.25 * B.data[i]);
                for (int j = 0; j < 3; ++j) {
                    EXPECT_EQ(r.N(30 + i, 30 + j), A.data[i] * A.data[j]);
                    EXPECT_EQ(r.N(12 + i, 12 + j), B.data[i] * B.data[j]);
                    EXPECT_EQ(r.N(30 + i, 12 + j), A.data[i] * B.data[j]);
                }
            }
            // The mirrored position above the diagonal stays empty, so code reading this coupling
            // must look in row 30, column 12.
            EXPECT_TRUE(r.BlockIsZero(12, 30));
        }
}

TEST(ConstraintRows, OneGroupAddsItsDiagonalAndGradientAndMarksNothing) {
    // Blocking is switched on here so that a wrongly added mark would be visible; with s = 0 the
    // count would be 0 regardless.
    Rows r(60, 60, 48);
    Matrix3x1 A, unused;
    Column(A, 1, -2, 0.5);
    // A second group of -1 means there is none, and its matrix contributes nothing to the expected
    // values.
    r.run.InsertConstraint(3, A, -1, unused, 2);
    Tab<int> groups;
    Tab<Matrix3x1*> blocks;
    groups.Append(9);
    blocks.Append(&A);
    r.run.InsertConstraintList(groups, blocks, 2);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r.g(3 + i), 2 * A.data[i]);
        EXPECT_EQ(r.g(9 + i), 2 * A.data[i]);
        EXPECT_EQ(r.N(3 + i, 3 + i), A.data[i] * A.data[i]);
    }
    EXPECT_EQ(r.Marked(), 0);
    Tab<int> none;
    Tab<Matrix3x1*> noBlocks;
    // An empty list is valid input and must leave the map unmarked.
    r.run.InsertConstraintList(none, noBlocks, 5);
    EXPECT_EQ(r.Marked(), 0);
}

TEST(ConstraintRows, CoupledPointBlocksAreMarkedIncludingStraddlingGroups) {
    const struct {
        const char* name;
        int p, q;
        int s;
        std::vector<std::pair<int, int>> marked;
    } kCases[] = {
        {"inside block 0", 45, 3, 48, {{0, 0}}},
        {"straddles blocks 0 and 1", 46, 3, 48, {{0, 0}, {1, 0}}},
        {"not blocked", 46, 3, 0, {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        for (const bool listed : {false, true}) {
            Rows r(120, 96, c.s);
            Matrix3x1 A, B;
            Column(A, 1, 1, 1);
            Column(B, 2, 2, 2);
            if (listed) {
                Tab<int> groups;
                Tab<Matrix3x1*> blocks;
                groups.Append(c.p), groups.Append(c.q);
                blocks.Append(&A), blocks.Append(&B);
                r.run.InsertConstraintList(groups, blocks, 1);
            } else {
                r.run.InsertConstraint(c.p, A, c.q, B, 1);
            }
            // The count is checked as well as the positions, because the loop below would not
            // notice surplus marks.
            EXPECT_EQ(r.Marked(), static_cast<int>(c.marked.size()));
            for (auto [row, col] : c.marked) EXPECT_EQ(r.Map(row, col), 2);
        }
    }
}

TEST(ConstraintRows, ListPairsWithAGlobalGroupAddTheirCouplingUnmarked) {
    Rows r(120, 96, 48);
    Matrix3x1 A, B;
    Column(A, 1, 2, 3);
    Column(B, 4, 5, 6);
    Tab<int> groups;
    Tab<Matrix3x1*> blocks;
    // Column 99 is past the 96 point columns, which makes this group global. Its coupling with
    // point group 6 is still added to the matrix, but the map records point-to-point coupling
    // only.
    groups.Append(99), groups.Append(6);
    blocks.Append(&A), blocks.Append(&B);
    r.run.InsertConstraintList(groups, blocks, 1);
    EXPECT_EQ(r.Marked(), 0);
    EXPECT_EQ(r.N(99, 6), 1 * 4);
    // The last corner of the block: row 99 + 2 and column 6 + 2 receive A's third entry times B's
    // third, 18.
    EXPECT_EQ(r.N(101, 8), 3 * 6);
}

TEST(ConstraintRows, VectorRowAddsTransposedProducts) {
    Rows r(12, 12, 0);
    Matrix3x3 I, minusI;
    // Indices 0, 4 and 8 are the diagonal of a row-major 3 x 3 matrix. The other entries are not
    // written, so the zeros expected below rely on the matrices starting out zeroed.
    for (int i = 0; i < 3; ++i) I.data[i * 4] = 1, minusI.data[i * 4] = -1;
    Matrix3x1 v;
    Column(v, 0.5, -1, 2);
    Tab<int> groups;
    Tab<Matrix3x3*> blocks;
    groups.Append(0), groups.Append(3);
    blocks.Append(&I), blocks.Append(&minusI);
    r.run.InsertConstraintList(groups, blocks, v);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r.g(i), v.data[i]);
        // The gradient is the transposed block times v, so the negative identity flips its sign.
        EXPECT_EQ(r.g(3 + i), -v.data[i]);
        for (int j = 0; j < 3; ++j) {
            EXPECT_EQ(r.N(i, j), i == j ? 1 : 0);
            EXPECT_EQ(r.N(3 + i, 3 + j), i == j ? 1 : 0);
            EXPECT_EQ(r.N(3 + i, j), i == j ? -1 : 0);
        }
    }
    EXPECT_TRUE(r.BlockIsZero(0, 3));
}

// One group listed twice must give the Hessian of the summed row: (D₀ + D₁)ᵀ(D₀ + D₁), symmetric.
TEST(ConstraintRows, AGroupListedTwiceGetsTheSymmetricHessianOfTheSum) {
    // Separate equations for the scalar list, the vector list and the pair call keep their sums
    // from mixing.
    Rows scalar(6, 6, 0), vector(6, 6, 0), pair(6, 6, 0);
    Matrix3x1 a, b;
    Column(a, 1, 2, -1);
    Column(b, 0.5, -3, 2);
    Tab<int> groups;
    Tab<Matrix3x1*> blocks;
    groups.Append(3), groups.Append(3);
    blocks.Append(&a), blocks.Append(&b);
    scalar.run.InsertConstraintList(groups, blocks, 1);
    pair.run.InsertConstraint(3, a, 3, b, 1);

    Matrix3x3 A, B;
    // Neither matrix is symmetric, so using a block where its transpose belongs would change the
    // sums.
    for (int i = 0; i < 9; ++i) A.data[i] = i - 4, B.data[i] = (i * 7) % 5 - 2.5;
    Matrix3x1 v;
    Column(v, 1, 0, -1);
    Tab<Matrix3x3*> blocks3;
    blocks3.Append(&A), blocks3.Append(&B);
    vector.run.InsertConstraintList(groups, blocks3, v);

    for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k) {
            // For j = 0, k = 1 the sum is 1.5 * -1 = -1.5. It needs both cross products, a0*b1 =
            // -3 and b0*a1 = 1, besides 2 and -1.5 from the squares; adding only one of them would
            // also break the symmetry.
            const double sum = (a.data[j] + b.data[j]) * (a.data[k] + b.data[k]);
            EXPECT_DOUBLE_EQ(scalar.N(3 + j, 3 + k), sum);
            EXPECT_DOUBLE_EQ(pair.N(3 + j, 3 + k), sum);
            double expected = 0;
            // Entry (j, k) is the dot product of columns j and k of A + B, hence the row index i
            // runs inside.
            for (int i = 0; i < 3; ++i) expected += (A.data[i * 3 + j] + B.data[i * 3 + j]) * (A.data[i * 3 + k] + B.data[i * 3 + k]);
            EXPECT_DOUBLE_EQ(vector.N(3 + j, 3 + k), expected);
        }
}

}  // namespace
