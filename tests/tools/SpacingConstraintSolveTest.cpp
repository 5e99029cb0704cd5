/*
 * Checks that spacing, ratio and angle constraints pull a solve towards geometry that the
 * synthetic trackers truly have. Each case places points that satisfy its constraint exactly, adds
 * the constraint row in a callback, and compares the constrained scene in out with the
 * unconstrained one in freeOut. The constraint's own miss has to fall below a third of the free
 * solve's, while the camera may not get noticeably worse. Truth is carried into the solve's world
 * before any comparison with it, because the solve has its own orientation, scale and origin.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ConstrainedSolve.h"
#include "Mave/Main/AdvConstraints/FarSpaceTrace.h"
#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/solver/ObjTrace.h"

namespace {

using vecops::Add;
using vecops::Length;
using vecops::Scale;
using vecops::Sub;

TEST(SpacingConstraintSolve, EvenlySpacedMembersAndAPlaceholderLandOnTheTrueLine) {
    // C is the middle of the line and S one step, so the six spots sit at -2.5 to 2.5 steps from
    // C, with C halfway between spots 2 and 3.
    const Vector C{0, 7.5, 0.3}, S{0.5, 0.15, -0.1};
    auto spot = [&](int i) { return Add(C, Scale(i - 2.5, S)); };
    // Trackers 0 to 4 at spots 0, 2, 3, 4, 5; spot 1 is a placeholder that is never tracked.
    const std::vector<Vector> placed = {spot(0), spot(2), spot(3), spot(4), spot(5)};
    TkInt placeholder = -1;
    // The line's distance along the view is held by the measurements alone: on this shot the free solve
    // gets it within a small part of the tolerance.
    ConstrainedSolve s(
        placed,
        [&](CnsRows& rows) {
            // Kept outside the callback because the checks after the solve need the placeholder's
            // index.
            placeholder = rows.app.NewTracker(0);
            // Listed in order along the line, not by tracker number: the placeholder goes second
            // because it stands for spot 1, and tracker 1 follows it at spot 2.
            const std::vector<RUID> members = {rows.TrackerId(0), rows.TrackerId(placeholder),
                                               rows.TrackerId(1), rows.TrackerId(2),
                                               rows.TrackerId(3), rows.TrackerId(4)};
            return rows.Add("E1", "EvenlySpaced", members);
        },
        100, 3);
    ASSERT_EQ(s.out.GetI(kAdvCnsRoot, s.row, kAdvCnsSolveCode), kAdvResultSpacing) << s.messages;
    // Steps from C for the five tracked spots 0, 2, 3, 4 and 5; -1.5 is absent because that is the
    // placeholder's.
    const std::vector<double> c = {-2.5, -0.5, 0.5, 1.5, 2.5};
    std::vector<Vector> free, constrained;
    for (TkInt t = 0; t < 5; ++t) {
        free.push_back(ConstrainedSolve::Solved(s.freeOut, t));
        constrained.push_back(ConstrainedSolve::Solved(s.out, t));
    }
    EXPECT_LT(SpacingMiss(constrained, c), SpacingMiss(free, c) / 3);

    // One percent of the scene's size, so that the limit follows the scale the solve settled on.
    const double tolerance = 0.01 * s.SceneSize();
    // The first result is the step and the second the centre. The step is about 0.53 long, so a
    // limit on length alone could let its direction drift; the angle is therefore checked as well.
    EXPECT_LT(Length(Sub(s.Result(0), s.TruthOffset(S))), tolerance);
    EXPECT_LT(Angle(s.Result(0), s.TruthOffset(S)), 0.5);
    EXPECT_LT(Length(Sub(s.Result(1), s.constrained.TruthToSolved(C))), tolerance);
    EXPECT_EQ(s.out.GetI(kTrkTrackerRoot, placeholder, kTrkLocked), 1);
    EXPECT_EQ(s.out.GetI(kTrkTrackerRoot, placeholder, kTrkSolvedState), 1);
    // The placeholder has no measurements of its own, so landing on spot 1 shows that its position
    // came from the constraint.
    EXPECT_LT(Length(Sub(ConstrainedSolve::Solved(s.out, placeholder), s.constrained.TruthToSolved(spot(1)))),
              tolerance);
    s.ExpectCameraNoWorse();
}

TEST(SpacingConstraintSolve, DistanceRatioAndRightAngleHoldOnTheSolvedPoints) {
    const Vector A{-1, 6, -0.5}, B{1, 6.5, 0}, C{-0.5, 8, 0.8};
    const Vector D = Add(C, Scale(Length(Sub(A, B)) / (2 * Length(Vector{1, 1, 1})), Vector{1, 1, 1}));
    // D lies from C along (1, 1, 1) at half the length of A to B, about 1.06 against 2.12, so the
    // true ratio is exactly the 2 set in the row.
    ConstrainedSolve ratio({A, B, C, D}, [](CnsRows& rows) {
        const int row =
            rows.Add("R1", "DistanceRatio",
                     {rows.TrackerId(0), rows.TrackerId(1), rows.TrackerId(2), rows.TrackerId(3)});
        rows.SetD(row, kAdvCnsArg0, 2);
        return row;
    });
    // A relative miss, which does not depend on scale and so compares two solves of different size
    // fairly. A measured ratio of 2.1 gives 0.05.
    auto ratioMiss = [](QvoI& app) {
        const Vector p[4] = {ConstrainedSolve::Solved(app, 0), ConstrainedSolve::Solved(app, 1),
                             ConstrainedSolve::Solved(app, 2), ConstrainedSolve::Solved(app, 3)};
        return std::fabs(Length(Sub(p[0], p[1])) / (2 * Length(Sub(p[2], p[3]))) - 1);
    };
    EXPECT_EQ(ratio.out.GetI(kAdvCnsRoot, ratio.row, kAdvCnsSolveCode), kAdvResultSolved) << ratio.messages;
    EXPECT_LT(ratioMiss(ratio.out), ratioMiss(ratio.freeOut) / 3);
    ratio.ExpectCameraNoWorse();

    // B to C turns a right angle from A to B.
    const Vector P{-1.5, 7, 1}, Q{0, 7.5, 1}, R = Add(Q, Scale(0.8, Vector{-0.5, 1.5, -1}));
    // P to Q is (1.5, 0.5, 0) and Q to R is along (-0.5, 1.5, -1); their dot product is -0.75 +
    // 0.75 = 0, so the true corner is square.
    ConstrainedSolve corner({P, Q, R}, [](CnsRows& rows) {
        const int row =
            rows.Add("S1", "Simple 3-4 Trackers", {rows.TrackerId(0), rows.TrackerId(1), rows.TrackerId(2)});
        rows.SetI(row, kAdvCnsOptions, 1);
        return row;
    });
    auto rightAngleMiss = [](QvoI& app) {
        const Vector p[3] = {ConstrainedSolve::Solved(app, 0), ConstrainedSolve::Solved(app, 1),
                             ConstrainedSolve::Solved(app, 2)};
        // Degrees away from square between the leg into the middle point and the leg out of it;
        // like the ratio, it does not change with scale.
        return std::fabs(Angle(Sub(p[1], p[0]), Sub(p[2], p[1])) - 90);
    };
    EXPECT_EQ(corner.out.GetI(kAdvCnsRoot, corner.row, kAdvCnsSolveCode), kAdvResultSolved)
        << corner.messages;
    EXPECT_LT(rightAngleMiss(corner.out), rightAngleMiss(corner.freeOut) / 3);
    corner.ExpectCameraNoWorse();
}

// A tracked tracker of the synthetic shot has its history only (and is locked): a key where it is first
// seen marks it as tracked for the set-up check.
void KeyFirstSighting(QvoI& app, TkInt t, int frames) {
    for (int f = 0; f < frames; ++f) {
        QvPoint uv;
        double fom = 0;
        // A tracker with no history, such as the placeholder, falls through the whole loop and
        // gets no key.
        if (!app.GetTrackerHistory(t, f, uv, fom, 1)) continue;
        const int locked = app.GetI(kTrkTrackerRoot, t, kTrkLocked);
        // The lock is lifted just for the key and then put back to whatever it was.
        SetInt(&app, 0, kTrkTrackerRoot, t, kTrkLocked);
        app.SetTrackerKey(t, f, uv, 1);
        SetInt(&app, locked, kTrkTrackerRoot, t, kTrkLocked);
        return;
    }
}

TEST(SpacingConstraintSolve, FarEvenlySpacedDirectionsOfATripodShotFollowTheTrueLine) {
    // The six points divide A to B into fifths, so the placeholder, point 2, stands at 0.4 of the
    // way.
    const Vector A{-8, 28, 2}, B{10, 33, -3};
    auto point = [&](int j) { return Add(A, Scale(j / 5.0, Sub(B, A))); };
    // Trackers 0 to 4 at points 0, 1, 3, 4, 5; point 2 is a placeholder that is never tracked.
    const std::vector<Vector> placed = {point(0), point(1), point(3), point(4), point(5)};
    TkInt placeholder = -1;
    ConstrainedSolve s(
        placed,
        [&](CnsRows& rows) {
            placeholder = rows.app.NewTracker(0);
            const std::vector<TkInt> members = {0, 1, placeholder, 2, 3, 4};
            std::vector<RUID> ids;
            // Every member, the placeholder included, is requested as far; the order is again the
            // one along the line.
            for (TkInt t : members) {
                SetInt(&rows.app, 1, kTrkTrackerRoot, t, kTrkFarRequested);
                ids.push_back(rows.TrackerId(t));
                KeyFirstSighting(rows.app, t, 60);
            }
            return rows.Add("F1", "FarEvenlySpaced", ids);
        },
        60, 1, true);
    ASSERT_EQ(s.out.GetI(kAdvCnsRoot, s.row, kAdvCnsSolveCode), kAdvResultFarSpacing) << s.messages;
    const Rot3& turn = s.constrained.rotation;
    // Far points have a direction but no distance, so truth is turned into the solve's world by
    // the rotation alone, without scale or offset.
    auto direction = [&](const Vector& p) { return turn * vecops::Normalized(p); };
    EXPECT_LT(Angle(s.Result(0), direction(A)), 0.5);
    EXPECT_LT(Angle(s.Result(1), direction(B)), 0.5);
    // Directions to the two ends do not fix how the points between them are spaced; that takes the
    // ratio of the end distances, here about 29.2 / 34.6 = 0.84, accepted within 1%.
    EXPECT_NEAR(s.Result(2).x, Length(A) / Length(B), 0.01 * Length(A) / Length(B));
    EXPECT_EQ(s.out.GetI(kTrkTrackerRoot, placeholder, kTrkLocked), 1);
    EXPECT_LT(Angle(ConstrainedSolve::Solved(s.out, placeholder), direction(point(2))), 0.5);

    // How far the members' solved directions are from the solved line's.
    const std::vector<double> t = {0, 0.2, 0.6, 0.8, 1};
    // Both scenes are measured against the constrained solve's line. The parameters are those of
    // points 0, 1, 3, 4 and 5, leaving out the placeholder's 0.4.
    auto misfit = [&](QvoI& app) {
        double worst = 0;
        for (TkInt i = 0; i < 5; ++i) {
            const Vector p = FarSpacingDirection(t[i], s.Result(0), s.Result(1), s.Result(2).x);
            worst = std::max(worst, Angle(ConstrainedSolve::Solved(app, i), p));
        }
        return worst;
    };
    EXPECT_LT(misfit(s.out), misfit(s.freeOut) / 3);
    // The fixed 0.02 keeps the limit usable when the free error is nearly zero: a free error of
    // 0.01 allows 0.031, not 0.011.
    EXPECT_LE(s.constrained.worstAngleDeg, 1.1 * s.free.worstAngleDeg + 0.02);
    EXPECT_LE(s.constrained.hpixError, 1.1 * s.free.hpixError + 0.02);
}

}  // namespace
