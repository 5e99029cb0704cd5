// Handing a finished equation record to the normal equations or to the error sums, and the rows that
// add nothing: non-finite weights, zero denominators, non-finite values.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "Mave/Main/solver/Crank.h"
#include "tests/Mave/Main/AdvConstraints/EqnTesting.h"
#include "tests/Mave/Main/solver/SolverScene.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A solve with zeroed normal equations over twelve point columns, not blocked.
struct Solve {
    // Room for four groups of three columns, starting at 0, 3, 6 and 9.
    static constexpr int kColumns = 12;
    Solve() {
        run.reducedMatrix.SetSize(kColumns, kColumns);
        run.reducedRhs.SetSize(kColumns, 1);
        // Filled explicitly, so that whatever the tests read afterwards was added by a hand-off.
        std::fill(run.reducedMatrix.data, run.reducedMatrix.data + kColumns * kColumns, 0.0);
        std::fill(run.reducedRhs.data, run.reducedRhs.data + kColumns, 0.0);
        // All twelve columns count as point unknowns; the rows under test use no others.
        run.pointUnknowns = kColumns;
        run.reduceBlockSize = 0;
    }
    // The matrix is stored row by row: N(3, 0) reads entry 36.
    double N(int i, int j) const { return run.reducedMatrix.data[i * kColumns + j]; }
    double g(int i) const { return run.reducedRhs.data[i]; }
    // A NaN does not compare equal to zero, so a row that leaked one into the sums is reported as
    // well.
    bool Untouched() const {
        auto zero = [](const Matrix& m) {
            return std::all_of(m.data, m.data + m.size, [](double v) { return v == 0; });
        };
        return zero(run.reducedMatrix) && zero(run.reducedRhs);
    }

    // Must be declared before run, whose initialiser takes the addresses of its members; it is
    // also destroyed after run for the same reason.
    SolverScene scene;
    Crank run{&scene.phase, &scene.stop};
};

// The dot product is 0.5 - 2 + 6 = 4.5, so the row's value is -2 * 4.5 = -9. The block of u is 2v
// = (1, -2, 4), which makes g(0) = 1 * -9 = -9, and N(3, 0) = 2 * 1 = 2.
TEST(EqnHandOff, ScalarRowGoesInWeightedWithValueMinusWR) {
    Solve s;
    const double w = 2;
    const Vector u = {1, 2, 3}, v = {0.5, -1, 2};
    AdvCns1Eqn e(&s.run, w, nullptr, nullptr);
    e.Dot(1, u, 0, v, 3);
    e.HandOff();
    const double r = vecops::Dot(u, v), value = -w * r;
    // The derivative of a dot product by one vector is the other vector, so the blocks are crossed
    // over.
    const Vector bu = w * v, bv = w * u;
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(s.g(i), vecops::At(bu, i) * value);
        EXPECT_DOUBLE_EQ(s.g(3 + i), vecops::At(bv, i) * value);
        for (int j = 0; j < 3; ++j) {
            EXPECT_DOUBLE_EQ(s.N(i, j), vecops::At(bu, i) * vecops::At(bu, j));
            EXPECT_DOUBLE_EQ(s.N(3 + i, 3 + j), vecops::At(bv, i) * vecops::At(bv, j));
            EXPECT_DOUBLE_EQ(s.N(3 + i, j), vecops::At(bv, i) * vecops::At(bu, j));
            // Of the two mirrored off-diagonal parts only the one below the diagonal is filled;
            // the diagonal blocks are filled completely.
            EXPECT_EQ(s.N(i, 3 + j), 0);
        }
    }
}

// The residual is a - b = (0.5, 1.5, 4). These numbers are exact in binary and the weight is 1, so
// the comparisons need no tolerance.
TEST(EqnHandOff, VectorRowOfTwoOppositeIdentities) {
    Solve s;
    const Vector a = {1, 2, 3}, b = {0.5, 0.5, -1};
    AdvCns3Eqn e(&s.run, 1, nullptr, nullptr);
    e.Equal(a, 0, -1, b, 3);  // blocks I and −I, value −(a − b)
    e.HandOff();
    const Vector v = b - a;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(s.g(i), vecops::At(v, i));
        EXPECT_EQ(s.g(3 + i), -vecops::At(v, i));
        for (int j = 0; j < 3; ++j) {
            EXPECT_EQ(s.N(i, j), i == j ? 1 : 0);
            EXPECT_EQ(s.N(3 + i, 3 + j), i == j ? 1 : 0);
            // The product of -I and I, again only below the diagonal.
            EXPECT_EQ(s.N(3 + i, j), i == j ? -1 : 0);
        }
    }
}

// Both records add to the same two sums, which start above zero to show that a hand-off adds and
// does not overwrite.
TEST(EqnHandOff, ErrorSumsAddWeightedSquaresAndLeaveTheRowsAlone) {
    Solve s;
    double err = 1.5, wt = 0.25;
    const double w = 3;
    AdvCns1Eqn scalar(&s.run, w, &err, &wt);
    scalar.Dot(1, {1, 2, 3}, 0, {1, 0, -1}, 3);  // r = −2
    // The columns are variable, but in error-sum mode no blocks are built for them.
    EXPECT_EQ(scalar.blocks.count, 0);
    scalar.HandOff();
    // The squared weight times the squared residual: 9 * 4 = 36.
    EXPECT_DOUBLE_EQ(err, 1.5 + 9 * 4);
    EXPECT_DOUBLE_EQ(wt, 0.25 + 9);
    AdvCns3Eqn vector(&s.run, w, &err, &wt);
    vector.Equal({1, 2, 3}, 0, -1, {0, 2, 1}, 3);  // r = (1, 0, 2)
    vector.HandOff();
    EXPECT_DOUBLE_EQ(err, 1.5 + 36 + 9 * 5);
    // The weight sum counts every component: the scalar row adds 9, the vector row 3 * 9 = 27. Its
    // error part is 9 * (1 + 0 + 4) = 45.
    EXPECT_DOUBLE_EQ(wt, 0.25 + 9 + 27);
    EXPECT_TRUE(s.Untouched());
}

// The inputs are finite and the columns valid, so the weight alone must keep these rows out.
TEST(EqnHandOff, NonFiniteWeightCountsAsZero) {
    for (const double w : {kNaN, kInf, -kInf}) {
        SCOPED_TRACE(w);
        Solve s;
        AdvCns1Eqn scalar(&s.run, w, nullptr, nullptr);
        scalar.Dot(1, {1, 2, 3}, 0, {1, 0, -1}, 3);
        AdvCns3Eqn vector(&s.run, w, nullptr, nullptr);
        vector.PtOnLine({1, 2, 3}, 0, {0, 0, 1}, 3, {0, 0, 0}, 6);
        // The scalar record keeps the weight and the vector record its square; both have to be
        // zero already before the hand-off.
        EXPECT_EQ(scalar.weight, 0);
        EXPECT_EQ(vector.squaredWeight, 0);
        scalar.HandOff();
        vector.HandOff();
        EXPECT_TRUE(s.Untouched());

        double err = 2, wt = 1;
        AdvCns1Eqn scalarSum(&s.run, w, &err, &wt);
        scalarSum.Dot(1, {1, 2, 3}, 0, {1, 0, -1}, 3);
        AdvCns3Eqn vectorSum(&s.run, w, &err, &wt);
        vectorSum.Equal({1, 2, 3}, 0, -1, {0, 2, 1}, 3);
        scalarSum.HandOff();
        vectorSum.HandOff();
        EXPECT_EQ(err, 2);
        // The weight sum must stay as it was too; counting a dropped row there would pull down an
        // average formed from the two sums.
        EXPECT_EQ(wt, 1);
    }
}

// A zero denominator or a value that is not finite drops the row from the normal equations and from the
// error sums alike.
TEST(EqnHandOff, DroppedRowsAddNothingInEitherMode) {
    // Passing one of these points for both ends of a distance makes that distance exactly zero in
    // the cases below.
    const Vector A = {1, 2, 3}, B = {0, 1, 1};
    // A frame turned about world z, and a point on its third axis through A.
    const double cosine = std::cos(0.7), sine = std::sin(0.7);
    const Transform T = {{{cosine, sine, 0}, {-sine, cosine, 0}, {0, 0, 1}}, {0, 0, 0}};
    const Vector onAxis = A + Vector{0, 0, 0.8};
    // Each entry sets exactly one of the two functions; the loop picks the record type by testing
    // which.
    const struct {
        const char* name;
        double weight;
        std::function<void(AdvCns1Eqn&)> scalar;  // null: the vector row below
        std::function<void(AdvCns3Eqn&)> vector;
    } kCases[] = {
        {"DistanceRatio, zero second distance", 1,
         [&](AdvCns1Eqn& e) { e.DistanceRatio(A, 0, B, 3, 2, B, 6, B, 9); }, nullptr},
        {"DistanceRatio, zero first distance", 1,
         [&](AdvCns1Eqn& e) { e.DistanceRatio(A, 0, A, 3, 2, A, 6, B, 9); }, nullptr},
        {"DistanceRatio, zero ratio", 1, [&](AdvCns1Eqn& e) { e.DistanceRatio(A, 0, B, 3, 0, B, 6, A, 9); },
         nullptr},
        {"Dot of a value that is not a number", 1,
         [&](AdvCns1Eqn& e) {
             e.Dot(1, {kNaN, 0, 0}, 0, B, 3);
         },
         nullptr},
        {"a block that overflows", 1e300,
         [&](AdvCns1Eqn& e) {
             // The residual is an ordinary 1, but the block of the second vector is 1e300 * 1e10 =
             // 1e310, beyond the range of a double. In error-sum mode it is the squared weight
             // that overflows.
             e.Dot(1, {1e10, 0, 0}, 0, {1e-10, 0, 0}, 3);
         },
         nullptr},
        {"PtToCircle on the frame's axis", 1, nullptr,
         [&](AdvCns3Eqn& e) {
             // The point has no offset across the axis, so there is no direction from the axis
             // towards the ring.
             e.PtToCircle(onAxis, 0, A, 3, T, 6, {1, 0, 0}, 9);
         }},
        {"PtToCylinder on the frame's axis", 1, nullptr,
         [&](AdvCns3Eqn& e) {
             e.PtToCylinder(onAxis, 0, A, 3, T, 6, {1, 0, 0}, 9);
         }},
        {"FarSpace between opposite ends", 1, nullptr,
         [&](AdvCns3Eqn& e) {
             // Half way between A and -A the two ends cancel to the zero vector, which has no
             // direction.
             e.FarSpace(B, 0, 0.5, A, 3, -1.0 * A, 6, {1, 0, 0}, 9);
         }},
        {"Equal with an infinite value", 1, nullptr,
         [&](AdvCns3Eqn& e) {
             e.Equal({kInf, 0, 0}, 0, 1, B, 3);
         }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Solve s;
        double err = 0.5, wt = 0.5;
        // The first pass, with a null error sum, goes to the normal equations and the second to
        // the error sums; wt is passed both times and does not select the mode. The cast gives
        // both list entries the same type, which the braced list needs.
        for (double* sum : {static_cast<double*>(nullptr), &err}) {
            if (c.scalar) {
                AdvCns1Eqn e(&s.run, c.weight, sum, &wt);
                c.scalar(e);
                e.HandOff();
            } else {
                AdvCns3Eqn e(&s.run, c.weight, sum, &wt);
                c.vector(e);
                e.HandOff();
            }
        }
        EXPECT_TRUE(s.Untouched());
        // Starting from 0.5 and not zero also catches a dropped row that resets the sums.
        EXPECT_EQ(err, 0.5);
        EXPECT_EQ(wt, 0.5);
    }
}

}  // namespace
