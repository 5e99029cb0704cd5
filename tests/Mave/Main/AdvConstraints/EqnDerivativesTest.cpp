// Every kernel's blocks against central differences of its residual, over random and near-degenerate
// inputs; each case also runs in error-sum mode and with every group constant.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/Mave/Main/AdvConstraints/EqnTesting.h"

namespace {

using vecops::Length;
using vecops::Normalized;

using Groups = std::vector<Vector>;
using Columns = std::vector<int>;

// One kernel call at one input. A value is differentiated only if it reaches the kernel through
// the groups handed to call; whatever a lambda captures instead, such as a factor or a base frame,
// stays constant while the groups are moved.
template <class Record>
struct KernelCase {
    std::string name;
    // A single number such as a radius takes a whole group, with the number in x and zeros after
    // it. The two spare values are moved as well, so their block columns have to agree with the
    // differences too.
    Groups x;  // the value of every column group
    // The columns give the first matrix column of each group, or -1 for a group that is constant
    // and gets no block.
    std::function<void(Record&, const Groups&, const Columns&)> call;
    // What the central difference of group k equals, made from its block; null: the block itself.
    std::function<Mat3(int k, const Mat3& block)> expected = nullptr;
    // Half the distance between the two evaluations. Truncation error grows with the square of the
    // step and rounding error with its inverse, so cases with very short lengths set a smaller
    // one.
    double step = 1e-6;
};

// Different from 1 so that a block built without the weight, or with its square, disagrees with
// the differences.
constexpr double kWeight = 0.7;

// The residual components of the case at x.
template <class Record>
Vector Evaluate(const KernelCase<Record>& c, const Groups& x) {
    // With a null error sum the record is in its normal mode, and the constant columns passed
    // below keep it from building blocks, so only the residual is computed.
    Record e(nullptr, kWeight, nullptr, nullptr);
    c.call(e, x, Columns(x.size(), -1));
    // A scalar record fills only the first component; the other two stay zero and are not
    // compared.
    Vector r = {0, 0, 0};
    for (int i = 0; i < Rows(e); ++i) vecops::At(r, i) = Residual(e, i);
    return r;
}

// Runs the kernel once with all groups variable, checks that the two block-free modes give the
// same residual, then moves each value of each group both ways and compares the slope with the
// matching block entry.
template <class Record>
void ExpectCentralDifferences(const KernelCase<Record>& c) {
    SCOPED_TRACE(c.name);
    const int n = static_cast<int>(c.x.size());
    Columns columns;
    // Every group gets its own three columns (0, 3, 6, ...), so no two groups are merged and
    // column 3k identifies group k later on.
    for (int k = 0; k < n; ++k) columns.push_back(3 * k);
    Record e(nullptr, kWeight, nullptr, nullptr);
    c.call(e, c.x, columns);
    // A degenerate record has no derivative to compare. The assertion leaves only this function,
    // so the calling loop still goes on to the next case.
    ASSERT_FALSE(e.degenerate);
    // The two lists run in parallel: the column at an index belongs to the block at the same
    // index.
    ASSERT_EQ(e.blocks.count, e.columns.count);
    const int rows = Rows(e);

    // Error-sum mode and constant groups: the same residual, no block.
    double err = 0, wt = 0;
    // Passing the address of err is what selects error-sum mode. The columns stay variable here,
    // so the mode alone must suppress the blocks.
    Record sums(nullptr, kWeight, &err, &wt);
    c.call(sums, c.x, columns);
    Record constants(nullptr, kWeight, nullptr, nullptr);
    c.call(constants, c.x, Columns(n, -1));
    // Counts cannot be negative, so a zero sum means that each of the four is zero.
    EXPECT_EQ(sums.blocks.count + sums.columns.count + constants.blocks.count + constants.columns.count, 0);
    for (int i = 0; i < rows; ++i) {
        // Compared exactly, not within a tolerance: the mode decides whether blocks are built and
        // must not change the arithmetic of the residual.
        EXPECT_EQ(Residual(sums, i), Residual(e, i));
        EXPECT_EQ(Residual(constants, i), Residual(e, i));
    }

    for (int k = 0; k < n; ++k) {
        SCOPED_TRACE("group " + std::to_string(k));
        Mat3 block = GroupBlock(e, 3 * k);
        // Some kernels store a block that is deliberately not the plain derivative; the case turns
        // it into the derivative before the comparison.
        if (c.expected) block = c.expected(k, block);
        // The largest entry of the block sets the tolerance below: nearly absolute for small
        // blocks and relative for large ones. A block with entries up to 1000 may be off by about
        // 0.002, one with entries near zero by 2e-6.
        double size = 0;
        for (int i = 0; i < rows; ++i)
            for (int j = 0; j < 3; ++j) size = std::max(size, std::fabs(block.m[i][j]));
        for (int j = 0; j < 3; ++j) {
            // Fresh copies for every value, so that exactly one number differs from the case's
            // input.
            Groups plus = c.x, minus = c.x;
            vecops::At(plus[k], j) += c.step;
            vecops::At(minus[k], j) -= c.step;
            const Vector up = Evaluate(c, plus), down = Evaluate(c, minus);
            for (int i = 0; i < rows; ++i) {
                // Residuals are unweighted while blocks carry the weight, hence the factor on the
                // difference. Row i of the block belongs to residual component i and column j to
                // value j of the group.
                const double fd = kWeight * (vecops::At(up, i) - vecops::At(down, i)) / (2 * c.step);
                EXPECT_NEAR(block.m[i][j], fd, 2e-6 * (1 + size)) << "component " << i << ", value " << j;
            }
        }
    }
}

// b displaced from a by length along a random direction.
Vector Near(Random& r, const Vector& a, double length) { return a + length * Normalized(r.Vec()); }

// A unit vector at the given cosine to the unit vector n.
Vector AtCosine(Random& r, const Vector& n, double cosine) {
    // The cross product is perpendicular to n whatever the random vector is, unless the two are
    // parallel.
    const Vector across = Normalized(vecops::Cross(n, r.Vec()));
    // The squares of the two factors add up to 1, so the result stays a unit vector: a cosine of
    // 0.6 gives 0.6 n + 0.8 across.
    return cosine * n + std::sqrt(1 - cosine * cosine) * across;
}

// Four random draws of every scalar kernel, followed by inputs close to where a length or a dot
// product vanishes.
std::vector<KernelCase<AdvCns1Eqn>> ScalarCases() {
    Random r;
    std::vector<KernelCase<AdvCns1Eqn>> cases;
    // DotNormedDiff's A and B blocks carry |C − D|, its C and D blocks |A − B|.
    auto normedDiff = [&](const std::string& name, const Groups& x, double step) {
        // Taken from the unmoved input and captured by value, because the block under test is
        // evaluated there. Dividing the stored block by the length it carries gives the derivative
        // of the residual.
        const double lu = Length(x[0] - x[1]), lv = Length(x[2] - x[3]);
        cases.push_back({name, x,
                         [](AdvCns1Eqn& e, const Groups& g, const Columns& c) {
                             e.DotNormedDiff(g[0], c[0], g[1], c[1], g[2], c[2], g[3], c[3]);
                         },
                         [lu, lv](int k, const Mat3& b) { return (1 / (k < 2 ? lv : lu)) * b; }, step});
    };
    // The ratio q is captured and not a group, so no block is expected for it.
    auto ratio = [&](const std::string& name, const Groups& x, double q, double step) {
        cases.push_back({name, x,
                         [q](AdvCns1Eqn& e, const Groups& g, const Columns& c) {
                             e.DistanceRatio(g[0], c[0], g[1], c[1], q, g[2], c[2], g[3], c[3]);
                         },
                         nullptr, step});
    };
    for (int trial = 0; trial < 4; ++trial) {
        const std::string t = " " + std::to_string(trial);
        const double x = r.Uniform(-2, 2);
        cases.push_back(
            {"Dot" + t, {r.Vec(), r.Vec()}, [x](AdvCns1Eqn& e, const Groups& g, const Columns& c) {
                 e.Dot(x, g[0], c[0], g[1], c[1]);
             }});
        cases.push_back({"EvenAlongLine" + t,
                         {r.Vec(), r.Vec(), r.Vec()},
                         [](AdvCns1Eqn& e, const Groups& g, const Columns& c) {
                             e.EvenAlongLine(g[0], c[0], g[1], c[1], g[2], c[2]);
                         }});
        cases.push_back({"Norm" + t, {r.Vec()}, [](AdvCns1Eqn& e, const Groups& g, const Columns& c) {
                             e.Norm(g[0], c[0]);
                         }});
        ratio("DistanceRatio" + t, {r.Vec(), r.Vec(), r.Vec(), r.Vec()}, r.Uniform(0.3, 3), 1e-6);
        normedDiff("DotNormedDiff" + t, {r.Vec(), r.Vec(), r.Vec(), r.Vec()}, 1e-6);
        const Transform T = r.Frame();
        // The third group is not the frame itself but the turn that Turned applies to T. It starts
        // at zero, so its differences are taken about T.
        cases.push_back({"NoRotation" + t,
                         {r.Vec(), r.Vec(), {0, 0, 0}},
                         [T](AdvCns1Eqn& e, const Groups& g, const Columns& c) {
                             e.NoRotation(g[0], c[0], g[1], c[1], Turned(T, g[2], false), c[2]);
                         }});
        const Vector nA = Normalized(r.Vec()), nB = Normalized(r.Vec());
        const double s = r.Uniform(-2, 2);
        // A custom normal is varied by turning it: each group is the turn applied to a fixed unit
        // normal and starts at zero.
        cases.push_back({"KeepPerp custom normals" + t,
                         {{0, 0, 0}, {0, 0, 0}},
                         [=](AdvCns1Eqn& e, const Groups& g, const Columns& c) {
                             CnsNormal a, b;
                             TurnedNormal(a, nA, g[0], c[0]);
                             TurnedNormal(b, nB, g[1], c[1]);
                             e.KeepPerp(s, a, b);
                         }});
        // Mixes the two kinds of group: the first is the normal's own coordinates, the second a
        // turn of the other normal.
        cases.push_back({"KeepPerp plain and custom normal" + t,
                         {nA, {0, 0, 0}},
                         [=](AdvCns1Eqn& e, const Groups& g, const Columns& c) {
                             CnsNormal a, b;
                             PlainNormal(a, g[0], c[0]);
                             TurnedNormal(b, nB, g[1], c[1]);
                             e.KeepPerp(s, a, b);
                         }});
    }
    const Vector A = r.Vec(), C = r.Vec();
    // The distances are 1e-3, so a step of 1e-9 moves them by one part in a million, the same
    // proportion that 1e-6 has to a length of 1.
    ratio("DistanceRatio, short distances", {A, Near(r, A, 1e-3), C, Near(r, C, 1e-3)}, 1.5, 1e-9);
    ratio("DistanceRatio, small ratio", {A, r.Vec(), C, r.Vec()}, 1e-3, 1e-6);
    // The same proportion again: a separation of 1e-4 and a step of 1e-10.
    normedDiff("DotNormedDiff, nearly A = B", {A, Near(r, A, 1e-4), C, r.Vec()}, 1e-10);
    const Vector u = Normalized(r.Vec());
    // Since A - (A - u) = u, the two differences are unit vectors at a right angle: the residual
    // is zero but its derivatives are not.
    normedDiff("DotNormedDiff, perpendicular", {A, A - u, C, C - AtCosine(r, u, 0)}, 1e-6);
    return cases;
}

std::vector<KernelCase<AdvCns3Eqn>> VectorCases() {
    Random r;
    std::vector<KernelCase<AdvCns3Eqn>> cases;
    // Adds two cases for each pair of normals, one varying them by turns and one by their
    // coordinates, so both forms of the normal's derivative are covered.
    auto keepEqual = [&](const std::string& name, const Vector& nA, const Vector& nB, double sA, double sB) {
        cases.push_back({name + ", custom normals",
                         {{0, 0, 0}, {0, 0, 0}},
                         [=](AdvCns3Eqn& e, const Groups& g, const Columns& c) {
                             CnsNormal a, b;
                             TurnedNormal(a, nA, g[0], c[0]);
                             TurnedNormal(b, nB, g[1], c[1]);
                             e.KeepEqual(sA, a, sB, b);
                         }});
        cases.push_back(
            {name + ", plain normals", {nA, nB}, [=](AdvCns3Eqn& e, const Groups& g, const Columns& c) {
                 CnsNormal a, b;
                 PlainNormal(a, g[0], c[0]);
                 PlainNormal(b, g[1], c[1]);
                 e.KeepEqual(sA, a, sB, b);
             }});
    };
    // Group 1 is the direction D. Lengthening D along itself does not change the residual, and the
    // projector in the expectation removes just that part: with D along x it clears the first
    // column of the block.
    auto spacing = [&](const std::string& name, const Groups& x, double step) {
        cases.push_back({name, x,
                         [](AdvCns3Eqn& e, const Groups& g, const Columns& c) {
                             e.PtOnSpacing(g[0], c[0], g[1], c[1], g[2], c[2]);
                         },
                         // The D block leaves out normalising D: the true derivative is it times I − D̂·D̂ᵀ.
                         [D = Normalized(x[1])](int k, const Mat3& b) {
                             return k == 1 ? b * (mat3::Identity() - mat3::Outer(D, D)) : b;
                         },
                         step});
    };
    // Circle and cylinder take the same groups: point, centre, turn of the frame, and the radius
    // in the first value of the last group.
    auto ring = [&](const std::string& name, const Transform& T, const Groups& x, bool circle, double step) {
        cases.push_back({name, x,
                         [T, circle](AdvCns3Eqn& e, const Groups& g, const Columns& c) {
                             const Transform turned = Turned(T, g[2], false);
                             if (circle)
                                 e.PtToCircle(g[0], c[0], g[1], c[1], turned, c[2], g[3], c[3]);
                             else
                                 e.PtToCylinder(g[0], c[0], g[1], c[1], turned, c[2], g[3], c[3]);
                         },
                         nullptr, step});
    };
    auto normedDiff = [&](const std::string& name, const Groups& x, double step) {
        cases.push_back({name, x,
                         [](AdvCns3Eqn& e, const Groups& g, const Columns& c) {
                             e.EqualNormedDiff(g[0], c[0], g[1], c[1], g[2], c[2], g[3], c[3]);
                         },
                         nullptr, step});
    };
    // The position t between the two ends is captured, so it has no block to check.
    auto farSpace = [&](const std::string& name, const Groups& x, double t, double step) {
        cases.push_back({name, x,
                         [t](AdvCns3Eqn& e, const Groups& g, const Columns& c) {
                             e.FarSpace(g[0], c[0], t, g[1], c[1], g[2], c[2], g[3], c[3]);
                         },
                         nullptr, step});
    };
    for (int trial = 0; trial < 4; ++trial) {
        const std::string t = " " + std::to_string(trial);
        const double x = r.Uniform(-2, 2);
        cases.push_back(
            {"Equal" + t, {r.Vec(), r.Vec()}, [x](AdvCns3Eqn& e, const Groups& g, const Columns& c) {
                 e.Equal(g[0], c[0], x, g[1], c[1]);
             }});
        const Vector nA = Normalized(r.Vec());
        // The kernel accepts either orientation as equal, so its sign depends on the cosine. A
        // cosine of 0.6 here and -0.6 below covers both signs, far enough from zero that the step
        // cannot flip them.
        keepEqual("KeepEqual, same way" + t, nA, AtCosine(r, nA, 0.6), r.Uniform(0.5, 2), r.Uniform(0.5, 2));
        keepEqual("KeepEqual, opposite ways" + t, nA, AtCosine(r, nA, -0.6), 1, 1);
        cases.push_back({"PtOnLine" + t,
                         {r.Vec(), r.Vec(), r.Vec()},
                         [](AdvCns3Eqn& e, const Groups& g, const Columns& c) {
                             e.PtOnLine(g[0], c[0], g[1], c[1], g[2], c[2]);
                         }});
        spacing("PtOnSpacing" + t, {r.Vec(), r.Vec(), r.Vec()}, 1e-6);
        cases.push_back({"PtAtSpot" + t,
                         {r.Vec(), r.Vec(), r.Vec()},
                         [x](AdvCns3Eqn& e, const Groups& g, const Columns& c) {
                             e.PtAtSpot(g[0], c[0], x, g[1], c[1], g[2], c[2]);
                         }});
        const Transform T = r.Frame();
        const Vector L = r.Vec();
        for (const bool uniform : {false, true})
            cases.push_back({(uniform ? "PtWithPRSuni" : "PtWithPRS") + t,
                             {r.Vec(), r.Vec(), {0, 0, 0}, r.Vec(2)},
                             [=](AdvCns3Eqn& e, const Groups& g, const Columns& c) {
                                 // The order matters: the turn is applied first and the
                                 // translation is then overwritten with group 1. If T's own
                                 // translation stayed in place, moving group 1 would not change
                                 // the residual and its differences would be zero.
                                 Transform posed = Turned(T, g[2], true);
                                 posed.t[0] = g[1].x, posed.t[1] = g[1].y, posed.t[2] = g[1].z;
                                 if (uniform)
                                     e.PtWithPRSuni(g[0], c[0], L, posed, c[1], c[2], g[3], c[3]);
                                 else
                                     e.PtWithPRS(g[0], c[0], L, posed, c[1], c[2], g[3], c[3]);
                             }});
        ring("PtToCircle" + t, T, {r.Vec(2), r.Vec(), {0, 0, 0}, {r.Uniform(0.2, 2), 0, 0}}, true, 1e-6);
        ring("PtToCylinder" + t, T, {r.Vec(2), r.Vec(), {0, 0, 0}, {r.Uniform(0.2, 2), 0, 0}}, false, 1e-6);
        cases.push_back({"KeepEven" + t,
                         {r.Vec(), r.Vec(), {0, 0, 0}},
                         [T](AdvCns3Eqn& e, const Groups& g, const Columns& c) {
                             e.KeepEven(g[0], c[0], g[1], c[1], Turned(T, g[2], false), c[2]);
                         }});
        normedDiff("EqualNormedDiff" + t, {r.Vec(), r.Vec(), r.Vec(), r.Vec()}, 1e-6);
        farSpace("FarSpace" + t,
                 {r.Vec(), Normalized(r.Vec()), Normalized(r.Vec()), {r.Uniform(0.5, 2), 0, 0}},
                 r.Uniform(0.1, 0.9), 1e-6);
    }
    const Vector nA = Normalized(r.Vec());
    // Close to the orientation flip at cosine zero, yet the default step of 1e-6 is a thousand
    // times smaller than the cosine, so both evaluations stay on one side.
    keepEqual("KeepEqual, nearly perpendicular", nA, AtCosine(r, nA, 1e-3), 1, 1);
    const Vector A = r.Vec(), C = r.Vec();
    // D is 1e-3 long and the step is 1e-7 of that, which keeps the strongly curved normalisation
    // nearly linear between the two evaluations.
    spacing("PtOnSpacing, short D", {r.Vec(), 1e-3 * Normalized(r.Vec()), r.Vec()}, 1e-10);
    // A point 1e-3 from the frame's third axis: f = (1e-3, 0, 0.5) in the frame.
    const Transform T = r.Frame();
    // T takes world offsets into the frame, so its inverse brings this offset back to the world
    // before the centre is added.
    const Vector nearAxis = MapNoTrans({1e-3, 0, 0.5}, T.Inv()) + C;
    ring("PtToCircle, near the axis", T, {nearAxis, C, {0, 0, 0}, {1, 0, 0}}, true, 1e-10);
    ring("PtToCylinder, near the axis", T, {nearAxis, C, {0, 0, 0}, {1, 0, 0}}, false, 1e-10);
    normedDiff("EqualNormedDiff, nearly A = B", {A, Near(r, A, 1e-4), C, r.Vec()}, 1e-10);
    const Vector u = Normalized(r.Vec());
    // Unlike the scalar case the cosine is not exactly zero: opposite directions count as equal
    // here, so the orientation flips at the right angle and there is no derivative. The step of
    // 1e-8 stays well inside the 1e-3 margin.
    normedDiff("EqualNormedDiff, nearly perpendicular", {A, A - u, C, C - AtCosine(r, u, 1e-3)}, 1e-8);
    // Opposite end directions half way: |m| = 1e-3.
    farSpace("FarSpace, nearly cancelling ends", {r.Vec(), u, Near(r, -1.0 * u, 2e-3), {1, 0, 0}}, 0.5,
             1e-10);
    return cases;
}

TEST(EqnDerivatives, ScalarKernelBlocksMatchCentralDifferences) {
    for (const auto& c : ScalarCases()) ExpectCentralDifferences(c);
}

TEST(EqnDerivatives, VectorKernelBlocksMatchCentralDifferences) {
    for (const auto& c : VectorCases()) ExpectCentralDifferences(c);
}

}  // namespace
