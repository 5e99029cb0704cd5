// The hierarchy frame solve on synthetic footage: a textured box moving by known poses in front of a
// still camera, rendered per frame, tracked from its key frame one frame at a time.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/facets/ObjectKeys.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/hierarchy/JeoElement.h"
#include "Mave/Main/hierarchy/JeoSolveRecord.h"
#include "Mave/Main/hierarchy/JeoSolver.h"
#include "Mave/Main/hierarchy/JeoValuesScratch.h"
#include "tests/Mave/Main/hierarchy/BoxFootage.h"
#include "tests/Mave/Main/numerics/PoolRuns.h"
#include "tests/Mave/Main/tracker/SyntheticFrames.h"

namespace {

constexpr int kFrames = 5;
constexpr double kHalf = 0.5;  // the box's half size
constexpr Cuboid kCube = {{-kHalf, -kHalf, -kHalf}, {kHalf, kHalf, kHalf}};

// A box object with a cube mesh, hierarchy-tracked with all six DOFs free, keyed at frame 0, moving
// by BoxPose in front of the still camera.
class BoxScene : public FootageScene {
  public:
    BoxScene() : FootageScene(kFrames) {
        box = AddTracked(kCube, 63, BoxPose(0));
        // Translation limits of 5 keep the first trial steps (a hundredth of the range) within the
        // image cut; DefaultTranslationLimits tracks with the default 100.
        for (int i = 0; i < 3; ++i) {
            SetDouble(box, 68 + i, -5);
            SetDouble(box, 74 + i, 5);
        }
        for (int f = 0; f < kFrames; ++f) Render(f);
    }

    // Ray-casts the box at its true pose of frame f over a grey background.
    void Render(int f) {
        const Transform pose = BoxPose(f);
        frames.Draw(f, [&](double x, double y) {
            const LocalRay ray(pose, Ray(x, y));
            const double t = ray.Hit(kCube);
            return t < 0 ? 0.2 : BoxTexture(ray.At(t));
        });
    }

    Pint box = -1;
};

// Tracks frames 1 to last forward, each from the previous frame's solved pose; every solve is to
// return clean.
std::vector<Transform> Track(BoxScene& scene, int last = kFrames - 1, bool clean = true) {
    std::vector<Transform> solved;
    for (int f = 1; f <= last; ++f) {
        JeoElement root(&scene, scene.box, nullptr);
        JeoSolver solver(&root, f, 1, 0);
        EXPECT_EQ(solver.Solve(false, -1), clean) << f;
        solved.push_back(scene.GetObjTrans(scene.box, f));
    }
    return solved;
}

TEST(HierarchyFrameSolve, TracksATexturedBox) {
    BoxScene scene;
    const int records = jeo_condenser.records.count;
    const std::vector<Transform> solved = Track(scene);
    ASSERT_EQ(jeo_condenser.records.count, records + kFrames - 1) << "a usage record per solve";
    const Lytic& last = *jeo_condenser.records[jeo_condenser.records.count - 1];
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"NObjs", "1"},         {"Objs", "#" + std::to_string(scene.box) + "(6v)"},
        {"TotalVars", "6"},     {"Deformer", "no"},
        {"Type", "ImageBased"}, {"IsFine", "no"},
        {"Effort", "3"},        {"GarbageSplines", "0"}};
    std::vector<std::pair<std::string, std::string>> fields;
    for (const auto& [key, value] : last.fields) fields.emplace_back(key.Text(), value.Text());
    EXPECT_EQ(fields, expected);
    for (int f = 1; f < kFrames; ++f) {
        SCOPED_TRACE(f);
        const Transform& got = solved[size_t(f - 1)];
        EXPECT_LT(AngleBetween(got, BoxPose(f)) * 180 / M_PI, 0.5);
        EXPECT_LT(Distance(got, BoxPose(f)), 0.005 * 2 * kHalf);
    }
    EXPECT_GT(scene.GetD(3, scene.box, 18), 0.0) << "total error";
}

TEST(HierarchyFrameSolve, DefaultTranslationLimits) {
    // Limits of 100: the first trial of a line search moves the box by 1 and takes every sample off
    // the image cut. Such a trial is no perfect fit, and it does not make the solve unclean.
    BoxScene scene;
    for (int i = 0; i < 3; ++i) {
        scene.SetDouble(scene.box, 68 + i, -100);
        scene.SetDouble(scene.box, 74 + i, 100);
    }
    const std::vector<Transform> solved = Track(scene);
    for (int f = 1; f < kFrames; ++f) {
        EXPECT_LT(AngleBetween(solved[size_t(f - 1)], BoxPose(f)) * 180 / M_PI, 0.5) << f;
        EXPECT_LT(Distance(solved[size_t(f - 1)], BoxPose(f)), 0.005 * 2 * kHalf) << f;
    }
}

TEST(HierarchyFrameSolve, SolvedPoseOffTheImageCutIsUnclean) {
    // Without overscan the current frame is cut 2 pixels around the samples of the previous frame, so
    // samples of the moved box leave it.
    BoxScene scene;
    scene.SetDouble(scene.box, 110, 0.0);
    JeoElement root(&scene, scene.box, nullptr);
    JeoSolver solver(&root, 1, 1, 0);
    EXPECT_FALSE(solver.Solve(false, -1));
    EXPECT_EQ(root.fault, JeoFault::kOffImage);
}

TEST(HierarchyFrameSolve, CarefulModes) {
    // 1: a prefiltered pass then an unfiltered one; 2: the prefiltered pass only.
    for (int careful : {1, 2}) {
        SCOPED_TRACE(careful);
        BoxScene scene;
        scene.SetInt(3, scene.box, 111, careful);
        const double width = 1.5;
        scene.Set(DT_DBL, &width, sizeof width, 3, scene.box, 112);
        const std::vector<Transform> solved = Track(scene, 2);
        for (int f = 1; f <= 2; ++f) {
            EXPECT_LT(AngleBetween(solved[size_t(f - 1)], BoxPose(f)) * 180 / M_PI, 0.5) << f;
            EXPECT_LT(Distance(solved[size_t(f - 1)], BoxPose(f)), 0.005 * 2 * kHalf) << f;
        }
    }
}

TEST(HierarchyFrameSolve, BoxOutOfViewLeavesThePose) {
    // The visibility grid shows nothing of the box: no samples, no image cut, the pose stays.
    BoxScene scene;
    Transform away = BoxPose(0);
    away.t[0] = 40;
    scene.SetObjXFKey(scene.box, 0, {away, 2, 63}, 0, -1);
    JeoElement root(&scene, scene.box, nullptr);
    JeoSolver solver(&root, 1, 1, 0);
    EXPECT_FALSE(solver.Solve(false, -1)) << "nothing constrains the pose";
    EXPECT_EQ(root.fault, JeoFault::kNoEvidence);
    EXPECT_EQ(root.sampleCount, 0);
    EXPECT_NEAR(scene.GetObjTrans(scene.box, 1).t[0], 40, 1e-9);
}

TEST(HierarchyFrameSolve, NonFinitePoseIsNeverKeyed) {
    BoxScene scene;
    Transform broken = BoxPose(0);
    broken.t[2] = std::nan("");
    scene.SetObjXFKey(scene.box, 0, {broken, 2, 63}, 0, -1);
    JeoElement root(&scene, scene.box, nullptr);
    JeoSolver solver(&root, 1, 1, 0);
    EXPECT_FALSE(solver.Solve(false, -1));
    EXPECT_EQ(root.fault, JeoFault::kNotFinite);
    EXPECT_EQ(scene.GetCount(3, scene.box, 6), 1) << "no key at frame 1";
}

TEST(HierarchyFrameSolve, StartsFromTheNearestFrameWithAPose) {
    // Frame 2 holds no pose (its solve failed): frame 3 starts from frame 1's.
    BoxScene scene;
    Track(scene, 1);
    scene.SetObjXFKey(scene.box, 4, {BoxPose(4), 2, 63}, 0, -1);
    JeoElement root(&scene, scene.box, nullptr);
    JeoSolver solver(&root, 3, 1, 0);
    EXPECT_TRUE(solver.Solve(false, -1));
    EXPECT_LT(AngleBetween(scene.GetObjTrans(scene.box, 3), BoxPose(3)) * 180 / M_PI, 0.5);
    EXPECT_LT(Distance(scene.GetObjTrans(scene.box, 3), BoxPose(3)), 0.005 * 2 * kHalf);
}

TEST(HierarchyFrameSolve, SameKeysForAnyThreadCount) {
    std::vector<std::vector<Transform>> runs;
    ForEachPool([&](PoolKind) {
        BoxScene scene;
        runs.push_back(Track(scene, 2));
    });
    for (size_t k = 1; k < runs.size(); ++k)
        for (size_t f = 0; f < runs[0].size(); ++f)
            EXPECT_EQ(std::memcmp(&runs[k][f], &runs[0][f], sizeof(Transform)), 0) << k << " " << f;
}

TEST(HierarchyFrameSolve, NoReferenceOrNeighbourGivesTheZombieFill) {
    BoxScene scene;
    const double locked[6] = {0.1, 0.2, -3, 0, 0, 0};
    for (int dof = 0; dof < 6; ++dof) scene.SetObjJeoLock(scene.box, dof, 0, locked[dof]);
    {
        SCOPED_TRACE("tracking forward at the shot's first frame");
        JeoElement root(&scene, scene.box, nullptr);
        scene.SetObjJeoKeyFrame(scene.box, 0, false);  // frame 0 to be solved
        JeoSolver solver(&root, 0, 1, 0);
        EXPECT_FALSE(solver.Solve(false, -1));
        EXPECT_EQ(root.fault, JeoFault::kNoStart);
        EXPECT_NEAR(scene.GetObjTrans(scene.box, 0).t[2], -3, 1e-12);
    }
    {
        SCOPED_TRACE("tracking backward towards key frame 4 with every later frame skip-marked");
        scene.SetObjJeoKeyFrame(scene.box, 4, true);
        const char marks[kFrames] = {0, 0, 1, 1, 1};
        for (int f = 0; f < kFrames; ++f) scene.Set(DT_CHAR, &marks[f], 1, 1, 0, 33, f);
        JeoElement root(&scene, scene.box, nullptr);
        JeoSolver solver(&root, 1, 0, 0);
        EXPECT_FALSE(solver.Solve(false, -1));
        float error = 0;
        ASSERT_TRUE(ReadElement(&scene, 3, scene.box, 103, 1, &error, 4));
        EXPECT_EQ(error, 1.0f) << "the zombie fill's error";
    }
}

TEST(HierarchyFrameSolve, EvaluateModeKeepsValuesOnTheNode) {
    BoxScene scene;
    JeoElement root(&scene, scene.box, nullptr);
    JeoSolver solver(&root, 2, -99, 0);
    EXPECT_TRUE(solver.Solve(true, -1));
    const JeoValuesScratch* values = FindJeoValues(&scene, scene.box);
    ASSERT_NE(values, nullptr);
    for (int dof = 0; dof < 6; ++dof) EXPECT_EQ(values->values[dof], root.values[dof]);
    EXPECT_EQ(scene.GetCount(3, scene.box, 6), 1) << "no transform key written";
    EXPECT_EQ(scene.GetCount(3, scene.box, 103), 0) << "no error written";
}

}  // namespace
