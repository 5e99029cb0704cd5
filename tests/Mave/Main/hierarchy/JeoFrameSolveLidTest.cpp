// The hierarchy frame solve on a two-level hierarchy: a textured box with a hinged lid (a child with the
// one rotational DOF of its hinge that is solved together with the box), moving by known poses in front
// of a still camera, tracked from frame 0 one frame at a time.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Mave/Main/hierarchy/JeoElement.h"
#include "Mave/Main/hierarchy/JeoSolver.h"
#include "tests/Mave/Main/hierarchy/BoxFootage.h"

namespace {

constexpr int kFrames = 5;
// Squares per cuboid side edge: the visibility grid interpolates depth linearly across a facet, so on
// large facets seen at a slant the sample points would lie off the surface.
constexpr int kTessellation = 8;
constexpr Cuboid kBox = {{-0.5, -0.5, -0.5}, {0.5, 0.5, 0.5}};
// The lid in its own coordinates: the hinge runs along its x axis; closed it lies on the box's top.
constexpr Cuboid kLid = {{-0.5, 0, 0}, {0.5, 0.08, 1}};
// A still board in front of the lid's right part.
constexpr Cuboid kBoard = {{0.05, 0.35, -0.02}, {0.5, 1.2, 0.02}};

Transform TiltedBoxPose(int f) {
    Transform t;
    t.fromRotation({0.25 + 0.02 * f, 0.03 * f, -0.02 * f}, 2);
    t.t[0] = 0.03 * f;
    t.t[1] = -0.2 - 0.02 * f;
    t.t[2] = -3.6 + 0.04 * f;
    return t;
}

// The hinge on the box's back top edge.
Transform HingeRest() {
    Transform t;
    t.fromRotation({0, 0, 0}, 2);
    t.t[1] = 0.5;
    t.t[2] = -0.5;
    return t;
}

// The lid's opening angle about its hinge (negative opens it upwards).
double LidAngle(int f) { return -1.0 - 0.06 * f; }

Transform LidPose(int f) {
    Transform open;
    open.fromRotation({LidAngle(f), 0, 0}, 2);
    return open * HingeRest() * TiltedBoxPose(f);
}

class LidScene : public FootageScene {
  public:
    explicit LidScene(bool board) : FootageScene(kFrames, 480, 360) {
        // Each sample's 3 x 3 grid neighbourhood (24 pixels wide) then covers its 16-pixel patch, so no
        // patch mixes the lid with what lies around it.
        SetInt(0, -1, 83, 8);
        box = AddTracked(kBox, 63, TiltedBoxPose(0), kTessellation);
        lid = AddTracked(kLid, 1 << 3, LidPose(0), kTessellation);
        const Transform rest = HingeRest();
        Set(DT_XFM, &rest, sizeof rest, 3, lid, 67);
        const RUID boxId = GetRUID(3, box, 58), lidId = GetRUID(3, lid, 58);
        Set(DT_RUID, &boxId, sizeof boxId, 3, lid, 65);
        Set(DT_RUID, &lidId, sizeof lidId, 3, box, 106, 0);
        const uint32_t on = 0x80000000u;
        Set(DT_ENAKEY, &on, 4, 3, lid, 66, 0);  // affects its parent: solved with the box
        if (board) {
            const Pint o = NewObj(1);
            AddCuboidMesh(*this, o, kBoard);
            Transform still;
            still.fromRotation({0, 0, 0}, 2);
            still.t[2] = -2.6;
            boardPose = still;
            for (int f = 0; f < kFrames; ++f) SetObjXFKey(o, f, {still, 2, 63}, 1, -1);
        }
        for (int f = 0; f < kFrames; ++f) Render(f, board);
    }

    // Ray-casts the box, the lid and the board at frame f over a dark background.
    void Render(int f, bool board) {
        const Transform boxPose = TiltedBoxPose(f), lidPose = LidPose(f);
        frames.Draw(f, [&](double x, double y) {
            const Vector dir = Ray(x, y);
            const LocalRay onBox(boxPose, dir), onLid(lidPose, dir), onBoard(boardPose, dir);
            double best = 1e30, value = 0.2;
            auto take = [&](const LocalRay& ray, const Cuboid& c, double scale, double offset) {
                const double t = ray.Hit(c);
                if (t < 0 || t >= best) return;
                best = t;
                const Vector p = ray.At(t);
                value = BoxTexture({p.x * scale + offset, p.y * scale, p.z * scale - offset});
            };
            take(onBox, kBox, 1, 0);
            take(onLid, kLid, 1.3, 0.7);
            if (board) take(onBoard, kBoard, 0, 0);
            return value;
        });
    }

    Pint box = -1, lid = -1;
    Transform boardPose;
};

struct Solved {
    Transform box, lid;
    int lidSamples;
};

// Tracks frames 1 to the last forward, each from the previous frame's solved poses.
std::vector<Solved> Track(LidScene& scene) {
    std::vector<Solved> solved;
    for (int f = 1; f < kFrames; ++f) {
        JeoElement root(&scene, scene.box, nullptr);
        JeoSolver solver(&root, f, 1, 0);
        EXPECT_EQ(solver.variableCount, 7);
        EXPECT_TRUE(solver.Solve(false, -1)) << f;
        solved.push_back({scene.GetObjTrans(scene.box, f), scene.GetObjTrans(scene.lid, f),
                          root.FindObj(scene.lid)->sampleCount});
    }
    return solved;
}

// Each element within 0.5 degrees and 0.5 % of its size (1 for the box and the lid) at every frame.
void ExpectPoses(const std::vector<Solved>& solved) {
    for (int f = 1; f < kFrames; ++f) {
        SCOPED_TRACE(f);
        const Solved& got = solved[size_t(f - 1)];
        EXPECT_LT(AngleBetween(got.box, TiltedBoxPose(f)) * 180 / M_PI, 0.5);
        EXPECT_LT(Distance(got.box, TiltedBoxPose(f)), 0.005);
        EXPECT_LT(AngleBetween(got.lid, LidPose(f)) * 180 / M_PI, 0.5);
        EXPECT_LT(Distance(got.lid, LidPose(f)), 0.005);
    }
}

TEST(HierarchyFrameSolve, TracksABoxWithAHingedLid) {
    LidScene scene(false);
    ExpectPoses(Track(scene));
}

TEST(HierarchyFrameSolve, PartlyHiddenLidIsSolvedFromWhatIsVisible) {
    LidScene open(false), hidden(true);
    const std::vector<Solved> all = Track(open), visible = Track(hidden);
    ExpectPoses(visible);
    for (size_t k = 0; k < visible.size(); ++k) {
        EXPECT_GT(visible[k].lidSamples, 0) << k;
        EXPECT_LT(visible[k].lidSamples, all[k].lidSamples * 3 / 4) << k << ": the board hides a good part";
    }
}

}  // namespace
