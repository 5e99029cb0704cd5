#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../numerics/PoolRuns.h"
#include "../solver/SolverScene.h"
#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/seeding/FrameMap.h"
#include "Mave/Main/solver/Crank.h"
#include "Mave/Main/solver/PassThruPhase.h"

namespace {

constexpr double kAspect = 16.0 / 9.0;
constexpr double kDeg = M_PI / 180;

// Ry(a).
Rot3 Pan(double a) { return {{{std::cos(a), 0, std::sin(a)}, {0, 1, 0}, {-std::sin(a), 0, std::cos(a)}}}; }

// A stereo rig over ten frames: camera 0 the left eye (shot 0), camera 1 the right (shot 1), the left
// eye's solve mode Stereo, both start frames automatic. The other eye's trackers link to the reference
// eye's: with dominance 0 or 2 the right's to the left's, with 1 or 3 the left's to the right's.
// The right eye sits interocular to the left's +x, toed in by the vergence; the observations are
// written into the run's traces through the estimation camera model, with noise in pixels of a
// 1920-wide image.
struct RigShot {
    // With movingObjects the trackers belong to a moving object of each eye (objects 2 and 3, partners,
    // the first in solve mode Stereo) and the eyes' cameras are the rig.
    explicit RigShot(int trackers, int dominance = 0, bool movingObjects = false) {
        s.AddRightEye();
        s.SetI(1, 0, 83, dominance);
        if (movingObjects) {
            base = s.AddObject();
            const Pint right = s.AddObject();
            s.SetI(3, right, 1, 1);
            s.SetI(3, right, 2, 1);
            s.SetI(3, base, 51, right);
            s.SetI(3, right, 51, base);
        }
        s.Mode(base, kSolveStereo);
        s.SetI(3, base, 20, 1);
        s.SetI(3, base, 21, 1);
        for (int i = 0; i < trackers; ++i) {
            const TkInt left = s.AddTracker(base, kEveryFrame);
            const TkInt right = s.AddTracker(base + 1, kEveryFrame);
            if (dominance % 2)
                s.SetI(2, left, 24, right);
            else
                s.SetI(2, right, 24, left);
        }
        s.app.messageCallback = [this](const std::string& m) { messages.push_back(m); };
        run = std::make_unique<Crank>(&writer, &s.stop);
        for (int k : {0, 1}) {
            LensTrace& l = lens(k);
            l.aspect = kAspect;
            l.focalScale = 1;
            l.lensMode = kLensKnown;
            std::fill(l.focal.begin(), l.focal.end(), focal);
            eye(k).worldSize = 10;
        }
        std::mt19937 random(11);
        std::uniform_real_distribution<double> x(-3, 3), y(-2, 2), depth(4, 12);
        for (int i = 0; i < trackers; ++i) points.push_back({x(random), y(random), -depth(random)});
    }

    ObjTrace& eye(int k) { return *run->objects[base + k]; }
    LensTrace& lens(int k) { return *eye(k).lens; }

    // Writes both eyes' observations of the points (left camera coordinates) at every frame.
    void Observe(double noisePx) {
        std::mt19937 random(5);
        std::normal_distribution<double> noise(0, noisePx / 960);
        const Rot3 right = Transposed(Pan(vergence));
        for (int k : {0, 1})
            for (int i = 0; i < static_cast<int>(points.size()); ++i) {
                PtTrace& t = *eye(k).points[i];
                const Vector c = k == 0 ? points[i] : right * (points[i] - Vector{interocular, 0, 0});
                for (int f = 0; f < t.nFrames; ++f) {
                    t.obs[3 * f] = static_cast<float>(focal * c.x / -c.z + noise(random));
                    t.obs[3 * f + 1] =
                        static_cast<float>(-focal * kAspect * c.y / -c.z + kAspect * noise(random));
                    t.obs[3 * f + 2] = 1;
                }
            }
    }

    bool Said(const std::string& text) const {
        return std::find(messages.begin(), messages.end(), text) != messages.end();
    }

    // The right eye's centre in the left eye's camera coordinates, and the rotation from the right eye's
    // camera coordinates into the left's, at frame f.
    Vector RelativeCentre(int f) { return eye(0).rot[f] * (eye(1).pos[f] - eye(0).pos[f]); }
    Rot3 RelativeTurn(int f) { return eye(0).rot[f] * Transposed(eye(1).rot[f]); }

    SolverScene s;
    PassThruPhase writer{&s.app};
    std::unique_ptr<Crank> run;
    std::vector<std::string> messages;
    std::vector<Vector> points;
    double focal = 1 / std::tan(25 * kDeg);  // a 50-degree field of view
    double interocular = 0.5;
    double vergence = 1.5 * kDeg;
    Pint base = 0;  // the left eye's object
};

// Expects the seed of the rig at frame 0: the right eye a unit interocular distance along the left
// eye's x (direction and elevation within baselineTol) and turned by the vergence (vergence, tilt and
// roll within turnTol), and every point where the left eye sees it, in units of the interocular
// distance, within pointTol of its distance.
void ExpectRig(RigShot& rig, double baselineTol, double turnTol, double pointTol) {
    const Vector T = rig.RelativeCentre(0);
    EXPECT_NEAR(vecops::Length(T), 1, 1e-9);
    EXPECT_NEAR(std::atan2(-T.z, T.x), 0, baselineTol) << "direction";
    EXPECT_NEAR(std::asin(T.y), 0, baselineTol) << "elevation";
    const Rot3 R = rig.RelativeTurn(0);
    EXPECT_NEAR(std::atan2(R.m[0][2], R.m[0][0]), rig.vergence, turnTol) << "vergence";
    EXPECT_NEAR(std::asin(-R.m[1][2]), 0, turnTol) << "tilt";
    EXPECT_NEAR(std::atan2(R.m[1][0], R.m[1][1]), 0, turnTol) << "roll";
    for (size_t i = 0; i < rig.points.size(); ++i) {
        for (int k : {0, 1}) {
            const PtTrace& t = *rig.eye(k).points[i];
            ASSERT_EQ(t.active, 1);
            EXPECT_EQ(t.segStart, 0);
            const Vector seen = rig.eye(0).rot[0] * (t.cur - rig.eye(0).pos[0]);
            const Vector truth = (1 / rig.interocular) * rig.points[i];
            EXPECT_LT(vecops::Length(seen - truth), pointTol * vecops::Length(truth)) << i;
        }
    }
}

TEST(StereoSeed, AKnownRigIsSeededFromOneFrame) {
    // Dominance 0 and 2 put the left eye at the reference, 1 and 3 the right; 2 and 3 measure the
    // direction from the middle of the toe-in.
    const struct {
        int dominance;
        double noise;
    } kCases[] = {{0, 0.0}, {0, 0.3}, {1, 0.3}, {2, 0.3}, {3, 0.0}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << "dominance " << c.dominance << ", noise " << c.noise);
        RigShot rig(20, c.dominance);
        rig.Observe(c.noise);
        ASSERT_EQ(rig.run->DualStart(0), 1);
        EXPECT_TRUE(rig.Said("Camera01: Beginning stereo estimation"));
        EXPECT_TRUE(rig.Said("Camera01: Using frames 0 and 0 for starters"));
        EXPECT_EQ(rig.writer.GetSolverStartFrame(0), 0);
        EXPECT_EQ(rig.writer.GetSolverEndFrame(0), 0);
        EXPECT_EQ(rig.eye(0).seedSpan, 1);
        for (int k : {0, 1}) EXPECT_EQ(rig.eye(k).nActiveFrames, 1);
        EXPECT_EQ(vecops::Length(rig.eye(c.dominance % 2).pos[0]), 0) << "the reference eye";
        // One frame of 0.3 px noise leaves the baseline's elevation (against the tilt) the least sure:
        // about 0.3 degrees here; the turns within 0.05 degrees and the points within 2 percent.
        if (c.noise == 0)
            ExpectRig(rig, 0.05 * kDeg, 0.02 * kDeg, 0.005);
        else
            ExpectRig(rig, 0.5 * kDeg, 0.1 * kDeg, 0.03);
    }
}

TEST(StereoSeed, AMovingObjectPairTakesItsRigFromItsCameras) {
    // The cameras are solved at frame 0 as the rig, the left one turned and away from the origin. The
    // objects' points end where the left camera sees them, at full scale, and each object maps them into
    // its own camera as the rig does, whether posed in its camera or locked to the world.
    for (int kind : {kKindObjInCam, kKindObjInWorld}) {
        SCOPED_TRACE(kind);
        RigShot rig(20, 0, true);
        rig.Observe(0.3);
        ObjTrace& leftCamera = *rig.run->objects[0];
        ObjTrace& rightCamera = *rig.run->objects[1];
        const Rot3 turn = Pan(0.3);
        const Vector centre{1, 2, 3};
        leftCamera.rot[0] = turn;
        leftCamera.pos[0] = centre;
        rightCamera.rot[0] = Transposed(Pan(rig.vergence)) * turn;
        rightCamera.pos[0] = centre + Transposed(turn) * Vector{rig.interocular, 0, 0};
        for (ObjTrace* c : {&leftCamera, &rightCamera}) c->frameActive[0] = 1;
        for (int k : {0, 1}) rig.eye(k).kind = kind;
        ASSERT_EQ(rig.run->DualStart(rig.base), 1);
        // Locked to the world, the object seen by both eyes has one world pose.
        if (kind == kKindObjInWorld) {
            EXPECT_LT(vecops::Length(rig.eye(0).pos[0] - rig.eye(1).pos[0]), 1e-9);
            EXPECT_LT(
                vecops::Length(rig.eye(0).rot[0] * Vector{1, 2, 3} - rig.eye(1).rot[0] * Vector{1, 2, 3}),
                1e-9);
        }
        for (size_t i = 0; i < rig.points.size(); ++i) {
            const Vector X = rig.eye(1).points[i]->cur;
            EXPECT_EQ(vecops::Length(X - rig.eye(0).points[i]->cur), 0);
            EXPECT_LT(vecops::Length(X - rig.points[i]), 0.03 * vecops::Length(rig.points[i])) << i;
            const Vector left = FrameMapAt(rig.eye(0), 0).Apply(X, false);
            const Vector right = FrameMapAt(rig.eye(1), 0).Apply(X, false);
            EXPECT_LT(vecops::Length(left - X), 1e-9) << i;
            const Vector truth = Transposed(Pan(rig.vergence)) * (X - Vector{rig.interocular, 0, 0});
            EXPECT_LT(vecops::Length(right - truth), 1e-9) << i;
        }
    }
}

TEST(StereoSeed, AnUnknownFieldOfViewIsSearchedAlikeOnEveryPool) {
    // Fixed lenses sharing one field of view, off the candidate list: one frame of a rig barely fixes
    // it, but the seed it picks reproduces the observations to the noise, and both lenses take it. The
    // pools pick the same configuration to the bit.
    std::vector<std::vector<double>> seeds;
    ForEachPool([&](PoolKind kind) {
        SCOPED_TRACE(PoolName(kind));
        RigShot rig(20);
        rig.focal = 1 / std::tan(23.5 * kDeg);
        for (int k : {0, 1}) rig.lens(k).lensMode = kLensFixed;
        rig.lens(0).identiWeight = 1;
        rig.Observe(0.3);
        ASSERT_EQ(rig.run->DualStart(0), 1);
        double fom = -1;
        for (const std::string& m : rig.messages)
            sscanf(m.c_str(), "Camera01: Completed point estimation, best fom %lf", &fom);
        EXPECT_GE(fom, 0);
        EXPECT_LT(fom * 960, 0.45);
        EXPECT_EQ(rig.lens(0).focalScale, rig.lens(1).focalScale);
        for (int k : {0, 1}) EXPECT_EQ(rig.lens(k).nFocalActive, 1);
        const Vector T = rig.RelativeCentre(0);
        const Rot3 R = rig.RelativeTurn(0);
        seeds.push_back({rig.lens(0).focalScale, T.x, T.y, T.z, R.m[0][2], R.m[1][2], R.m[1][0]});
    });
    ASSERT_EQ(seeds.size(), 3u);
    EXPECT_EQ(seeds[0], seeds[1]);
    EXPECT_EQ(seeds[0], seeds[2]);
}

TEST(StereoSeed, RefusalsSayWhy) {
    const struct {
        const char* name;
        void (*setUp)(RigShot&);
        const char* message;
    } kCases[] = {
        {"zoom and fixed",
         [](RigShot& r) {
             r.lens(0).lensMode = kLensZoom;
             r.lens(1).lensMode = kLensFixed;
         },
         "Camera01: both lenses must be either fixed or zooming."},
        {"aspects differ", [](RigShot& r) { r.lens(1).aspect = 1.5; }, "Camera01: Aspect ratios must match"},
        {"no pair seen by both eyes",
         [](RigShot& r) {
             for (auto& t : r.eye(1).points)
                 for (int f = 0; f < t->nFrames; ++f) t->obs[3 * f + 2] = 0;
         },
         "Camera01: Can't locate satisfactory initial frames"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        RigShot rig(12);
        rig.Observe(0);
        c.setUp(rig);
        EXPECT_EQ(rig.run->DualStart(0), 0);
        EXPECT_TRUE(rig.Said(c.message));
    }
    // Known and Zoom are accepted; the right eye is not seeded on its own.
    RigShot rig(12);
    rig.Observe(0);
    rig.lens(1).lensMode = kLensZoom;
    EXPECT_EQ(rig.run->DualStart(1), 0);
    EXPECT_EQ(rig.run->DualStart(0), 1);
}

}  // namespace
