#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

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

// n known points spread over the view of the frame's camera, whose horizontal half-angle is halfDeg, at
// depths 15 to 25, seen exactly; the frame is then cleared.
struct ViewScene : EstimScene {
    ViewScene(double halfDeg, int n, const Vector& angles) : EstimScene(n) {
        const double f = 1 / std::tan(halfDeg * M_PI / 180);
        lens().focal.assign(lens().nFrames, f);
        Pose(kFrame, angles, kCentre);
        truth = cam().rot[kFrame];
        const Rot3 Rt = Transposed(truth);
        for (int i = 0; i < n; ++i) {
            const double u = 0.9 * std::cos(2.4 * i + 0.3), v = 0.9 * std::sin(1.7 * i + 0.5);
            const double depth = 20 + 5 * std::sin(3.1 * i);
            const Vector X = kCentre + Rt * (depth * Vector{u / f, -v / (f * kAspect), -1});
            Known(i, X);
            Observe(i, X);
        }
        Pose(kFrame, {0, 0, 0}, {0, 0, 0});
    }
    Rot3 truth;
};

// With the focal length known the start centres are still carried in from a long focal length, so a wide
// view is found as surely as with the focal length searched.
TEST(Resection, FindsWideViewsWithAKnownFocalLength) {
    const struct {
        double halfDeg;
        int points;
    } kCases[] = {{10, 12}, {25, 12}, {35, 12}, {50, 12}, {65, 12}, {25, 4}, {40, 4}, {25, 6}};
    const Vector kPoses[] = {kAngles, {-0.3, 0.5, 0.2}, {0.4, -0.7, 0.1}, {0.2, 2.5, -0.3}};
    for (const auto& c : kCases) {
        for (const Vector& angles : kPoses) {
            SCOPED_TRACE(testing::Message() << c.halfDeg << " degrees, " << c.points << " points, pose "
                                            << angles.x << " " << angles.y << " " << angles.z);
            ViewScene s(c.halfDeg, c.points, angles);
            ASSERT_EQ(s.run->EstimChurch(0, kFrame, 0), 1);
            ExpectPose(s.cam(), kFrame, s.truth, kCentre, 1e-6, 1e-5);
        }
    }
}

// The pose found does not depend on how the pool shares the starts out, to the last bit.
TEST(Resection, SamePoseOnEveryPool) {
    for (const int solveFocal : {0, 1}) {
        SCOPED_TRACE(solveFocal);
        std::vector<double> first;
        ForEachPool([&](PoolKind kind) {
            SCOPED_TRACE(PoolName(kind));
            ResectScene s(0.5);
            ASSERT_EQ(s.run->EstimChurch(0, kFrame, solveFocal), 1);
            const Rot3& R = s.cam().rot[kFrame];
            const Vector& C = s.cam().pos[kFrame];
            std::vector<double> pose(&R.m[0][0], &R.m[0][0] + 9);
            pose.insert(pose.end(), {C.x, C.y, C.z, s.lens().focal[kFrame]});
            if (first.empty()) first = pose;
            EXPECT_EQ(pose, first);
        });
    }
}

// A pose that does not fit its own points is no pose: one observation moved across the image leaves every
// pose of four points far off.
TEST(Resection, RefusesAPoseThatDoesNotFit) {
    ViewScene s(10, 4, kAngles);
    s.Set(s.tracker(3), kFrame, -s.tracker(3).U(kFrame), 0.5);
    EXPECT_EQ(s.run->EstimChurch(0, kFrame, 0), 0);
    ExpectNear(s.cam().pos[kFrame], {0, 0, 0}, 0);
}

// Four known points over the view of a camera posed at random (from the seed), at depths 10 to 14,
// observed with noisePx of noise; the frame is then cleared.
struct FourPointScene : EstimScene {
    FourPointScene(unsigned seed, double noisePx) : EstimScene(4) {
        std::mt19937 g(seed);
        std::uniform_real_distribution<double> u(-1, 1), depth(10, 14);
        centre = {2 * u(g), 2 * u(g), 2 * u(g)};
        const Vector angles{0.5 * u(g), 3.1 * u(g), 0.3 * u(g)};
        Pose(kFrame, angles, centre);
        truth = cam().rot[kFrame];
        const Rot3 Rt = Transposed(truth);
        const double f = lens().focal[kFrame];
        for (int i = 0; i < 4; ++i) {
            const double x = 0.9 * u(g), y = 0.9 * u(g);
            const Vector X = centre + Rt * (depth(g) * Vector{x / f, -y / (f * kAspect), -1});
            Known(i, X);
            Observe(i, X, noisePx);
        }
        Pose(kFrame, {0, 0, 0}, {0, 0, 0});
    }
    Rot3 truth;
    Vector centre;
};

// Four points with the focal length searched leave one observation to spare: a pose that misses them by
// pixels on exact data is a wrong one and is refused, while the poses of noisy points are kept.
TEST(Resection, FourPointsGiveTheTruePoseOrNone) {
    const ScopedPool pool;
    const struct {
        const char* name;
        double noisePx;
        unsigned trials, fewestFound;
        bool checkPose;
    } kCases[] = {
        {"exact", 0, 200, 195, true},
        {"half-pixel noise", 0.5, 100, 99, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        unsigned found = 0;
        for (unsigned seed = 1000; seed < 1000 + c.trials; ++seed) {
            SCOPED_TRACE(seed);
            FourPointScene s(seed, c.noisePx);
            if (!s.run->EstimChurch(0, kFrame, 1)) continue;
            ++found;
            if (c.checkPose) ExpectPose(s.cam(), kFrame, s.truth, s.centre, 1e-4, 1e-3);
        }
        EXPECT_GE(found, c.fewestFound);
    }
}

// A board of twelve points in the world's z = 0 plane, seen from either side of it.
TEST(Resection, FindsACameraOnEitherSideOfAFlatTarget) {
    const struct {
        const char* name;
        Vector centre;
    } kCases[] = {
        {"above", {2, -15, 10}}, {"below", {2, -15, -10}}, {"straight below", {1, 0.5, -18}}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EstimScene s(12);
        const Vector back = vecops::Normalized(c.centre);  // the camera looks at the origin
        const Vector side = vecops::Normalized(vecops::Cross({0, 1, 0}, back)), up = vecops::Cross(back, side);
        Rot3& R = s.cam().rot[kFrame];
        R = {{{side.x, side.y, side.z}, {up.x, up.y, up.z}, {back.x, back.y, back.z}}};
        s.cam().pos[kFrame] = c.centre;
        const Rot3 truth = R;
        for (int i = 0; i < s.trackers(); ++i) {
            const Vector X{-3 + 2.0 * (i % 4), -2 + 2.0 * (i / 4), 0};
            s.Known(i, X);
            s.Observe(i, X);
        }
        s.Pose(kFrame, {0, 0, 0}, {0, 0, 0});
        ASSERT_EQ(s.run->EstimChurch(0, kFrame, 0), 1);
        ExpectPose(s.cam(), kFrame, truth, c.centre, 1e-6, 1e-5);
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
        pew.focal = church.focals.back();
        pew.centre[0] = c.start.x + 1e-3, pew.centre[1] = c.start.y, pew.centre[2] = c.start.z;
        EXPECT_EQ(church.Chart(pew), c.result);
        const double* r = pew.rotation;
        const double det = r[0] * (r[4] * r[8] - r[5] * r[7]) - r[1] * (r[3] * r[8] - r[5] * r[6]) +
                           r[2] * (r[3] * r[7] - r[4] * r[6]);
        EXPECT_NEAR(det, c.det, 1e-6);
    }
}

}  // namespace
