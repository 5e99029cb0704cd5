// Known answers of the equation kernels: residuals that vanish on the geometry, the blocks the kinds
// rely on, merged groups and the child-direction kernels.

#include <gtest/gtest.h>

#include "Mave/Main/AdvConstraints/NormDeriv.h"
#include "tests/Mave/Main/AdvConstraints/EqnTesting.h"

namespace {

using vecops::Cross;
using vecops::Normalized;

// Leaves room for rounding only; the expected values are worked out exactly and not by
// differences.
constexpr double kTol = 1e-12;

void ExpectVector(const Vector& a, const Vector& b, double tol = kTol) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

void ExpectBlock(const Matrix3x1& block, const Vector& v) {
    ExpectVector({block.store[0], block.store[1], block.store[2]}, v);
}

// Blocks are stored row by row: entry 5 is row 1, column 2.
void ExpectBlock(const Matrix3x3& block, const Mat3& J) {
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(block.store[k], J.m[k / 3][k % 3], kTol) << "entry " << k;
}

// Column j of T's 3×3 part: axis j of a frame that maps world offsets into frame coordinates.
Vector Axis(const Transform& T, int j) { return mat3::Column(mat3::Rotation(T), j); }

// The first vector's column is -1, so the second vector's block moves up to slot 0. It is weight
// times factor times the first vector: 2 * -1 * (1, 0, 0).
TEST(EqnKernels, DotWithAConstantFirstVectorGivesOneNegatedBlock) {
    AdvCns1Eqn e(nullptr, 2, nullptr, nullptr);
    e.Dot(-1, {1, 0, 0}, -1, {0.4, 7, 9}, 6);
    EXPECT_DOUBLE_EQ(e.residual, -0.4);
    ASSERT_EQ(e.blocks.count, 1);
    EXPECT_EQ(e.columns[0], 6);
    ExpectBlock(*e.blocks[0], {-2, 0, 0});
}

// The first call leaves a residual of 6, which would survive if Norm added to it. For a unit
// vector Norm must give zero, and the following Dot then adds its 0.5.
TEST(EqnKernels, NormReplacesTheResidualAndLaterKernelsAddToIt) {
    AdvCns1Eqn e(nullptr, 3, nullptr, nullptr);
    e.Dot(1, {1, 2, 3}, -1, {1, 1, 1}, -1);
    const Vector unit = Normalized({1, -2, 2});
    e.Norm(unit, 9);
    EXPECT_NEAR(e.residual, 0, kTol);
    ASSERT_EQ(e.blocks.count, 1);
    // The derivative of v·v - 1 is 2v, which the weight of 3 turns into 6v.
    ExpectBlock(*e.blocks[0], 6.0 * unit);
    e.Dot(1, {0.5, 0, 0}, -1, {1, 0, 0}, -1);
    EXPECT_NEAR(e.residual, 0.5, kTol);
    // A constant vector gets no block, where a block at a negative column would land outside the rows.
    AdvCns1Eqn constant(nullptr, 3, nullptr, nullptr);
    constant.Norm({2, 0, 0}, -1);
    // The residual is the squared length minus one, 4 - 1 = 3, and not the length minus one.
    EXPECT_EQ(constant.residual, 3);
    EXPECT_EQ(constant.blocks.count, 0);
}

TEST(EqnKernels, DotNormedDiffPerpendicularSharedAndCoincidentPoints) {
    // A - B = (1, 0, 0) and C - D = (0, 2, 0), so the directions are at a right angle.
    const Vector A = {1, 2, 3}, B = {0, 2, 3}, C = {4, 1, 1}, D = {4, -1, 1};
    AdvCns1Eqn perpendicular(nullptr, 1, nullptr, nullptr);
    perpendicular.DotNormedDiff(A, 0, B, 3, C, 6, D, 9);
    EXPECT_NEAR(perpendicular.residual, 0, kTol);
    EXPECT_EQ(perpendicular.blocks.count, 4);

    // B and D one group: three blocks, the shared one the sum of the two it replaces.
    const Vector E = {2, 3, 5};
    AdvCns1Eqn apart(nullptr, 0.5, nullptr, nullptr), shared(nullptr, 0.5, nullptr, nullptr);
    // B is passed twice in both calls. Here the two uses have separate columns, 3 and 9; in the
    // next call they share column 3 and must be merged, since both derivatives belong to the same
    // unknowns.
    apart.DotNormedDiff(A, 0, B, 3, E, 6, B, 9);
    shared.DotNormedDiff(A, 0, B, 3, E, 6, B, 3);
    ASSERT_EQ(shared.blocks.count, 3);
    EXPECT_EQ(shared.columns[0], 0);
    EXPECT_EQ(shared.columns[1], 3);
    EXPECT_EQ(shared.columns[2], 6);
    EXPECT_EQ(shared.residual, apart.residual);
    const Mat3 sum = GroupBlock(apart, 3) + GroupBlock(apart, 9), merged = GroupBlock(shared, 3);
    // A scalar kernel has a single row, so only row 0 is compared; transposing makes it a column
    // that can be picked out.
    ExpectVector(mat3::Column(mat3::Transposed(merged), 0), mat3::Column(mat3::Transposed(sum), 0));

    // A = B: no direction, no residual, zero blocks for A and B.
    AdvCns1Eqn coincident(nullptr, 1, nullptr, nullptr);
    // Unlike a zero distance in DistanceRatio, coincident points keep the row: all four blocks are
    // still there, with zeros where the direction is undefined.
    coincident.DotNormedDiff(A, 0, A, 3, C, 6, D, 9);
    EXPECT_EQ(coincident.residual, 0);
    ASSERT_EQ(coincident.blocks.count, 4);
    ExpectBlock(*coincident.blocks[0], {0, 0, 0});
    ExpectBlock(*coincident.blocks[1], {0, 0, 0});
}

// A child constraint trace as the compound kinds see it.
struct ChildTrace {
    // Offers the calls the kernels make on a child: whether its normal is custom, and the normal
    // with its column and derivative. A column of -1 stands for a child that does not move.
    int column;
    Vector direction;
    bool custom;
    // Mutable because CustomNormal is const but has to record which axis the kernel asked for.
    mutable int askedAxis = -1;
    void CustomNormal(int& c, Vector& n, Matrix3x3& derivative, int axis) const {
        askedAxis = axis;
        c = column;
        n = direction;
        // Turning a normal n by a small vector changes it by turn × n, whose matrix is minus the
        // cross matrix of n. A plain normal is its own unknown, so its derivative is the identity.
        mat3::Store(custom ? -1.0 * mat3::Cross(direction) : mat3::Identity(), derivative);
    }
    int HasCustomNormal() const { return custom; }
};

// The directions are (1, 2, 2)/3 and (0, 3, -4)/5 with a dot product of -2/15, so the residual is
// 1.5 * -2/15 = -0.2.
TEST(EqnKernels, KeepPerpOnChildren) {
    const double s = 1.5, w = 2;
    const Vector nA = Normalized({1, 2, 2}), nB = Normalized({0, 3, -4});
    {
        SCOPED_TRACE("plain directions");
        const ChildTrace a{6, nA, false}, b{12, nB, false};
        AdvCns1Eqn e(nullptr, w, nullptr, nullptr);
        e.KeepPerp(s, &a, &b);
        // The kernel has to ask the child for its third axis, counted from zero.
        EXPECT_EQ(a.askedAxis, 2);
        EXPECT_NEAR(e.residual, s * vecops::Dot(nA, nB), kTol);
        ASSERT_EQ(e.blocks.count, 2);
        ExpectBlock(*e.blocks[0], s * w * nB);
        ExpectBlock(*e.blocks[1], s * w * nA);
    }
    {
        SCOPED_TRACE("a circle's normal (0, 0, 1) and a frozen child");
        const ChildTrace a{9, {0, 0, 1}, true}, frozen{-1, nB, false};
        AdvCns1Eqn e(nullptr, w, nullptr, nullptr);
        e.KeepPerp(s, &a, &frozen);
        ASSERT_EQ(e.blocks.count, 1);
        EXPECT_EQ(e.columns[0], 9);
        // The other normal times the turn derivative becomes a cross product: (0, 0, 1) × (0, 0.6,
        // -0.8) = (-0.6, 0, 0), times 3 gives (-1.8, 0, 0).
        ExpectBlock(*e.blocks[0], s * w * Cross({0, 0, 1}, nB));
    }
    // Children that are null must mark the record as degenerate and not be dereferenced. The casts
    // supply the child type that a bare nullptr lacks.
    AdvCns1Eqn missing(nullptr, w, nullptr, nullptr);
    missing.KeepPerp(s, static_cast<const ChildTrace*>(nullptr), static_cast<const ChildTrace*>(nullptr));
    EXPECT_TRUE(missing.degenerate);
}

// The second child points along n or against it, and the residual must vanish both times. The
// first block stays put and the second takes the opposite of the sign, multiplied by the child's
// own turn derivative.
TEST(EqnKernels, KeepEqualCountsEitherOrientationAsEqual) {
    const Vector n = Normalized({1, -1, 3});
    for (const double sign : {1.0, -1.0}) {
        SCOPED_TRACE(sign);
        const ChildTrace a{0, n, false}, b{3, sign * n, true};
        AdvCns3Eqn e(nullptr, 2, nullptr, nullptr);
        e.KeepEqual(1, &a, 1, &b);
        ExpectVector(e.residual, {0, 0, 0});
        ASSERT_EQ(e.blocks.count, 2);
        ExpectBlock(*e.blocks[0], 2.0 * mat3::Identity());
        ExpectBlock(*e.blocks[1], (-sign * 2.0) * (-1.0 * mat3::Cross(sign * n)));
    }
}

TEST(EqnKernels, PointsOnTheirLinesAndSpots) {
    const Vector O = {1, 2, 3}, D = Normalized({2, -1, 2}), P = O + 1.7 * D;
    AdvCns3Eqn line(nullptr, 1.5, nullptr, nullptr);
    line.PtOnLine(P, 0, D, 3, O, 6);
    ExpectVector(line.residual, {0, 0, 0});
    // Sliding the point along its line leaves the residual unchanged, so the point's block must
    // send the line's direction to zero.
    ExpectVector(mat3::Of(*line.blocks[0]) * D, {0, 0, 0});

    const Vector A = {0.5, -2, 1}, B = {3, 1, -1};
    // Negative factors and factors above 1 are included: the spot lies at x times A from B and is
    // not limited to the stretch between 0 and 1.
    for (const double x : {-2.0, 0.0, 0.3, 5.0}) {
        AdvCns3Eqn spot(nullptr, 1, nullptr, nullptr);
        spot.PtAtSpot(x * A + B, 0, x, A, 3, B, 6);
        ExpectVector(spot.residual, {0, 0, 0});
    }
}

TEST(EqnKernels, PosingWithTheIdentityFrame) {
    const double w = 0.5;
    const Vector L = {1, -2, 3}, P = {0.25, 4, -1};
    Transform identity;
    identity.fromRotation({0, 0, 0}, 0);
    AdvCns3Eqn prs(nullptr, w, nullptr, nullptr);
    prs.PtWithPRS(P, 0, L, identity, 3, 6, {1, 1, 1}, 9);
    // With no turn, no translation and unit scale the posed point is L itself, so the residual is
    // (0.75, -6, 4).
    ExpectVector(prs.residual, L - P);
    ASSERT_EQ(prs.blocks.count, 4);
    // The turn block is minus the cross matrix of L, because a small turn moves L by turn × L. The
    // scale block below holds L on its diagonal, as each scale stretches one coordinate.
    ExpectBlock(*prs.blocks[2], w * Mat3{{{0, L.z, -L.y}, {-L.z, 0, L.x}, {L.y, -L.x, 0}}});
    ExpectBlock(*prs.blocks[3], w * Mat3{{{L.x, 0, 0}, {0, L.y, 0}, {0, 0, L.z}}});

    // One scale: the same residual and rotation block at S.x = 1, the scale block the column w·(L·R).
    Random r;
    Transform T = r.Frame();
    AdvCns3Eqn turned(nullptr, w, nullptr, nullptr), uniform(nullptr, w, nullptr, nullptr);
    turned.PtWithPRS(P, 0, L, T, 3, 6, {1, 1, 1}, 9);
    // The two sevens must have no effect: the uniform kernel reads only the first scale value,
    // which is also why columns two and three of its scale block are zero.
    uniform.PtWithPRSuni(P, 0, L, T, 3, 6, {1, 7, 7}, 9);
    ExpectVector(uniform.residual, turned.residual);
    ExpectBlock(*uniform.blocks[2], mat3::Of(*turned.blocks[2]));
    const Vector h = w * MapNoTrans(L, T);
    ExpectBlock(*uniform.blocks[3], Mat3{{{h.x, 0, 0}, {h.y, 0, 0}, {h.z, 0, 0}}});
}

TEST(EqnKernels, CircleAndCylinderOffsets) {
    Random r;
    const Transform T = r.Frame();
    const Vector C = {1, -1, 2};
    const double radius = 1.3, height = 0.6;
    // The first two frame axes span the plane of the circle, so this point lies at the given
    // radius at an angle of 0.7; the third axis lifts the next point out of the plane.
    const Vector onCircle = C + (radius * std::cos(0.7)) * Axis(T, 0) + (radius * std::sin(0.7)) * Axis(T, 1);
    const Vector above = onCircle + height * Axis(T, 2);
    const struct {
        const char* name;
        Vector P;
        bool circle;
        // Given in frame coordinates: the height off the plane shows up as the third component for
        // the circle and is ignored for the cylinder.
        Vector residual;
    } kCases[] = {
        {"on the circle", onCircle, true, {0, 0, 0}},
        {"above the circle", above, true, {0, 0, height}},
        {"on the cylinder", onCircle, false, {0, 0, 0}},
        {"further along the cylinder", above, false, {0, 0, 0}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        AdvCns3Eqn e(nullptr, 1, nullptr, nullptr);
        if (c.circle)
            e.PtToCircle(c.P, 0, C, 3, T, 6, {radius, 0, 0}, 9);
        else
            e.PtToCylinder(c.P, 0, C, 3, T, 6, {radius, 0, 0}, 9);
        ExpectVector(e.residual, c.residual, 1e-12);
        ASSERT_EQ(e.blocks.count, 4);
        if (c.circle) continue;
        // A cylinder leaves movement along its axis free, so the third row of every block must be
        // exactly zero; otherwise that direction would be constrained.
        for (int k = 0; k < 4; ++k)
            for (int j = 0; j < 3; ++j) EXPECT_EQ(e.blocks[k]->store[6 + j], 0);
    }
}

// The points differ by 2.5 along the first frame axis only, which this kernel leaves free: the
// residual is zero.
TEST(EqnKernels, KeepEvenAlongTheFirstAxis) {
    Random r;
    const Transform T = r.Frame();
    const Vector q = {0.5, 1, -2};
    AdvCns3Eqn e(nullptr, 2, nullptr, nullptr);
    e.KeepEven(q + 2.5 * Axis(T, 0), 0, q, 3, T, 6);
    ExpectVector(e.residual, {0, 0, 0});
    ASSERT_EQ(e.blocks.count, 3);
    // The first row of each block is compared with a tolerance of zero, since a leftover from
    // rounding would still constrain the free axis.
    for (int k = 0; k < 3; ++k)
        ExpectVector({e.blocks[k]->store[0], e.blocks[k]->store[1], e.blocks[k]->store[2]}, {0, 0, 0}, 0);
}

// B ends both differences. With separate columns it gets two blocks; with a common column there
// must be one, holding their sum, in the slot of its first use.
TEST(EqnKernels, EqualNormedDiffMergesTheSharedGroup) {
    const Vector A = {1, 2, 3}, B = {0, 0, 1}, C = {-2, 1, 0};
    AdvCns3Eqn apart(nullptr, 1, nullptr, nullptr), shared(nullptr, 1, nullptr, nullptr);
    apart.EqualNormedDiff(A, 0, B, 3, C, 6, B, 9);
    shared.EqualNormedDiff(A, 0, B, 3, C, 6, B, 3);
    ASSERT_EQ(shared.blocks.count, 3);
    EXPECT_EQ(shared.columns[1], 3);
    ExpectBlock(*shared.blocks[1], GroupBlock(apart, 3) + GroupBlock(apart, 9));
    // Opposite directions are equal.
    AdvCns3Eqn opposite(nullptr, 1, nullptr, nullptr);
    // The differences are A - B and B - A.
    opposite.EqualNormedDiff(A, 0, B, 3, B, 6, A, 9);
    ExpectVector(opposite.residual, {0, 0, 0});
}

// With t = 1 only the end B counts. The residual is B - P whatever the 1.4 is, and the blocks of A
// and of the fourth group are present but zero.
TEST(EqnKernels, FarSpaceAtTheFarEnd) {
    const Vector A = Normalized({1, 0, 1}), B = Normalized({0, 2, 1}), P = {0, 0.8, 0.6};
    AdvCns3Eqn e(nullptr, 1, nullptr, nullptr);
    e.FarSpace(P, 0, 1, A, 3, B, 6, {1.4, 0, 0}, 9);
    ExpectVector(e.residual, B - P);
    ASSERT_EQ(e.blocks.count, 4);
    ExpectBlock(*e.blocks[1], 0.0 * mat3::Identity());
    ExpectBlock(*e.blocks[3], 0.0 * mat3::Identity());
}

// For (3, 0, 4) the length is 5, so the first entry is (1 - 0.36) / 5 = 0.128 and the corner entry
// -0.6 * 0.8 / 5 = -0.096.
TEST(EqnKernels, NormDerivOfAVectorAndOfZero) {
    Matrix3x1 v;
    v.store[0] = 3, v.store[1] = 0, v.store[2] = 4;
    Matrix3x3 out;
    NormDeriv(out, v);
    // (I − v̂·v̂ᵀ) / |v|, v̂ = (0.6, 0, 0.8).
    ExpectBlock(out, Mat3{{{0.64 / 5, 0, -0.48 / 5}, {0, 0.2, 0}, {-0.48 / 5, 0, 0.36 / 5}}});
    Matrix3x1 zero;
    // A zero vector has no direction; the result must be the zero matrix and not a division by
    // zero. The output still holds the previous answer, so leaving it unwritten would fail as
    // well.
    NormDeriv(out, zero);
    ExpectBlock(out, 0.0 * mat3::Identity());
}

}  // namespace
