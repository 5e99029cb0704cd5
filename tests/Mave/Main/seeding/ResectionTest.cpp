#include <gtest/gtest.h>

#include <cmath>

#include "EstimScene.h"
#include "Mave/Main/seeding/Church.h"

namespace {

constexpr int kFrame = 3;
const Vector kAngles{0.1, 0.2, -0.05};
const Vector kCentre{1, -2, 0.5};

// Twelve known points in front of the frame's camera (which looks along world +y), observed by it.
struct ResectScene : EstimScene {
    explicit ResectScene(double noisePx = 0, bool planar = false) : EstimScene(12) {
        Pose(kFrame, kAngles, kCentre);
        for (int i = 0; i < trackers(); ++i) {
            const Vector X{-6 + 1.1 * i, 24 + (planar ? 0 : 3 * std::sin(1.7 * i)), 4 * std::cos(2.3 * i)};
            Known(i, X);
            Observe(i, X, noisePx);
        }
        truth = cam().rot[kFrame];
        Pose(kFrame, {0, 0, 0}, {0, 0, 0});
    }
    void ExpectPose(double angleTol, double centreTol) {
        ::ExpectPose(cam(), kFrame, truth, kCentre, angleTol, centreTol);
    }
    Rot3 truth;
};

TEST(Resection, RecoversThePoseExactlyAndToTheNoise) {
    const struct {
        const char* name;
        double noisePx;
        bool planar;
        double angleTol, centreTol;
    } kCases[] = {
        {"exact", 0, false, 1e-6, 1e-5},
        {"exact, planar target", 0, true, 1e-6, 1e-5},
        {"half-pixel noise", 0.5, false, 2e-3, 0.05},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ResectScene s(c.noisePx, c.planar);
        ASSERT_EQ(s.run->EstimChurch(0, kFrame, 0), 1);
        s.ExpectPose(c.angleTol, c.centreTol);
    }
}

TEST(Resection, FindsTheFocalFactorOnThePool) {
    const ScopedPool pool;
    ResectScene s;
    const double truth = s.lens().focal[kFrame];
    s.lens().focal[kFrame] = 3;
    ASSERT_EQ(s.run->EstimChurch(0, kFrame, 1), 1);
    EXPECT_NEAR(s.lens().focal[kFrame], truth, 1e-5);
    s.ExpectPose(1e-5, 1e-4);
}

TEST(Resection, FailsWithoutWritingAnything) {
    const struct {
        const char* name;
        void (*setUp)(ResectScene&);
    } kCases[] = {
        {"two observations",
         [](ResectScene& s) {
             for (int i = 2; i < s.trackers(); ++i) s.tracker(i).obs[3 * kFrame + 2] = 0;
         }},
        {"far trackers do not count",
         [](ResectScene& s) {
             for (int i = 2; i < s.trackers(); ++i) s.tracker(i).wantFar = 1;
         }},
        {"collinear in the image",
         [](ResectScene& s) {
             for (int i = 0; i < s.trackers(); ++i) s.Set(s.tracker(i), kFrame, 0.05 * i, 0.02 * i);
         }},
        {"world points at one place",
         [](ResectScene& s) {
             for (int i = 0; i < s.trackers(); ++i) s.tracker(i).cur = {1, 2, 3};
         }},
        {"frame out of range", [](ResectScene& s) { s.cam().nFrames = kFrame; }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ResectScene s;
        c.setUp(s);
        EXPECT_EQ(s.run->EstimChurch(0, kFrame, 0), 0);
        ExpectNear(s.cam().pos[kFrame], {0, 0, 0}, 0);
    }
}

}  // namespace

namespace {

// The three-point solve from the mirror image of the true centre in the plane of the base points meets
// the same ray angles with a reflection; that is no solution.
TEST(Resection, MirrorSolutionsAreNotSolutions) {
    ResectScene s;
    Church church(s.run.get(), 0, kFrame, 0);
    ASSERT_TRUE(church.Prepare());
    const Vector truth = (1 / church.radius) * (kCentre - church.worldCentroid);
    const Vector* w = church.worldPoints.data();
    const Vector normal = vecops::Normalized(vecops::Cross(w[1] - w[0], w[2] - w[0]));
    const Vector mirror = truth - 2 * vecops::Dot(truth - w[0], normal) * normal;
    const struct {
        const char* name;
        Vector start;
        int result;
        double det;
    } kCases[] = {{"true side", truth, 1, 1}, {"mirror side", mirror, 0, -1}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Pew pew;
        pew.focal = church.focals[0];
        pew.centre[0] = c.start.x + 1e-3, pew.centre[1] = c.start.y, pew.centre[2] = c.start.z;
        EXPECT_EQ(church.Chart(pew), c.result);
        const double* r = pew.rotation;
        const double det = r[0] * (r[4] * r[8] - r[5] * r[7]) - r[1] * (r[3] * r[8] - r[5] * r[6]) +
                           r[2] * (r[3] * r[7] - r[4] * r[6]);
        EXPECT_NEAR(det, c.det, 1e-6);
    }
}

}  // namespace
