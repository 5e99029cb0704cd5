/*
 * Checks how world points turn into camera space and image coordinates, for perspective and for
 * equirectangular cameras. The tests share a fixture that builds a small scene; a test that needs
 * other settings writes them to the scene before it builds its map. The map then gets a transform,
 * a frame and an object through SetOverall, and after that points are sent through it. Expected
 * values are worked out by hand, except for lens distortion, where the lens engine is the
 * reference.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Mave/Main/facets/ObjectKeys.h"
#include "Mave/Main/facets/UIFixer.h"
#include "Mave/Main/lens/SolverLensEngine.h"
#include "Mave/Main/tracker/Map3DUV.h"
#include "TrackedScene.h"
#include "tests/Mave/Main/lens/LensTestLenses.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
const Transform kIdentity = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0}};
const Vector kZeroAngles = {0, 0, 0};

// Shot 0 (aspect 1.5) with camera 0 and a moving object 1 on it; the camera's field of view is
// pi/2 at every frame, so the focal factor is 1. The camera's key at frame 0 is its rest pose, which
// looks down world +y with z up.
class CameraScene : public ::testing::Test {
  protected:
    void SetUp() override {
        scene.Sprout(1, 0);
        SetD(1, 0, 1, 1.5);
        SetD(1, 0, 15, 1.0);
        for (Pint o = 0; o < 2; ++o) {
            SetI(3, o, 1, 0);
            SetI(3, o, 2, 0);
            scene.SetList(DT_HEXKEY, &kNoKey, sizeof kNoKey, 3, o, 6);
            scene.SetList(DT_HEXKEY, &kNoKey, sizeof kNoKey, 3, o, 7);
        }
        SetI(3, 0, 138, 1);
        SetD(3, 0, 120, 1.0);
        SetD(3, 0, 121, kPi / 3);
        SetD(3, 0, 122, 1.0);
        // Half of pi/2 has the tangent 1, which is where the focal factor 1 comes from; it keeps
        // the expected values down to plain quotients such as 2 / 10.
        const FovKey fov = {kPi / 2, 2, 1};
        scene.SetList(DT_FOVKEY, &fov, sizeof fov, 3, 0, 9);
        scene.Set(DT_FOVKEY, &fov, sizeof fov, 3, 0, 9, 0);
        Pose(0, kNoKey);
    }

    void SetI(int i0, int i1, int i2, int v) { scene.Set(DT_INT, &v, 4, i0, i1, i2); }
    void SetD(int i0, int i1, int i2, double v) { scene.Set(DT_DBL, &v, 8, i0, i1, i2); }
    // A solved camera key at the frame.
    void Pose(int frame, HexKey key) {
        // The key is taken by value, so whatever val a caller passes is replaced by 2 here without
        // touching kNoKey.
        key.val = 2;
        scene.Set(DT_HEXKEY, &key, sizeof key, 3, 0, 6, frame);
    }

    static constexpr HexKey kNoKey = {0, 0, 0, 0, 0, 0, 0, 63};
    TrackedScene scene;
};

TEST_F(CameraScene, PerspectiveMapsTheAxisToTheCentreAndRefusesPointsBehind) {
    Map3DUV map(&scene);
    map.SetOverall(kIdentity, 0, 0);
    // Starts away from the centre, so that the zeros expected below must have been written by
    // ToUV.
    QvPoint uv = {9, 9};
    // The camera at rest looks down -z in camera convention: find the direction through the centre.
    const Vector ahead = {0, 10, 0}, behind = {0, -10, 0};
    const Vector inCam = map.ToCam(ahead);
    ASSERT_LT(inCam.z, 0) << "a camera looks down its -z axis";
    EXPECT_EQ(map.ToUV(ahead, &uv), 1);
    EXPECT_NEAR(uv.x, 0, 1e-12);
    EXPECT_NEAR(uv.y, 0, 1e-12);
    EXPECT_EQ(map.ToUV(behind, &uv), 0);
    // Hand-computed: focal factor 1, aspect 1.5; x 2 right and z 1 up at distance 10.
    EXPECT_EQ(map.ToUV({2, 10, 1}, &uv), 1);
    // u is 2 / 10 and v is -1.5 * 1 / 10: the aspect enters the vertical coordinate only.
    EXPECT_NEAR(uv.x, 0.2, 1e-12);
    EXPECT_NEAR(uv.y, -0.15, 1e-12) << "v grows down the image";
    EXPECT_EQ(map.IsPersp(), 1);
    EXPECT_EQ(map.IsVR(), 0);
    // uv still holds (0.2, -0.15) and flag starts at 0, so the values checked below can only come
    // from ToIP.
    int flag = 0;
    EXPECT_EQ(map.ToIP(ahead, &uv, &flag), 0);
    EXPECT_EQ(uv.x, 0);
    EXPECT_EQ(uv.y, 0);
    EXPECT_EQ(flag, 1);
}

TEST_F(CameraScene, ThePoseOfTheFrameAndTheCallersTransformAreApplied) {
    Pose(0, {0, 0, 0, 0, 0, 0, 0, 63});
    Pose(5, {3, 0, 0, 0, 0, 0, 0, 63});
    // SetOverall gets kCurrentFrame and object -1 below, so both must be looked up in the scene.
    // Frame 5 has the camera at x 3, which puts (3, 10, 0) on its axis.
    scene.currentFrame = 5;
    scene.activeObject = 1;
    Map3DUV map(&scene);
    QvPoint uv;
    map.SetOverall(kIdentity, kCurrentFrame, -1);
    EXPECT_EQ(map.ToUV({3, 10, 0}, &uv), 1);
    EXPECT_NEAR(uv.x, 0, 1e-12) << "the camera of the active object at the current frame";
    // At frame 0 the camera is back at the origin and the same point lies 3 to the side at
    // distance 10, hence u 0.3. Object 1 has no pose keys of its own; the view is that of its
    // camera.
    map.SetOverall(kIdentity, 0, 1);
    EXPECT_EQ(map.ToUV({3, 10, 0}, &uv), 1);
    EXPECT_NEAR(uv.x, 0.3, 1e-12);
    Transform shift = kIdentity;
    // Takes the point to (0, 10, 0) before the camera sees it, so u drops from 0.3 to 0.
    shift.t[0] = -3;
    map.SetOverall(shift, 0, 1);
    EXPECT_EQ(map.ToUV({3, 10, 0}, &uv), 1);
    EXPECT_NEAR(uv.x, 0, 1e-12) << "the caller's transform comes first";
}

TEST_F(CameraScene, AnamorphicDistanceDividesVerticallyAtTheShiftedDepth) {
    // The key's 2 is added to the depth for the vertical division only: u stays 2 / 10, while v
    // becomes -1.5 / (10 + 2) = -0.125.
    const GenKey key = {{2, 0, 0}, 0, 1};
    scene.SetList(DT_GENKEY, &key, sizeof key, 3, 0, 268);
    scene.Set(DT_GENKEY, &key, sizeof key, 3, 0, 268, 0);
    Map3DUV map(&scene);
    map.SetOverall(kIdentity, 0, 0);
    QvPoint uv;
    EXPECT_EQ(map.ToUV({2, 10, 1}, &uv), 1);
    EXPECT_NEAR(uv.x, 0.2, 1e-12);
    EXPECT_NEAR(uv.y, -1.5 / 12, 1e-12);
    EXPECT_EQ(map.ToUV({0, 1, 0}, &uv), 1) << "z 1 and z + e 3 both ahead";
    // The shifted depth, -1 + 2 = 1, is still positive, yet the point is refused: the unshifted
    // depth has to be ahead as well.
    EXPECT_EQ(map.ToUV({0, -1, 0}, &uv), 0);
}

TEST_F(CameraScene, EachLensFamilyDistortsAsItsEngineDoes) {
    // Where {2, 10, 1} lands without distortion, as worked out in the perspective test.
    const QvPoint undistorted = {0.2, -0.15};
    for (const LensCase& c : StrongLensCases()) {
        SCOPED_TRACE(c.name);
        SolverLensModel lens = c.lens;
        SetI(3, 0, 138, lens.type);
        if (lens.type == 1) {
            SetD(3, 0, 12, lens.k);
            SetD(3, 0, 117, lens.cubic);
            SetD(3, 0, 118, lens.quartic);
        } else {
            // Types other than 1 keep each coefficient in a keyed list of its own, from field 140
            // on.
            for (int i = 0; i < AdvLensCoefficientCount(lens.type); ++i) {
                const GenKey key = {{lens.adv[i], 0, 0}, 0, 1};
                scene.SetList(DT_GENKEY, &key, sizeof key, 3, 0, 140 + i);
                scene.Set(DT_GENKEY, &key, sizeof key, 3, 0, 140 + i, 0);
            }
        }
        // Read back from the scene, so that the engine works with the same stored lens as the map
        // and not with the case's own copy.
        SolverLensModel stored;
        scene.GetObjLensModel(0, 0, stored);
        const SolverLensEngine engine(stored, 1.5);
        int inside = 0;
        const QvPoint want = engine.Apply(undistorted, 1.0, &inside);
        Map3DUV map(&scene);
        map.SetOverall(kIdentity, 0, 0);
        QvPoint uv;
        EXPECT_EQ(map.ToUV({2, 10, 1}, &uv), inside);
        EXPECT_DOUBLE_EQ(uv.x, want.x);
        EXPECT_DOUBLE_EQ(uv.y, want.y);
        // Without this check a map and an engine that both left the lens out would still agree.
        if (stored.IsDistorted()) {
            EXPECT_GT(std::hypot(uv.x - 0.2, uv.y + 0.15), 1e-6);
        }
        // Round trip through the engine's inverse.
        const QvPoint back = engine.Remove(uv, 1.0, nullptr);
        EXPECT_NEAR(back.x, undistorted.x, 1e-6);
        EXPECT_NEAR(back.y, undistorted.y, 1e-6);
    }
}

TEST_F(CameraScene, EquirectangularCamerasMapLongitudeAndLatitude) {
    SetI(1, 0, 118, 1);
    // Height sits in the upper 32 bits and width in the lower 32, which gives the 4096 x 2048
    // checked below.
    scene.shotDim = uint64_t{2048} << 32 | 4096;
    Map3DUV map(&scene);
    map.SetOverall(kIdentity, 0, 0);
    EXPECT_EQ(map.IsVR(), 1);
    EXPECT_EQ(map.SrcW(), 4096);
    EXPECT_EQ(map.SrcH(), 2048);
    // Points given in camera space, carried to the world by the camera's rest pose.
    const UIFixer camera(1);
    Transform pose = kIdentity;
    camera.FromUIForm(pose, nullptr, &kZeroAngles);
    // u is longitude over pi and v is minus latitude over pi/2: {0, 1, -1} is 45 degrees up, hence
    // v -0.5. Straight behind lies on the seam of the longitudes, and +1 is expected there.
    const struct {
        const char* name;
        Vector inCam;
        double u, v;  // u NaN: any longitude (a pole)
    } kCases[] = {
        {"ahead", {0, 0, -5}, 0, 0}, {"up", {0, 3, 0}, NAN, -1},    {"right", {2, 0, 0}, 0.5, 0},
        {"behind", {0, 0, 4}, 1, 0}, {"left", {-2, 0, 0}, -0.5, 0}, {"half up", {0, 1, -1}, 0, -0.5},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Only the rotation is applied; nothing is lost, as the rest pose sits at the origin.
        const Vector world = MapNoTrans(c.inCam, pose);
        const Vector back = map.ToCam(world);
        EXPECT_NEAR(back.x, c.inCam.x, 1e-12);
        EXPECT_NEAR(back.z, c.inCam.z, 1e-12);
        QvPoint uv;
        // An equirectangular image covers all directions, so the point behind is accepted too,
        // unlike with a perspective camera.
        EXPECT_EQ(map.ToUV(world, &uv), 1);
        if (!std::isnan(c.u)) {
            EXPECT_NEAR(uv.x, c.u, 1e-12);
        }
        EXPECT_NEAR(uv.y, c.v, 1e-12);
    }
}

}  // namespace
