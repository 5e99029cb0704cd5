/*
 * Checks the classic-lens derivatives used by the solver, and which PartiaLens variant a trace
 * gets. A LensTrace holds the model, the focal factors and the solver column of each unknown.
 * MakePartiaLens picks the variant, after which Eval writes the projected point, its Jacobian J,
 * the shared partials P and the frame's focal partial G. Analytic values are compared with central
 * differences, for which the trace is rebuilt at each step so that MakePartiaLens sees the changed
 * values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <typeinfo>
#include <vector>

#include "Mave/Main/lens/PartiaLens.h"

namespace {

// Solver columns of a trace that solves everything: focal 0, k 1, cubic 2, quartic 3, centre 4 and 5,
// eccentricity 6, squeeze 7, anamorphic distance 8; frame 1 solves its own focal factor.
constexpr int kColumns = 9;
constexpr int kFrame = 1;

LensTrace SolveAll(const SolverLensModel& lens) {
    LensTrace t;
    t.model = lens;
    t.aspect = 1.6;
    t.focalScale = 1.7;
    // Frame 1 gets the focal factor 1.7·1.15 = 1.955. Its own factor differs from focalScale, so
    // the partials for the two can't be mixed up unnoticed.
    t.focal = {1.0, 1.15, 0.9};
    t.solveFrameFocal = true;
    // -1 marks a frame whose factor is not solved.
    t.frameFocalColumn = {-1, 0, -1};
    t.focalColumn = 0;
    t.kColumn = 1;
    t.cubicColumn = 2;
    t.quarticColumn = 3;
    // The centre takes two columns, 4 for x and 5 for y, so the next free one is 6.
    t.centerColumn = 4;
    t.eccentricityColumn = 6;
    t.squeezeColumn = 7;
    t.anamorphicDistanceColumn = 8;
    return t;
}

struct Derivs {
    QvPoint out;
    double J[4] = {};
    double P[2 * kColumns] = {};
    double G[2] = {};
};

Derivs Evaluate(const LensTrace& t, QvPoint p, int mode = 0) {
    Derivs d;
    // 99 marks entries that Eval leaves alone; in J, the initial zeros play that part.
    for (double& v : d.P) v = 99;
    d.G[0] = d.G[1] = 99;
    MStrident<2, 2> J{d.J, 2, 2, 2};
    Strident P{d.P, 2, kColumns, kColumns};
    MStrident<2, 1> G{d.G, 2, 1, 1};
    t.partiaLens->Eval(kFrame, p, d.out, J, P, G, mode);
    return d;
}

// The projected point of a trace changed by edit, for central differences.
QvPoint Project(const LensTrace& base, const std::function<void(LensTrace&, QvPoint&)>& edit, QvPoint p) {
    // Only the model and the frame factors come from base; the remaining fields are SolveAll's.
    // base itself stays unchanged.
    LensTrace t = SolveAll(base.model);
    t.focal = base.focal;
    edit(t, p);
    t.MakePartiaLens();
    return Evaluate(t, p, 1).out;
}

void ExpectCentral(const LensTrace& t, QvPoint p,
                   const std::function<void(LensTrace&, QvPoint&, double)>& step, double ax, double ay,
                   const char* what) {
    // A step to each side cancels the error linear in h; what is left goes with h², far under
    // 1e-7.
    const double h = 1e-6;
    const QvPoint hi = Project(
        t, [&](LensTrace& u, QvPoint& q) { step(u, q, h); }, p);
    const QvPoint lo = Project(
        t, [&](LensTrace& u, QvPoint& q) { step(u, q, -h); }, p);
    EXPECT_NEAR(ax, (hi.x - lo.x) / (2 * h), 1e-7) << what << " x";
    EXPECT_NEAR(ay, (hi.y - lo.y) / (2 * h), 1e-7) << what << " y";
}

SolverLensModel Classic(double k, double cubic, double quartic, double ecc, double squeeze,
                        int focalRelative) {
    SolverLensModel m = SolverLensModelInitial();
    m.k = k;
    m.cubic = cubic;
    m.quartic = quartic;
    m.centerX = 0.01;
    m.centerY = -0.02;
    m.eccentricity = ecc;
    m.squeeze = squeeze;
    m.anamorphicDistance = 6;
    m.focalRelative = focalRelative;
    return m;
}

TEST(PartiaLens, DerivativesMatchCentralDifferences) {
    const struct {
        const char* name;
        SolverLensModel lens;
    } kCases[] = {
        {"all terms", Classic(-0.08, 0.02, 0.01, 0.9, 1.3, 0)},
        {"all terms, focal-relative", Classic(-0.3, 0.05, 0.04, 1.1, 0.8, 1)},
        {"no squeeze", Classic(0.05, -0.01, 0.02, 0.95, 1, 0)},
    };
    const QvPoint points[] = {{0.4, -0.3}, {-0.7, 0.55}, {0.05, 0.9}};
    for (const auto& c : kCases) {
        LensTrace t = SolveAll(c.lens);
        t.MakePartiaLens();
        ASSERT_EQ(typeid(*t.partiaLens), typeid(MaxiPartiaLens)) << c.name;
        for (const QvPoint& p : points) {
            SCOPED_TRACE(testing::Message() << c.name << " at " << p.x << ", " << p.y);
            const Derivs d = Evaluate(t, p);
            // J is with respect to x and the squeezed y′ = s·y: along y it is J·(0, s).
            const double c0 = t.focalScale * t.focal[kFrame];
            // s = D / (squeeze·(D − c) + c), with c the focal factor. For squeeze 1.3, D = 6 and c
            // = 1.955 this is 6 / 7.2135 ≈ 0.832; squeeze 1 gives D / D = 1.
            const double sq =
                c.lens.squeeze == 1
                    ? 1
                    : c.lens.anamorphicDistance / (c.lens.squeeze * (c.lens.anamorphicDistance - c0) + c0);
            ExpectCentral(
                t, p, [](LensTrace&, QvPoint& q, double h) { q.x += h; }, d.J[0], d.J[2], "J x");
            ExpectCentral(
                t, p, [](LensTrace&, QvPoint& q, double h) { q.y += h; }, d.J[1] * sq, d.J[3] * sq, "J y");
            auto col = [&](int i) { return std::make_pair(d.P[i], d.P[kColumns + i]); };
            const struct {
                int column;
                const char* what;
                std::function<void(LensTrace&, QvPoint&, double)> step;
            } kParams[] = {
                {1, "k", [](LensTrace& u, QvPoint&, double h) { u.model.k += h; }},
                {2, "cubic", [](LensTrace& u, QvPoint&, double h) { u.model.cubic += h; }},
                {3, "quartic", [](LensTrace& u, QvPoint&, double h) { u.model.quartic += h; }},
                {4, "centre x", [](LensTrace& u, QvPoint&, double h) { u.model.centerX += h; }},
                {5, "centre y", [](LensTrace& u, QvPoint&, double h) { u.model.centerY += h; }},
                {6, "eccentricity", [](LensTrace& u, QvPoint&, double h) { u.model.eccentricity += h; }},
                {7, "squeeze", [](LensTrace& u, QvPoint&, double h) { u.model.squeeze += h; }},
                {8, "anamorphic distance",
                 [](LensTrace& u, QvPoint&, double h) { u.model.anamorphicDistance += h; }},
                // The point scales with the focal factor.
                {0, "focal",
                 [&](LensTrace& u, QvPoint& q, double h) {
                     // Scaling by 1 + h/1.7 raises focalScale by h, and the point grows by the
                     // same factor because x and y already contain the focal factor. The partial
                     // therefore covers both effects: the moved point and the focal factor inside
                     // the lens terms.
                     const double f = 1 + h / t.focalScale;
                     u.focalScale *= f;
                     q = {q.x * f, q.y * f};
                 }},
            };
            for (const auto& param : kParams)
                ExpectCentral(t, p, param.step, col(param.column).first, col(param.column).second,
                              param.what);
            const double q0 = t.focal[kFrame];
            ExpectCentral(
                t, p,
                [&](LensTrace& u, QvPoint& q, double h) {
                    // The same scheme for one frame: 1 + h/1.15 raises focal[1] by h and leaves
                    // focalScale alone, so the result belongs in G, not in a column of P.
                    const double f = 1 + h / q0;
                    u.focal[kFrame] *= f;
                    q = {q.x * f, q.y * f};
                },
                d.G[0], d.G[1], "frame focal");
        }
    }
}

// The first half keeps to k, the centre and the focal factors, which QuadPartiaLens handles, with
// the radius taken both ways. The second half takes a lens with no distortion, where the partials
// can be worked out by hand.
TEST(PartiaLens, QuadAndNullDerivatives) {
    for (int relative : {0, 1}) {
        SCOPED_TRACE(relative);
        SolverLensModel lens = SolverLensModelInitial();
        lens.k = -0.15;
        lens.centerX = 0.02;
        lens.focalRelative = relative;
        auto make = [&] {
            LensTrace u = SolveAll(lens);
            // A solved cubic or distance column is enough to select MaxiPartiaLens, even with the
            // term at its neutral value, so these are switched off.
            u.cubicColumn = u.quarticColumn = u.eccentricityColumn = u.squeezeColumn =
                u.anamorphicDistanceColumn = -1;
            return u;
        };
        LensTrace t = make();
        t.MakePartiaLens();
        ASSERT_EQ(typeid(*t.partiaLens), typeid(QuadPartiaLens));
        const QvPoint p = {0.6, -0.45};
        const Derivs d = Evaluate(t, p);
        auto project = [&](const std::function<void(LensTrace&, QvPoint&, double)>& step, double h) {
            LensTrace u = make();
            QvPoint q = p;
            step(u, q, h);
            u.MakePartiaLens();
            return Evaluate(u, q, 1).out;
        };
        auto central = [&](const std::function<void(LensTrace&, QvPoint&, double)>& step, double ax,
                           double ay) {
            const QvPoint hi = project(step, 1e-6), lo = project(step, -1e-6);
            EXPECT_NEAR(ax, (hi.x - lo.x) / 2e-6, 1e-7);
            EXPECT_NEAR(ay, (hi.y - lo.y) / 2e-6, 1e-7);
        };
        central([](LensTrace&, QvPoint& q, double h) { q.x += h; }, d.J[0], d.J[2]);
        central([](LensTrace&, QvPoint& q, double h) { q.y += h; }, d.J[1], d.J[3]);
        central([](LensTrace& u, QvPoint&, double h) { u.model.k += h; }, d.P[1], d.P[kColumns + 1]);
        central(
            [&](LensTrace& u, QvPoint& q, double h) {
                const double f = 1 + h / t.focalScale;
                u.focalScale *= f;
                q = {q.x * f, q.y * f};
            },
            d.P[0], d.P[kColumns]);
        // The centre shifts the result directly, so its partial is exactly 1 in its own row.
        EXPECT_EQ(d.P[4], 1);
        EXPECT_EQ(d.P[kColumns + 5], 1);
        EXPECT_EQ(d.P[2], 99);  // unsolved columns untouched
        EXPECT_EQ(d.P[6], 99);
    }
    LensTrace t;
    t.focalScale = 2;
    t.focalColumn = 0;
    t.focal = {1, 1.25};
    t.solveFrameFocal = true;
    t.frameFocalColumn = {3, 4};
    t.MakePartiaLens();
    ASSERT_EQ(typeid(*t.partiaLens), typeid(NullPartiaLens));
    const Derivs d = Evaluate(t, {0.5, -0.25});
    EXPECT_EQ(d.out.x, 0.5);
    EXPECT_EQ(d.out.y, -0.25);
    EXPECT_EQ(d.J[0], 1);
    EXPECT_EQ(d.J[1], 0);
    // The point passes through unchanged and is proportional to the focal factor, so the partial
    // is the coordinate divided by focalScale: 0.5 / 2 = 0.25 and −0.25 / 2 = −0.125.
    EXPECT_EQ(d.P[0], 0.25);
    EXPECT_EQ(d.P[kColumns], -0.125);
    // Here the divisor is the frame's own factor: 0.5 / 1.25 = 0.4.
    EXPECT_EQ(d.G[0], 0.4);
    EXPECT_EQ(d.P[1], 99);
}

// A term can call for a larger variant by leaving its neutral value, as with squeeze 1.2, or by
// being solved, as with the cubic column. A solved focal factor by itself stays with
// NullPartiaLens, as the test above shows.
TEST(PartiaLens, VariantChoiceAndModes) {
    const struct {
        const char* name;
        std::function<void(LensTrace&)> set;
        const std::type_info& variant;
    } kCases[] = {
        {"nothing", [](LensTrace&) {}, typeid(NullPartiaLens)},
        {"k only, focal solved", [](LensTrace& t) { t.model.k = 0.1, t.focalColumn = 0; },
         typeid(QuadPartiaLens)},
        {"centre solved", [](LensTrace& t) { t.centerColumn = 2; }, typeid(QuadPartiaLens)},
        {"eccentricity 0.9", [](LensTrace& t) { t.model.eccentricity = 0.9; }, typeid(MaxiPartiaLens)},
        {"cubic solved", [](LensTrace& t) { t.cubicColumn = 1; }, typeid(MaxiPartiaLens)},
        {"squeeze 1.2", [](LensTrace& t) { t.model.squeeze = 1.2; }, typeid(MaxiPartiaLens)},
        {"distance solved", [](LensTrace& t) { t.anamorphicDistanceColumn = 0; }, typeid(MaxiPartiaLens)},
    };
    for (const auto& c : kCases) {
        LensTrace t;
        c.set(t);
        t.MakePartiaLens();
        // Fatal, because typeid below dereferences the pointer.
        ASSERT_TRUE(t.partiaLens) << c.name;
        EXPECT_EQ(typeid(*t.partiaLens), c.variant) << c.name;
    }
    LensTrace excluded;
    // An excluded shot or a radial 4th lens gets no PartiaLens, so a caller has to test the
    // pointer before calling Eval.
    excluded.shotExcluded = true;
    excluded.MakePartiaLens();
    EXPECT_FALSE(excluded.partiaLens);
    LensTrace radial;
    radial.advLensType = kLensRadial4;
    radial.MakePartiaLens();
    EXPECT_FALSE(radial.partiaLens);

    // mode 1 writes only the point; with squeeze 1 the squeeze terms vanish.
    LensTrace t = SolveAll(Classic(-0.1, 0.01, 0.0, 0.9, 1, 0));
    t.MakePartiaLens();
    const Derivs only = Evaluate(t, {0.3, 0.2}, 1);
    // Derivs starts J at 0, so a 0 here means it wasn't written.
    EXPECT_EQ(only.J[0], 0);
    for (double v : only.P) EXPECT_EQ(v, 99);
    const QvPoint p = {0.3, 0.2};
    const Derivs d = Evaluate(t, p);
    EXPECT_EQ(d.P[8], 0);                                              // c·(1 − squeeze)·K·Ly
    // p.y can be used for y′ because squeeze 1 gives s = 1. The comparison is exact, so the order
    // of operations in this expression matters.
    EXPECT_EQ(d.P[0], (1 / t.focalScale) * (d.J[0] * p.x + d.J[1] * p.y));  // b = 0: J·(x, y′)/F0 alone
}

}  // namespace
