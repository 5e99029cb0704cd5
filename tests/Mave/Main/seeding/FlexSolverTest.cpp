/*
 * Builds small scenes holding a flexible curve and its hand-drawn image curves, solves them, and
 * checks the solved 3-D points against the arc that was projected. Each test makes a scene, adds a
 * flex, then adds drawn curves that refer to it by index. Some tests then run the whole solve
 * through the application and read the result fields back, while others only set up a solver
 * object and inspect its curves, scale and usable frames. The result fields are filled beforehand
 * with values no solve here should produce, so a skipped solve can be told from a finished one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/seeding/FlexSolver.h"
#include "SeedingScene.h"

namespace {

constexpr int kFlexFrames = 5;
constexpr int kControlPoints = 12;
// The top bit of an enable key means on and the low bits hold the frame: 1 | kOn switches on at
// frame 1, a plain 4 switches off at frame 4.
constexpr uint32_t kOn = 0x80000000u;
constexpr double kPi = 3.14159265358979323846;
// Stored as the only solved point before a solve; finding it afterwards shows that the result list
// was not written.
constexpr Vector kMarker = {7, 7, 7};

// Twelve bytes, with the image point after the leading word, so a 4-byte record has no room for x
// and y.
struct ControlRecord {
    int32_t word;
    float x, y;
};

// Two cameras converging on an arc in front of them; flex 0 with n points, a straight seed, anchors
// at the arc's ends, and one drawn curve per camera (its projections, frame by frame).
struct FlexScene : SeedingScene {
    FlexScene() {
        Range(0, 0, kFlexFrames - 1);
        second = app.NewCamera();
        Range(app.GetI(3, second, 2), 0, kFlexFrames - 1);
        SetD(1, app.GetI(3, second, 2), 1, kAspect);
        for (int f = 0; f < kFlexFrames; ++f) {
            Key(0, f, {-2.0 + 0.1 * f, 0, 0.05 * f, 0, -0.2, 0, 0, 0});
            Key(second, f, {2, 0.1 * f, 0, 0.02 * f, 0.2, 0, 0, 0});
        }
        for (Pint cam : {0, second}) SetD(3, cam, 5, 10);
    }
    // Runs from (-0.3, 10, -1.2) at s = 0 through (0.3, 10.2, 0) at s = 0.5 to (-0.3, 10.8, 1.2)
    // at s = 1.
    static Vector Arc(double s) { return {0.6 * std::sin(kPi * s) - 0.3, 10 + 0.8 * s * s, -1.2 + 2.4 * s}; }

    // The row count read before Sprout is the new flex's index. Field 12 takes the number of
    // points to solve for; fields 4 and 13 are the results, preset to the marker and to 99.
    void AddFlex(int points) {
        const int flex = app.GetCount(11);
        app.Sprout(11, flex);
        SetFlexI(flex, 2, -1);
        const Vector zero = {0, 0, 0};
        app.SetList(DT_VEC, &zero, sizeof zero, 11, flex, 3);
        // The seed points lie roughly 0.1 to 0.25 away from the arc, so a result within 0.005 of
        // it cannot be the seed left as it was.
        const Vector seed[] = {{-0.2, 9.8, -1.1}, {0.1, 10.1, 0.1}, {-0.1, 10.7, 1.1}};
        for (int i = 0; i < 3; ++i) app.Set(DT_VEC, &seed[i], sizeof seed[i], 11, flex, 3, i);
        SetD(11, flex, 5, 0.05);
        SetD(11, flex, 6, 1.0);
        SetD(11, flex, 7, 1.0);
        const Vector start = Arc(0), end = Arc(1);
        app.Set(DT_VEC, &start, sizeof start, 11, flex, 8);
        app.Set(DT_VEC, &end, sizeof end, 11, flex, 10);
        SetFlexI(flex, 12, points);
        SetFlexI(flex, 14, 1);
        SetFlexI(flex, 15, 1);
        app.SetList(DT_VEC, &zero, sizeof zero, 11, flex, 4);
        app.Set(DT_VEC, &kMarker, sizeof kMarker, 11, flex, 4, 0);
        SetD(11, flex, 13, 99);
    }
    void SetFlexI(int flex, int field, int v) { SetI(11, flex, field, v); }

    // A drawn curve of the flex on camera cam, enabled from frame 0.
    void AddCurve(int flex, Pint cam, int recordBytes = sizeof(ControlRecord)) {
        // The same row index serves tables 12 and 13: the first names the flex, the camera and the
        // enable keys, the second holds the control points.
        const int row = app.GetCount(12);
        app.Sprout(12, row);
        SetI(12, row, 0, flex);
        SetI(12, row, 1, cam);
        const uint32_t none = 0;
        app.SetList(DT_ENAKEY, &none, sizeof none, 12, row, 4);
        app.Set(DT_ENAKEY, &kOn, sizeof kOn, 12, row, 4, 0);
        app.Sprout(13, row);
        const ControlRecord blank = {0, 0, 0};
        for (int c = 0; c < kControlPoints; ++c) {
            // The element size comes from recordBytes, which lets a test store records too short
            // for a point.
            app.SetList(DT_FVEC, &blank, recordBytes, 13, row, c);
            for (int f = 0; f < kFlexFrames; ++f) {
                // Control point c stands for the same arc position in every frame, c / 11, so 0
                // and 11 are the arc's two ends; only the camera's movement changes its
                // projection.
                const QvPoint p = Project(cam, cam, f, Arc(c / (kControlPoints - 1.0)));
                const ControlRecord r = {0, static_cast<float>(p.x), static_cast<float>(p.y)};
                app.Set(DT_FVEC, &r, sizeof r, 13, row, c, f);
            }
        }
    }
    Vector Solved(int flex, int j) {
        Vector v;
        ReadElement(&app, 11, flex, 4, j, &v, sizeof v);
        return v;
    }
    // Distance from p to the arc, over a fine sampling of it.
    static double FromArc(const Vector& p) {
        // Neighbouring samples are less than 0.001 apart, so the sampling adds little to the
        // distances compared with the 0.005 limit.
        double best = 1e9;
        for (int i = 0; i <= 4000; ++i)
            best = std::min(best, vecops::Length(vecops::Sub(p, Arc(i / 4000.0))));
        return best;
    }

    // Index of the second camera, known once the constructor has created it.
    Pint second = -1;
};

TEST(FlexSolver, FitsAnArcFromItsDrawnProjections) {
    FlexScene s;
    s.AddFlex(9);
    s.AddCurve(0, 0);
    s.AddCurve(0, s.second);
    // Given -1 in place of an index, the call still solves flex 0.
    s.app.SolveFlex(-1);
    ASSERT_EQ(s.app.GetCount(11, 0, 4), 9);
    for (int j = 0; j < 9; ++j) {
        SCOPED_TRACE(j);
        EXPECT_LT(FlexScene::FromArc(s.Solved(0, j)), 0.005);
    }
    ExpectNear(s.Solved(0, 0), FlexScene::Arc(0), 0.005);
    ExpectNear(s.Solved(0, 8), FlexScene::Arc(1), 0.005);
    // The field held 99 before the solve, so a value below 0.1 also proves that it was written.
    const double hpix = s.app.GetD(11, 0, 13);
    EXPECT_GE(hpix, 0);
    EXPECT_LT(hpix, 0.1);
}

TEST(FlexSolver, FlexesWithNothingToFitKeepTheirFields) {
    const struct {
        const char* name;
        int points;
        int curves;
        bool nanSeed;  // no evaluation is ever accepted
    } kCases[] = {
        {"no curves", 9, 0, false},      {"one point", 1, 2, false}, {"no points", 0, 2, false},
        {"damaged count", -5, 2, false}, {"never fits", 9, 2, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        FlexScene s;
        s.AddFlex(c.points);
        for (int k = 0; k < c.curves; ++k) s.AddCurve(0, k == 0 ? 0 : s.second);
        // A NaN in the start anchor spoils every error computed from it, so the solver has no
        // result to store.
        if (c.nanSeed) {
            const Vector bad = {std::nan(""), 0, 0};
            s.app.Set(DT_VEC, &bad, sizeof bad, 11, 0, 8);
        }
        s.app.SolveFlex(-1);
        s.app.SolveFlex(0);
        // Both calls, with -1 and with the flex's own index, must leave the single marker and the
        // 99 in place.
        ExpectNear(s.Solved(0, 0), kMarker, 0);
        EXPECT_EQ(s.app.GetCount(11, 0, 4), 1);
        EXPECT_EQ(s.app.GetD(11, 0, 13), 99);
    }
}

TEST(FlexSolver, DamagedReferencesAreSkipped) {
    FlexScene s;
    s.AddFlex(5);
    // A curve on a camera the scene does not hold, and point records too short for a point: no frame
    // is usable, so only the anchors and bending place the chain between the given ends.
    s.AddCurve(0, 42);
    s.AddCurve(0, 0, 4);
    // Only flex 0 exists, so index 3 must do nothing and leave field 13 at 99.
    s.app.SolveFlex(3);
    EXPECT_EQ(s.app.GetD(11, 0, 13), 99);
    s.app.SolveFlex(0);
    ASSERT_EQ(s.app.GetCount(11, 0, 4), 5);
    ExpectNear(s.Solved(0, 0), FlexScene::Arc(0), 1e-6);
    // With no usable frame there is no image error to report, and the solve writes 0 over the 99.
    EXPECT_EQ(s.app.GetD(11, 0, 13), 0);
}

TEST(FlexSolver, SetUpSpacesTheSeedEvenly) {
    FlexScene s;
    s.AddFlex(3);
    // The seed is 10 long with its middle point at 1. Even spacing moves that point to half the
    // length, x = 5. The solver stores points divided by its scale of 10, hence the multiplication
    // before comparing.
    const Vector seed[] = {{0, 0, 0}, {1, 0, 0}, {10, 0, 0}};
    for (int i = 0; i < 3; ++i) s.app.Set(DT_VEC, &seed[i], sizeof seed[i], 11, 0, 3, i);
    s.AddCurve(0, 0);
    FlexSolver solver(s.app);
    solver.SetFlex(0);
    ASSERT_EQ(solver.curveCount, 1);
    EXPECT_NEAR(solver.scale, 10, 1e-9);
    ExpectNear(vecops::Scale(solver.points[1], solver.scale), {5, 0, 0}, 1e-3);
    EXPECT_EQ(solver.totalFrames, kFlexFrames);
}

}  // namespace

namespace {

TEST(FlexSolver, FramesNeedAnEnabledCurveAPoseAndNoSkip) {
    FlexScene s;
    s.AddFlex(5);
    s.AddCurve(0, 0);
    // On from frame 1, off again from frame 4; frame 2 is skipped and frame 3 has no pose.
    const uint32_t keys[] = {1 | kOn, 4};
    for (int k = 0; k < 2; ++k) s.app.Set(DT_ENAKEY, &keys[k], sizeof keys[k], 12, 0, 4, k);
    const char skip = 1, keep = 0;
    // The list starts with the keep value and only frame 2 is then marked as skipped.
    s.app.SetList(DT_CHAR, &keep, 1, 1, 0, 33);
    s.app.Set(DT_CHAR, &skip, 1, 1, 0, 33, 2);
    s.app.SetObjHex(0, 3, HexKey{}, 1);
    FlexSolver solver(s.app);
    solver.SetFlex(0);
    ASSERT_EQ(solver.curveCount, 1);
    // Frame 0 comes before the curve is on, 2 is skipped, 3 lacks a pose and 4 is where the curve
    // goes off, which leaves frame 1. Samples exist for that frame but not for the unusable frame
    // 0.
    const std::vector<char> expected = {0, 1, 0, 0, 0};
    EXPECT_EQ(solver.curves[0]->usable, expected);
    EXPECT_EQ(solver.curves[0]->samples[0], nullptr);
    EXPECT_NE(solver.curves[0]->samples[1], nullptr);
}

}  // namespace
