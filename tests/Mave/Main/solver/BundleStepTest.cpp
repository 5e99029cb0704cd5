/*
 * Checks single stages of a bundle iteration on a scene small enough to work out by hand:
 * measuring the error, applying a solved step, and catching runaway trackers. OneCamera places two
 * trackers at the same point, and Observe gives them measurements at a chosen offset from its
 * projection. The step test fills in the solution vectors itself after LayoutBundle, so no
 * equations are solved. Expected values then follow directly from the projection, the world size
 * and the column numbers.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "../numerics/PoolRuns.h"
#include "ActiveRun.h"
#include "Mave/Main/solver/Crank.h"
#include "SolverScene.h"

namespace {

const std::initializer_list<int> kEveryFrame = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

// Camera at the origin looking down -z, focal factor 1, aspect 1.5, 1920 pixels wide; tracker 0 at
// (0.2, 0.3, -2) projects to (0.1, -0.225).
struct OneCamera {
    // Declared before the run, which holds pointers into it, so that the run is destroyed first.
    SolverScene s;
    std::unique_ptr<Crank> run;
    OneCamera() {
        s.AddTracker(0, kEveryFrame);
        s.AddTracker(0, kEveryFrame);
        run = std::make_unique<Crank>(&s.phase, &s.stop);
        ActivateAll(*run);
        LensTrace& lens = *run->lenses[0];
        lens.aspect = 1.5;
        lens.imgW = 1920;
        lens.focalScale = 1;
        std::fill(lens.focal.begin(), lens.focal.end(), 1.0);
        cam().isSolved = 1;
        for (auto& p : cam().points) p->cur = {0.2, 0.3, -2};
    }
    ObjTrace& cam() { return *run->objects[0]; }
    // Writes the same offset and weight to each frame of the tracker, so its RMS error equals the
    // offset. With du and dv zero the fit is exact up to float rounding.
    void Observe(int tracker, double du, double dv, float weight = 1) {
        PtTrace& p = *cam().points[tracker];
        for (int k = 0; k < p.nFrames; ++k) {
            p.obs[3 * k] = static_cast<float>(0.1 + du);
            p.obs[3 * k + 1] = static_cast<float>(-0.225 + dv);
            p.obs[3 * k + 2] = weight;
        }
    }
};

TEST(BundleStep, ReprojectionErrorsInNormalisedUnitsAndHpixOnAnyPool) {
    ForEachPool([](PoolKind pool) {
        SCOPED_TRACE(PoolName(pool));
        OneCamera c;
        c.Observe(0, 0.001, 0);
        c.Observe(1, 0, 0.003);  // vertical errors count divided by the aspect
        double e = 0, w = 0;
        c.run->MeasureObject(0, 1, e, w);
        EXPECT_NEAR(c.cam().points[0]->rmsError, 0.001, 1e-7);
        // 0.003 / 1.5 = 0.002 in horizontal units.
        EXPECT_NEAR(c.cam().points[1]->rmsError, 0.002, 1e-7);
        EXPECT_DOUBLE_EQ(c.cam().points[0]->errWeight, 10);
        EXPECT_DOUBLE_EQ(w, 20);
        // Half the image width, 1920 / 2 = 960, converts to hpix: the mean square of the two
        // trackers gives about 0.00158, or 1.52 hpix.
        EXPECT_NEAR(c.cam().hpixError, std::sqrt((1e-6 + 4e-6) / 2) * 960, 1e-4);

        // A far tracker is a direction: the camera's position does not move it.
        c.cam().points[0]->wantFar = 1;
        c.cam().points[1]->active = 0;
        for (auto& p : c.cam().pos) p = {5, 5, 5};
        c.run->MeasureObject(0, 1, e, w);
        // Tracker 1 is inactive and drops out, which leaves 0.001 x 960. If the moved camera
        // counted, the error would be far larger.
        EXPECT_NEAR(c.cam().hpixError, 0.96, 1e-4);
        EXPECT_EQ(c.cam().points[1]->errWeight, 0);
        EXPECT_EQ(c.cam().points[1]->rmsError, 0);
    });
}

TEST(BundleStep, StepMovesPointsAndPosesExceptHeldOnes) {
    OneCamera c;
    c.Observe(0, 0, 0);
    c.Observe(1, 0, 0);
    LensTrace& lens = *c.run->lenses[0];
    lens.lensMode = kLensFixed;
    lens.solveClassic[0] = 1;  // distortion
    lens.solveClassic[6] = 1;  // squash factor
    ObjTrace& cam = c.cam();
    cam.worldSize = 2;
    cam.hwNeeded = 2 | 4;
    cam.hwHoldFrame = 3;
    ASSERT_TRUE(c.run->LayoutBundle());
    // Two trackers take 6 columns. Focal, distortion and squash distance are the 3 globals behind
    // them, hence the offset of 6 in the global columns below.
    ASSERT_EQ(c.run->reducedUnknowns, 6 + 3);
    double* x = c.run->reducedSolution.data;
    for (int i = 0; i < 9; ++i) x[i] = 0.01 * (i + 1);
    // A step large enough to push the distance far below zero, to show that it is held at a
    // minimum of 0.001.
    x[6 + lens.anamorphicDistanceColumn] = -10;
    for (int b = 0; b < c.run->blockCount; ++b)
        for (int i = 0; i < 6; ++i) c.run->blockSolution[b].data[i] = i < 3 ? 0 : 0.5;
    c.run->blockSolution[0].data[2] = 0.1;  // roll about z at frame 0
    // Saved first because the step is added to the current values in place.
    const double k0 = lens.model.k, f0 = lens.focalScale;
    c.run->ApplyBundleStep();

    const PtTrace& p = *cam.points[0];
    const int col = p.pointColumn;
    // Point steps are solved in units of the world size: a solution of 0.01 moves the point by
    // 0.02.
    EXPECT_DOUBLE_EQ(p.cur.x, 0.2 + 2 * x[col]);
    EXPECT_DOUBLE_EQ(p.cur.z, -2 + 2 * x[col + 2]);
    EXPECT_DOUBLE_EQ(lens.focalScale, f0 + x[6 + lens.focalColumn]);
    EXPECT_DOUBLE_EQ(lens.model.k, k0 + x[6 + lens.kColumn]);
    EXPECT_DOUBLE_EQ(lens.model.anamorphicDistance, 0.001);
    EXPECT_DOUBLE_EQ(cam.pos[0].x, 1.0);  // world size x 0.5
    EXPECT_NEAR(cam.rot[0].m[0][1], -std::sin(0.1), 1e-15);
    // Its block holds 0.5 like the others, so only the hold keeps this frame at zero.
    EXPECT_DOUBLE_EQ(cam.pos[3].x, 0.0);  // the held frame keeps its pose
    EXPECT_DOUBLE_EQ(cam.rot[3].m[0][0], 1.0);

    cam.isTripod = 1;
    c.run->ApplyBundleStep();
    // Without the tripod rule the second step would bring this to 2.0.
    EXPECT_DOUBLE_EQ(cam.pos[0].x, 1.0);  // a tripod's position never moves
}

TEST(BundleStep, RunawayTrackersBehindTheCameraOrFarAway) {
    const struct {
        const char* name;
        int noFarConvert;
        bool golden;
        bool noActiveFrame;
        int changed;
        bool farMade, farDropped, behindDropped;
    } kCases[] = {
        {"convert to far", 0, false, false, 2, true, false, true},
        {"never convert", 1, false, false, 1, false, false, true},
        {"disable", 3, false, false, 2, false, true, true},
        {"golden trackers stay", 0, true, false, 1, false, false, true},
        {"no active frame: no box", 0, false, true, 0, false, false, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        OneCamera cam;
        cam.Observe(0, 0, 0, 0.8f);
        cam.Observe(1, 0, 0);
        ObjTrace& o = cam.cam();
        o.worldSize = 1;
        o.noFarConvert = c.noFarConvert;
        for (int f = 0; f < o.nFrames; ++f) o.pos[f] = {0.1 * f, 0, 0};  // box centre (0.45, 0, 0)
        PtTrace& far = *o.points[0];
        PtTrace& behind = *o.points[1];
        // 20 world sizes straight ahead of the box centre. Scaled to length 1 the offset (0, 0,
        // -20) becomes (0, 0, -1).
        far.cur = {0.45, 0, -20};
        far.isGolden = c.golden;
        // The camera looks down -z, so a positive z lies behind it.
        behind.cur = {0, 0, 3};
        behind.segStart = 0;
        if (c.noActiveFrame) {
            std::fill(o.frameActive.begin(), o.frameActive.end(), 0);
            o.nActiveFrames = 0;
        }
        EXPECT_EQ(cam.run->CatchRunaways(), c.changed);
        EXPECT_EQ(far.wantFar, c.farMade ? 1 : 0);
        EXPECT_EQ(far.active, c.farDropped ? 0 : 1);
        EXPECT_EQ(behind.active, c.behindDropped ? 0 : 1);
        EXPECT_EQ(behind.isDisabled, c.behindDropped ? 1 : 0);
        if (c.farMade) {
            EXPECT_DOUBLE_EQ(far.cur.z, -1);  // a direction of one world size from the box centre
            // Conversion also cuts the weight to a quarter: 0.8 becomes 0.2.
            EXPECT_FLOAT_EQ(far.Weight(3), 0.2f);
        }
    }
}

}  // namespace
