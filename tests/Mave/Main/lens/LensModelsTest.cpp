// The worked cases of each lens model, and the engine's set-up.

#include <gtest/gtest.h>

#include <cmath>

#include "LensTestLenses.h"
#include "Mave/Main/lens/SolverLensEngine.h"

namespace {

constexpr double kPi = 3.141592653589793;

void ExpectPoint(QvPoint got, QvPoint want, double tol) {
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
}

// The distorted radius r·(1 + k·r²) stops growing where 1 + 3k·r² = 0, here at r² = 1/0.6 ≈ 1.667,
// where the factor is 2/3. Apply reports points past that fold as outside, while Remove clamps to
// the fold radius and still reports inside.
TEST(ClassicLens, FoldOfAStrongBarrel) {
    SolverLensModel lens = SolverLensModelInitial();
    lens.k = -0.2;
    const SolverLensEngine engine(lens, 1.5);
    EXPECT_EQ(engine.simple, 1);
    EXPECT_EQ(engine.simpleCentered, 1);
    int inside = -1;
    engine.Apply({0.9, 0.9}, 1, &inside);  // r² = 2.6325: 1 + k·r² < 2/3
    EXPECT_EQ(inside, 0);
    engine.Apply({0.5, 0.5}, 1, &inside);
    EXPECT_EQ(inside, 1);

    // A radius at 0.99 of the fold's distorted radius goes to the fold radius.
    const double lf = std::sqrt(1 / 0.6);
    const double foldDistorted = lf * (lens.k * lf * lf + 1) * 0.99;
    const QvPoint dir{0.3 / 1.5, 0.4};  // radius 0.5 in units of the half-height
    // s stretches dir to the wanted distorted radius: about 0.852 / 0.5 ≈ 1.704. Scaling both
    // coordinates alike keeps the direction, which the last check of the loop compares.
    const double s = foldDistorted / 0.5;
    for (double beyond : {1.0, 1.2}) {
        const QvPoint r = engine.Remove({dir.x * s * beyond, dir.y * s * beyond}, 1, &inside);
        EXPECT_EQ(inside, 1);
        EXPECT_NEAR(std::sqrt(1.5 * 1.5 * r.x * r.x + r.y * r.y), lf, 1e-14);
        EXPECT_NEAR(r.y / r.x, dir.y / dir.x, 1e-14);
    }
}

// With a negative eccentricity, r² = (aspect·x)² + e·y² can change sign over the plate. The engine
// then holds one inverse per sign, each working on |r²|: the k term flips sign for the negative
// one, and the quartic term, being even in r², keeps its own.
TEST(ClassicLens, NegativeEccentricityUsesTwoInverses) {
    SolverLensModel lens = SolverLensModelInitial();
    lens.k = 0.05;
    lens.cubic = 0.3;
    lens.quartic = 0.01;
    lens.eccentricity = -0.5;
    const SolverLensEngine engine(lens, 1.5);
    EXPECT_EQ(engine.negativeEccentricity, 1);
    EXPECT_EQ(engine.positiveInverse.k3, 0);
    EXPECT_EQ(engine.positiveInverse.k2, 0.05);
    EXPECT_EQ(engine.negativeInverse.k2, -0.05);
    EXPECT_EQ(engine.negativeInverse.k4, 0.01);
    ASSERT_GT(engine.negativeInverse.tableCount, 1);
    // (0.1, 0.9) has r² = 0.0225 − 0.405 < 0; (0.9, 0.1) has r² > 0.
    for (QvPoint p : {QvPoint{0.1, 0.9}, QvPoint{0.9, 0.1}, QvPoint{-0.4, -0.6}}) {
        int applied = -1, removed = -1;
        const QvPoint d = engine.Apply(p, 1, &applied);
        // With squeeze 1 and the centre at 0, d.x / p.x is the radial factor itself; the points
        // need a nonzero x for this. For (0.1, 0.9), f = −0.3825 and g = 0.05·f + 0.01·f² ≈
        // −0.01766.
        const double g = d.x / p.x - 1;
        const double f = 1.5 * 1.5 * p.x * p.x - 0.5 * p.y * p.y;
        EXPECT_NEAR(g, lens.k * f + lens.quartic * f * f, 1e-15);  // the cubic term is dropped
        ExpectPoint(engine.Remove(d, 1, &removed), p, 1e-10);
        EXPECT_EQ(applied, 1);
        EXPECT_EQ(removed, 1);
    }
    // Negative r² beyond the second inverse's fold is outside.
    SolverLensModel barrel = lens;
    barrel.k = 0.6;  // −k·r² folds at |r²| = 1/1.8 for r² < 0
    barrel.quartic = 0;
    barrel.eccentricity = -0.8;
    const SolverLensEngine folded(barrel, 1.5);
    int inside = -1;
    folded.Apply({0, 1}, 1, &inside);  // r² = −0.8
    EXPECT_EQ(inside, 0);
    folded.Apply({0, 0.5}, 1, &inside);
    EXPECT_EQ(inside, 1);
}

TEST(ClassicLens, NegativeEccentricityWithoutRadialTermsKeepsTheRadius) {
    // Only a squeeze: the remove must not collapse points of negative r² onto the centre.
    SolverLensModel lens = SolverLensModelInitial();
    lens.eccentricity = -0.5;
    lens.squeeze = 1.3;
    const SolverLensEngine engine(lens, 1.5);
    // With no radial terms there is nothing to invert, so the two-inverse path stays off although
    // the eccentricity is negative and r² at p is −0.3825.
    EXPECT_EQ(engine.negativeEccentricity, 0);
    const QvPoint p{0.1, 0.9};
    ExpectPoint(engine.Remove(engine.Apply(p, 1, nullptr), 1, nullptr), p, 1e-15);
}

// With focalRelative set, the radial factor depends on the focal argument, so Remove has to get
// the same focal as Apply to undo it.
TEST(ClassicLens, FocalRelativeRadiusInvertsInBothPaths) {
    SolverLensModel simple = SolverLensModelInitial();
    simple.k = -0.15;
    simple.focalRelative = 1;
    SolverLensModel general = simple;
    general.cubic = 0.02;
    general.eccentricity = 1.1;
    general.squeeze = 1.4;
    for (const SolverLensModel& lens : {simple, general}) {
        const SolverLensEngine engine(lens, 16.0 / 9.0);
        for (QvPoint p : {QvPoint{0.8, -0.6}, QvPoint{-1, 1}, QvPoint{0.2, 0.1}}) {
            int inside = -1;
            const QvPoint d = engine.Apply(p, 2, &inside);
            EXPECT_EQ(inside, 1);
            ExpectPoint(engine.Remove(d, 2, nullptr), p, 1e-9);
        }
        // The focal factor matters: at c = 1 the same point distorts more.
        const QvPoint at1 = engine.Apply({0.8, -0.6}, 1, nullptr),
                      at2 = engine.Apply({0.8, -0.6}, 2, nullptr);
        // k is negative, so more distortion pulls the point further inwards and gives the smaller
        // x.
        EXPECT_LT(at1.x, at2.x);
    }
}

// Eccentricity only shapes the radius that the radial terms use. Without those terms both
// directions hand the point back bit for bit and report inside, even at y = −2.5, well off the
// plate.
TEST(ClassicLens, IdentityReturnsTheInput) {
    SolverLensModel lens = SolverLensModelInitial();
    lens.eccentricity = 0.3;  // not a distortion on its own
    const SolverLensEngine engine(lens, 2);
    EXPECT_EQ(engine.identity, 1);
    int inside = -1;
    const QvPoint p{0.37, -2.5};
    const QvPoint a = engine.Apply(p, 1, &inside);
    EXPECT_EQ(inside, 1);
    inside = -1;
    const QvPoint r = engine.Remove(p, 1, &inside);
    EXPECT_EQ(inside, 1);
    EXPECT_EQ(a.x, p.x);
    EXPECT_EQ(a.y, p.y);
    EXPECT_EQ(r.x, p.x);
    EXPECT_EQ(r.y, p.y);
}

// Set-up stores the chosen routines as member pointers, so the choice follows a changed model only
// after SetupAdvanced or Build has run again.
TEST(SolverLensEngine, SetupPicksRoutinesOnce) {
    SolverLensEngine engine(NeutralLens(kLensRadial4), 1.5);
    EXPECT_EQ(engine.lensApply, &SolverLensEngine::Rad4thLensApply);
    EXPECT_EQ(engine.notClassic, 1);
    EXPECT_EQ(engine.identity, 1);
    EXPECT_DOUBLE_EQ(engine.toNormX * engine.fromNormX, 1);
    EXPECT_DOUBLE_EQ(engine.toNormX * engine.toNormX + engine.toNormY * engine.toNormY,
                     1);  // corners at radius 1
    // An unknown type keeps the routines; Build switches to another type.
    engine.model.type = 13;
    engine.SetupAdvanced();
    EXPECT_EQ(engine.lensRemove, &SolverLensEngine::Rad4thLensRemove);
    engine.Build(NeutralLens(kLensFisheyeEquisolid), 1.5);
    EXPECT_EQ(engine.eval, &SolverLensEngine::FishEval);
    // A neutral fisheye still turns perspective into fisheye, so it is no identity; with its angle
    // terms at zero it takes the simple path.
    EXPECT_EQ(engine.identity, 0);
    EXPECT_EQ(engine.simple, 1);
    // The texture extractor's per-frame update: new coefficients, then set-up again.
    engine.model.adv[0] = 0.1;
    // Writing adv alone would leave simple at its stale value of 1.
    engine.SetupAdvanced();
    EXPECT_EQ(engine.simple, 0);
}

TEST(Radial4Lens, OffsetAndStandardDirection) {
    const SolverLensEngine shifted(AdvancedLens(kLensRadial4, {0, 0, 0, 0, 0, 0, 0.1, 0}), 16.0 / 9.0);
    const QvPoint p{0.4, -0.7};
    ExpectPoint(shifted.Apply(p, 1, nullptr), {0.5, -0.7}, 1e-15);
    ExpectPoint(shifted.Remove({0.5, -0.7}, 1, nullptr), p, 1e-15);

    const double a[8] = {-0.08, 0.004, -0.003, 0.01, 0.002, -0.001, 0.03, -0.02};
    SolverLensModel polynomial = AdvancedLens(kLensRadial4, {a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]});
    SolverLensModel standard = polynomial;
    standard.type = kLensStdRadial4;
    const SolverLensEngine forward(polynomial, 16.0 / 9.0), backward(standard, 16.0 / 9.0);
    for (QvPoint q : {QvPoint{0.3, 0.2}, QvPoint{-0.9, 0.8}}) {
        // The polynomial model adds its offset a after the polynomial, and the standard one takes
        // a off before evaluating it in Remove. Passing q − a here, (0.27, 0.22) for the first
        // point, and subtracting a from the result therefore gives the standard answer.
        const QvPoint viaType2 = forward.Apply({q.x - a[6], q.y - a[7]}, 1, nullptr);
        const QvPoint viaType6 = backward.Remove(q, 1, nullptr);
        EXPECT_EQ(viaType6.x, viaType2.x - a[6]);
        EXPECT_EQ(viaType6.y, viaType2.y - a[7]);
    }
}

// r·(1 − 0.6·r²) peaks at r = 1/√1.8 ≈ 0.745 with the value 0.497. The polynomial side is Apply
// for the first type and Remove for the standard one, so the fold shows up in opposite directions.
TEST(Radial4Lens, BeyondTheFold) {
    const SolverLensEngine polynomial(AdvancedLens(kLensRadial4, {-0.6}), 16.0 / 9.0);
    const SolverLensEngine standard(AdvancedLens(kLensStdRadial4, {-0.6}), 16.0 / 9.0);
    // r = 1 lies beyond the fold at 1/√1.8.
    int inside = -1;
    polynomial.Apply({1, 1}, 1, &inside);
    EXPECT_EQ(inside, 0);
    standard.Remove({1, 1}, 1, &inside);
    EXPECT_EQ(inside, 0);
    polynomial.Apply({0.3, 0.3}, 1, &inside);
    EXPECT_EQ(inside, 1);
    // A distorted point the polynomial never reaches: the inverse gives up but returns a finite estimate.
    const QvPoint lost = polynomial.Remove({2, 2}, 1, &inside);
    EXPECT_EQ(inside, 0);
    EXPECT_TRUE(std::isfinite(lost.x) && std::isfinite(lost.y));
}

TEST(Anamorphic6Lens, SqueezeRotationAndScale) {
    const QvPoint p{0.6, -0.45};
    SolverLensModel squeezed = NeutralLens(kLensAnamorphic6);
    squeezed.adv[kAdvTakingSqueeze] = 2;
    const SolverLensEngine still(squeezed, 16.0 / 9.0);
    ExpectPoint(still.Apply(p, 1, nullptr), p, 1e-15);
    squeezed.adv[22] = 0.1;
    // Squeeze alone cancels out, as the check above shows; with a nonzero adv[22] it no longer
    // does, and the point has to move.
    const QvPoint moved = SolverLensEngine(squeezed, 16.0 / 9.0).Apply(p, 1, nullptr);
    EXPECT_GT(std::fabs(moved.x - p.x) + std::fabs(moved.y - p.y), 1e-3);

    SolverLensModel scaled = NeutralLens(kLensAnamorphic6);
    scaled.adv[20] = 1.2;
    const SolverLensEngine engine(scaled, 16.0 / 9.0);
    ExpectPoint(engine.Apply(p, 1, nullptr), {p.x / 1.2, p.y}, 1e-15);
    ExpectPoint(engine.Remove({p.x / 1.2, p.y}, 1, nullptr), p, 1e-15);
}

// A negative factor would flip a point to the other side of the centre, so the direction that
// evaluates the polynomial reports it as outside: Apply for the plain types, Remove for the
// standard ones. At the corner the merged factor is 1 − 2·1 = −1; at (0.2, 0.1) it is at least 1 −
// 2·0.04 = 0.92.
TEST(PolynomialLenses, NegativeFactorIsOutside) {
    // fx = 1 − 2·X² (and the squash factor 1 − 2·ρ²) is negative at the corners of the plate.
    const SolverLensEngine ana(AdvancedLens(kLensAnamorphic6, {-2}), 16.0 / 9.0);
    const SolverLensEngine anaStd(AdvancedLens(kLensStdAnamorphic6, {-2}), 16.0 / 9.0);
    const SolverLensEngine merged(AdvancedLens(kLensMerged6, {-2}), 16.0 / 9.0);
    const SolverLensEngine mergedStd(AdvancedLens(kLensStdMerged6, {-2}), 16.0 / 9.0);
    int inside = -1;
    ana.Apply({1, 1}, 1, &inside);
    EXPECT_EQ(inside, 0);
    anaStd.Remove({1, 1}, 1, &inside);
    EXPECT_EQ(inside, 0);
    merged.Apply({1, 1}, 1, &inside);
    EXPECT_EQ(inside, 0);
    mergedStd.Remove({1, 1}, 1, &inside);
    EXPECT_EQ(inside, 0);
    merged.Apply({0.2, 0.1}, 1, &inside);
    EXPECT_EQ(inside, 1);
    const SolverLensEngine squash(AdvancedLens(kLensRadialSquash, {-2, 0, 0, 1, 1}), 16.0 / 9.0);
    squash.Apply({1, 1}, 1, &inside);
    EXPECT_EQ(inside, 0);
    squash.Apply({0.2, 0.1}, 1, &inside);
    EXPECT_EQ(inside, 1);
}

TEST(MergedLens, OneFactorMovesPointsAlongRays) {
    const SolverLensEngine engine(AdvancedLens(kLensMerged6, {0.05}), 2.39);
    for (QvPoint p : {QvPoint{0.7, 0.3}, QvPoint{-1, 1}}) {
        const double u = engine.toNormX * p.x, v = engine.toNormY * p.y;
        // The first merged coefficient multiplies the squared normalised radius and scales x and y
        // alike. At (−1, 1) the factor is 1 + 0.05 = 1.05.
        const double f = 1 + 0.05 * (u * u + v * v);
        const QvPoint d = engine.Apply(p, 1, nullptr);
        ExpectPoint(d, {p.x * f, p.y * f}, 1e-15);
        ExpectPoint(engine.Remove(d, 1, nullptr), p, 1e-12);
    }
    EXPECT_EQ(NeutralLens(kLensMerged6).IsDistorted(), 0);
}

TEST(RadialSquashLens, ScaleEccentricityAndCentre) {
    const QvPoint p{0.5, -0.8};
    const SolverLensEngine halved(AdvancedLens(kLensRadialSquash, {0, 0, 0, 1, 2, 0, 0}), 16.0 / 9.0);
    ExpectPoint(halved.Apply(p, 1, nullptr), {p.x, p.y / 2}, 1e-15);
    ExpectPoint(halved.Remove({p.x, p.y / 2}, 1, nullptr), p, 1e-15);

    // Without eccentricity the factor depends on the horizontal coordinate only.
    const SolverLensEngine flat(AdvancedLens(kLensRadialSquash, {0.1, 0, 0, 0, 1, 0, 0}), 16.0 / 9.0);
    // adv[3] is 0 here, so y drops out of the factor: x matches exactly for both points, and each
    // y is scaled by the same amount.
    const QvPoint a = flat.Apply({0.5, 0.2}, 1, nullptr), b = flat.Apply({0.5, -0.9}, 1, nullptr);
    EXPECT_EQ(a.x, b.x);
    EXPECT_DOUBLE_EQ(a.y / 0.2, b.y / -0.9);

    // At the centre the ρ³ term is skipped and the point goes to the offset.
    const SolverLensEngine centred(AdvancedLens(kLensRadialSquash, {0.1, 0.2, 0.05, 0.8, 1.1, 0.03, -0.04}),
                                   2.39);
    int inside = -1;
    const QvPoint c = centred.Apply({0, 0}, 1, &inside);
    EXPECT_EQ(c.x, 0.03);
    EXPECT_EQ(c.y, -0.04);
    EXPECT_EQ(inside, 1);
    EXPECT_EQ(NeutralLens(kLensRadialSquash).IsDistorted(), 0);
}

TEST(FisheyeLens, EquidistantAtFortyFiveDegrees) {
    const SolverLensEngine engine(NeutralLens(kLensFisheyeEquidistant), 16.0 / 9.0);
    int inside = -1;
    // At focal 1, x = 1 is a tangent of 1, so the angle is atan(1) = π/4. The equidistant lens
    // uses that angle as the normalised radius, and fromNormX brings it back to plate units.
    const QvPoint d = engine.Apply({1, 0}, 1, &inside);
    EXPECT_EQ(inside, 1);
    EXPECT_EQ(d.x, engine.fromNormX * (kPi / 4));
    EXPECT_EQ(d.y, 0);
    const QvPoint back = engine.Remove(d, 1, &inside);
    EXPECT_EQ(inside, 1);
    EXPECT_DOUBLE_EQ(back.x, 1);
    EXPECT_EQ(back.y, 0);
}

TEST(FisheyeLens, EdgeCases) {
    // adv[4] = 0 shrinks the image to a single point, so both inputs land exactly on the offset
    // (0.02, −0.03).
    SolverLensModel collapsed = AdvancedLens(kLensFisheyeStereographic, {0.1, 0, 0, 0, 0, 1, 0.02, -0.03});
    const SolverLensEngine zeroScale(collapsed, 1.5);
    for (QvPoint p : {QvPoint{0.5, 0.5}, QvPoint{-1, 0.2}})
        ExpectPoint(zeroScale.Apply(p, 1, nullptr), {0.02, -0.03}, 0);

    // Orthographic: beyond the image circle asin has no value.
    const SolverLensEngine ortho(NeutralLens(kLensFisheyeOrthographic), 1.5);
    int inside = -1;
    // The squared normalised radius is toNormX² + 1.44·toNormY², above 1. x is NaN here, unlike
    // the finite estimate of the radial inverse, so the flag has to be read before the point is
    // used.
    const QvPoint outside = ortho.Remove({1, 1.2}, 1, &inside);
    EXPECT_EQ(inside, 0);
    EXPECT_TRUE(std::isnan(outside.x));

    // The fisheye centre is the perspective centre.
    const SolverLensEngine shifted(AdvancedLens(kLensFisheyeEquisolid, {0.05, 0, 0, 0, 1, 1.2, 0.1, -0.05}),
                                   1.5);
    // This input equals the offset, so the radius is 0 and the result has to be exact zeros, not
    // 0/0.
    const QvPoint centre = shifted.Remove({0.1, -0.05}, 1, &inside);
    EXPECT_EQ(inside, 1);
    EXPECT_EQ(centre.x, 0);
    EXPECT_EQ(centre.y, 0);
    ExpectPoint(shifted.Apply({0, 0}, 1, nullptr), {0.1, -0.05}, 0);

    // Past 90° of incidence the perspective side has no point.
    const SolverLensEngine wide(AdvancedLens(kLensFisheyeEquidistant, {0, 0, 0, 0, 1, 1}), 1.5);
    // The limit of π/2 is passed once toNormX exceeds about 0.714.
    wide.Remove({2.2, 0}, 1, &inside);  // e = ρd = 2.2·toNormX > π/2
    EXPECT_EQ(inside, 0);
}

}  // namespace
