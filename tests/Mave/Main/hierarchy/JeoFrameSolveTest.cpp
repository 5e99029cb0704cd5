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
#include "Mave/Main/mesh/MeshRecord.h"
#include "tests/Mave/Main/numerics/PoolRuns.h"
#include "tests/Mave/Main/tracker/SyntheticFrames.h"

namespace {

constexpr int kW = 240, kH = 180, kFrames = 5;
constexpr double kHalf = 0.5;  // the box's half size

Transform TruePose(int f) {
    Transform t;
    t.fromRotation({0.03 * f, 0.04 * f, -0.02 * f}, 2);
    t.t[0] = 0.04 * f;
    t.t[1] = -0.03 * f;
    t.t[2] = -3.5 + 0.05 * f;
    return t;
}

// The box's surface texture at a point of the box (object coordinates).
double Texture(double x, double y, double z) {
    return 0.5 + 0.16 * std::sin(13 * x + 6 * y) + 0.14 * std::cos(12 * y - 7 * z) +
           0.12 * std::sin(11 * z + 9 * x);
}

// Camera 0 still at the origin looking down -z on shot 0 (frames 0 to kFrames - 1), and a box object
// with a cube mesh, hierarchy-tracked, keyed at frame 0. Edits leave no undo records.
class BoxScene : public QvoI {
  public:
    BoxScene() : QvoI(1, nullptr), frames(kW, kH, 16) {
        NewScene();
        ++undoSuppress;
        SetInt(1, 0, 2, 0);
        SetInt(1, 0, 3, kFrames - 1);
        const double aspect = double(kW) / kH;
        Set(DT_DBL, &aspect, sizeof aspect, 1, 0, 1);
        const Transform still = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0}};
        for (int f = 0; f < kFrames; ++f) SetObjXFKey(0, f, {still, 2, 63}, 1, -1);
        double fov = 0;
        GetObjFOV(0, 0, fov);
        focal = 1 / std::tan(fov / 2);
        SetInt(0, -1, 83, 3);  // sample step in pixels

        box = NewObj(1);
        SetInt(3, box, 15, 10);
        const double overscan = 0.5;
        Set(DT_DBL, &overscan, sizeof overscan, 3, box, 110);
        // Translation limits of 5 keep the first trial steps (a hundredth of the range) within the
        // search box; with the default 100 a trial leaves the image and the solve reports it.
        for (int i = 0; i < 3; ++i) {
            const double lower = -5, upper = 5;
            Set(DT_DBL, &lower, sizeof lower, 3, box, 68 + i);
            Set(DT_DBL, &upper, sizeof upper, 3, box, 74 + i);
        }
        const Mint m = NewMesh();
        for (int i = 0; i < 8; ++i) {
            const Vector v = {i & 1 ? kHalf : -kHalf, i & 2 ? kHalf : -kHalf, i & 4 ? kHalf : -kHalf};
            Set(DT_VEC, &v, sizeof v, kMeshRoot, m, kMeshVertices, i);
        }
        // Two facets per side, wound outwards.
        const int sides[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                 {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
        for (int s = 0; s < 6; ++s) {
            const MeshFace a = {0, {sides[s][0], sides[s][1], sides[s][2]}},
                           b = {0, {sides[s][0], sides[s][2], sides[s][3]}};
            Set(DT_FACE, &a, sizeof a, kMeshRoot, m, kMeshFacets, 2 * s);
            Set(DT_FACE, &b, sizeof b, kMeshRoot, m, kMeshFacets, 2 * s + 1);
        }
        SetMeshObject(m, box);
        for (int dof = 0; dof < 6; ++dof) {
            const uint32_t on = 0x80000000u;
            Set(DT_ENAKEY, &on, 4, 3, box, 87 + dof, 0);
        }
        SetObjJeoKeyFrame(box, 0, true);
        SetObjXFKey(box, 0, {TruePose(0), 2, 63}, 0, -1);
        for (int f = 0; f < kFrames; ++f) Render(f);
    }
    ~BoxScene() override { --undoSuppress; }

    TrackerFrameSource* GetFrameSource(ShInt) override { return &frames; }
    uint64_t GetShotDim(ShInt) override { return uint64_t(kH) << 32 | uint32_t(kW); }

    void SetInt(int root, int record, int field, int v) {
        if (record < 0)
            Set(DT_INT, &v, 4, root, field);
        else
            Set(DT_INT, &v, 4, root, record, field);
    }

    // Ray-casts the box at its true pose of frame f over a grey background.
    void Render(int f) {
        const Transform pose = TruePose(f);
        frames.Draw(f, [&](double x, double y) {
            const double u = 2 * (x + 0.5) / kW - 1, v = 2 * (y + 0.5) / kH - 1;
            const Vector dir = {u / focal, -v / (focal * kW / kH), -1};
            // The ray in box coordinates: p = (w - t) R^T for a rotation R.
            const Vector origin = {-pose.t[0], -pose.t[1], -pose.t[2]};
            auto toBox = [&](const Vector& w) {
                return Vector{w.x * pose.r[0][0] + w.y * pose.r[0][1] + w.z * pose.r[0][2],
                              w.x * pose.r[1][0] + w.y * pose.r[1][1] + w.z * pose.r[1][2],
                              w.x * pose.r[2][0] + w.y * pose.r[2][1] + w.z * pose.r[2][2]};
            };
            const Vector o = toBox(origin), d = toBox(dir);
            double near = -1e30, far = 1e30;
            const double os[3] = {o.x, o.y, o.z}, ds[3] = {d.x, d.y, d.z};
            for (int a = 0; a < 3; ++a) {
                if (ds[a] == 0) {
                    if (std::fabs(os[a]) > kHalf) return 0.2;
                    continue;
                }
                double t0 = (-kHalf - os[a]) / ds[a], t1 = (kHalf - os[a]) / ds[a];
                if (t0 > t1) std::swap(t0, t1);
                near = std::max(near, t0);
                far = std::min(far, t1);
            }
            if (near > far || near <= 0) return 0.2;
            return Texture(o.x + near * d.x, o.y + near * d.y, o.z + near * d.z);
        });
    }

    SyntheticFrames frames;
    double focal = 1;
    Pint box = -1;
};

// The angle of the rotation between two transforms, and the distance of their translations.
double AngleBetween(const Transform& a, const Transform& b) {
    double trace = 0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) trace += a.r[i][j] * b.r[i][j];
    return std::acos(std::clamp((trace - 1) / 2, -1.0, 1.0));
}
double Distance(const Transform& a, const Transform& b) {
    return std::hypot(a.t[0] - b.t[0], a.t[1] - b.t[1], a.t[2] - b.t[2]);
}

// Tracks frames 1 to last forward, each from the previous frame's solved pose.
std::vector<Transform> Track(BoxScene& scene, int last = kFrames - 1) {
    std::vector<Transform> solved;
    for (int f = 1; f <= last; ++f) {
        JeoElement root(&scene, scene.box, nullptr);
        JeoSolver solver(&root, f, 1, 0);
        EXPECT_TRUE(solver.Solve(false, -1)) << f;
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
        EXPECT_LT(AngleBetween(got, TruePose(f)) * 180 / M_PI, 0.5);
        EXPECT_LT(Distance(got, TruePose(f)), 0.005 * 2 * kHalf);
    }
    EXPECT_GT(scene.GetD(3, scene.box, 18), 0.0) << "total error";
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
            EXPECT_LT(AngleBetween(solved[size_t(f - 1)], TruePose(f)) * 180 / M_PI, 0.5) << f;
            EXPECT_LT(Distance(solved[size_t(f - 1)], TruePose(f)), 0.005 * 2 * kHalf) << f;
        }
    }
}

TEST(HierarchyFrameSolve, BoxOutOfViewLeavesThePose) {
    // The visibility grid shows nothing of the box: no samples, no image cut, the pose stays.
    BoxScene scene;
    Transform away = TruePose(0);
    away.t[0] = 40;
    scene.SetObjXFKey(scene.box, 0, {away, 2, 63}, 0, -1);
    JeoElement root(&scene, scene.box, nullptr);
    JeoSolver solver(&root, 1, 1, 0);
    solver.Solve(false, -1);
    EXPECT_EQ(root.sampleCount, 0);
    EXPECT_NEAR(scene.GetObjTrans(scene.box, 1).t[0], 40, 1e-9);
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
