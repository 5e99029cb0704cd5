/*
 * Checks the position and rotation paths of cameras and objects: filling them from keys, reading
 * and writing them by mode, and converting them to and from transforms. Each object has a solved
 * path and a seed path, and the modes decide which one a call uses. CalcPathSpline interpolates
 * each axis over the shot, and the last test drives the per-axis routine directly. Rotations are
 * stored as angles, so writing a transform also has to choose among equivalent angles, and a
 * reference value settles that choice.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "FacetScene.h"
#include "Mave/Base/Tab.h"
#include "Mave/Main/facets/ObjectKeys.h"
#include "Mave/Main/facets/UIFixer.h"

namespace {

constexpr double kDeg = 0.017453292519943295;
constexpr int kSolved = 6, kSeed = 7;

class ObjectPath : public ::testing::Test {
  protected:
    void SetUp() override {
        camera = scene.NewCamera();
        object = scene.NewObj(1);
        // Making the camera and object may itself record calls; clearing them lets a test count
        // only those it causes.
        scene.calls.clear();
    }
    void SetImages(int images, int interlace = 0) {
        scene.Set(DT_INT, &images, 4, 1, 0, 68);
        scene.Set(DT_INT, &interlace, 4, 1, 0, 6);
    }
    // Empties path list `field` of p and keys it at the given frames.
    void Keys(Pint p, int field, const std::vector<std::pair<int, HexKey>>& keys) {
        // Elements are deleted from the front, the whole count at once. The writes then grow the
        // list to the highest frame given.
        scene.Delete(scene.GetCount(3, p, field), 3, p, field, 0);
        for (const auto& k : keys) scene.Set(DT_HEXKEY, &k.second, sizeof(HexKey), 3, p, field, k.first);
    }
    HexKey At(Pint p, int field, int f) const {
        // 56 is the size of a HexKey, six doubles and two ints, and must change with it.
        return *static_cast<const HexKey*>(scene.GetQuickListPtr(DT_HEXKEY, 56, 3, p, field, f));
    }
    // A val of 2 marks a key, 1 a filled-in value and 0 none. The low six bits of keytypes make
    // the axes hard, so 63 makes all six linear.
    static HexKey X(double x, int keytypes = 63) { return {x, 0, 0, 0, 0, 0, 2, keytypes}; }

    FacetScene scene;
    Pint camera = 0, object = 0;
};

TEST_F(ObjectPath, ANewCamerasSeedPathHoldsItsKeyOverTheShot) {
    ASSERT_EQ(scene.GetCount(3, camera, kSeed), 10);
    const HexKey key = At(camera, kSeed, 0);
    EXPECT_EQ(key.val, 2);
    for (int f = 1; f < 10; ++f) {
        const HexKey h = At(camera, kSeed, f);
        EXPECT_EQ(h.val, 1) << f;
        EXPECT_EQ(h.keytypes, 63);
        EXPECT_EQ(h.x, 0);
        EXPECT_EQ(h.y, -100);
        EXPECT_EQ(h.z, 10);
    }
}

TEST_F(ObjectPath, HardKeysAreLinearAndSmoothKeysOneNaturalSpline) {
    SetImages(25);
    Keys(object, kSeed, {{0, X(0)}, {10, X(10)}});
    scene.CalcPathSpline(object, 1, 0);
    ASSERT_EQ(scene.GetCount(3, object, kSeed), 25);
    EXPECT_DOUBLE_EQ(At(object, kSeed, 5).x, 5);
    EXPECT_DOUBLE_EQ(At(object, kSeed, 3).x, 3);
    EXPECT_EQ(At(object, kSeed, 24).x, 10) << "held after the last key";
    EXPECT_EQ(At(object, kSeed, 24).val, 1);

    // Zero keytypes make every axis smooth, so the three keys share one curve instead of two
    // lines.
    Keys(object, kSeed, {{0, X(0, 0)}, {10, X(10, 0)}, {20, X(0, 0)}});
    scene.CalcPathSpline(object, 1, 0);
    // Through (0, 0), (10, 10), (20, 0): second derivative -0.3 at the middle key.
    for (int f = 0; f <= 20; ++f) {
        // The curve is symmetric about frame 10, so g measures from the nearer end key. At frame
        // 5, b is 0.5, the line gives 5 and the bend adds 1.875, which makes 6.875.
        const double g = f <= 10 ? f : 20 - f;
        const double b = g / 10;
        const double want = 10 * b + (b * b * b - b) * -0.3 * 100 / 6;
        EXPECT_NEAR(At(object, kSeed, f).x, want, 1e-12) << f;
    }
    EXPECT_NEAR(At(object, kSeed, 5).x, 6.875, 1e-12);
    for (int f = 0; f < 25; ++f) EXPECT_EQ(At(object, kSeed, f).roll, 0) << "an unkeyed value stays 0";
}

TEST_F(ObjectPath, KeysThatSkipAnAxisArePassedOver) {
    SetImages(11);
    // Bits 8 to 13 skip one axis each: 0x100 skips x and 0x3F00 skips all six. The stored 99 and
    // 42 must therefore have no influence on x.
    Keys(object, kSeed, {{0, X(0)}, {5, X(99, 63 | 0x100)}, {7, X(42, 63 | 0x3F00)}, {10, X(10)}});
    scene.CalcPathSpline(object, 1, 0);
    const HexKey skipping = At(object, kSeed, 5);
    EXPECT_DOUBLE_EQ(skipping.x, 5) << "x interpolated from the other keys";
    EXPECT_EQ(skipping.val, 2) << "still keys the other axes";
    const HexKey none = At(object, kSeed, 7);
    EXPECT_DOUBLE_EQ(none.x, 7);
    EXPECT_EQ(none.val, 1) << "a key that keys no axis";
    EXPECT_EQ(none.keytypes, 63 | 0x3F00);
}

TEST_F(ObjectPath, PathsWithoutKeys) {
    // A solved path with values but no key stays as it is.
    const HexKey filled = {1, 2, 3, 0, 0, 0, 1, 63};
    Keys(object, kSolved, {{0, filled}, {1, filled}});
    const int before = scene.pending.count;
    scene.CalcPathSpline(object, 0, 1);
    EXPECT_EQ(scene.pending.count, before);
    EXPECT_EQ(scene.GetCount(3, object, kSolved), 2);

    // A seed path without keys becomes zeros over the shot's frames; fields double them.
    SetImages(6, 1);
    // The list starts with three elements and ends with 12, six images of two fields. A seed path
    // is stretched to the shot, unlike a seed field-of-view list, which keeps its length.
    Keys(object, kSeed, {{2, {5, 5, 5, 5, 5, 5, 1, 0}}});
    scene.CalcPathSpline(object, 1, 1);
    ASSERT_EQ(scene.GetCount(3, object, kSeed), 12);
    for (int f = 0; f < 12; ++f) {
        const HexKey h = At(object, kSeed, f);
        EXPECT_EQ(h.x, 0);
        EXPECT_EQ(h.roll, 0);
        EXPECT_EQ(h.val, 1);
        EXPECT_EQ(h.keytypes, 63);
    }
    EXPECT_TRUE(scene.calls.empty()) << "no zero-weighted update without keys";
}

TEST_F(ObjectPath, ARefillWritesOnlyWhatChangesAndThenUpdatesTheTrackers) {
    Keys(object, kSolved, {{0, X(0)}, {9, X(9)}});
    // The third argument asks for the zero-weighted update, recorded as one 'z' call for the
    // object. The later calls pass 0 and add none.
    scene.CalcPathSpline(object, 0, 1);
    ASSERT_EQ(scene.calls.size(), 1u);
    EXPECT_EQ(scene.calls[0].what, 'z');
    EXPECT_EQ(scene.calls[0].a, object);
    const int before = scene.pending.count;
    scene.CalcPathSpline(object, 0, 0);
    EXPECT_EQ(scene.pending.count, before) << "an unchanged path makes no undo records";
    EXPECT_EQ(scene.calls.size(), 1u);

    // A NaN is unequal even to itself, so a test for changed values never takes it as unchanged.
    // The keys have y 0, which is what the refill puts back.
    HexKey nan = At(object, kSolved, 4);
    nan.y = std::nan("");
    scene.Set(DT_HEXKEY, &nan, sizeof nan, 3, object, kSolved, 4);
    scene.CalcPathSpline(object, 0, 0);
    EXPECT_EQ(At(object, kSolved, 4).y, 0) << "a NaN is always rewritten";
}

TEST_F(ObjectPath, ModesChooseTheList) {
    // At frame 1 the seed path has a value and the solved path has none, so the result tells which
    // list was read.
    Keys(object, kSeed, {{0, {7, 0, 0, 0, 0, 0, 2, 63}}, {1, {8, 0, 0, 0, 0, 0, 1, 63}}});
    Keys(object, kSolved, {{0, {1, 0, 0, 0, 0, 0, 1, 63}}, {1, {0, 0, 0, 0, 0, 0, 0, 63}}});
    HexKey h;
    // Mode 0 reads the solved path and mode 1 the seed path. The fallback of mode 2 is decided
    // element by element, as the solved path is not empty here.
    EXPECT_EQ(scene.GetObjHex(object, 1, h, 2), 1);
    EXPECT_EQ(h.x, 8) << "mode 2: a solved element without a value gives way to the seed";
    EXPECT_EQ(scene.GetObjHex(object, 1, h, 0), 0);
    EXPECT_EQ(h.x, 0);
    EXPECT_EQ(scene.GetObjHex(object, 1, h, 3), 0) << "mode 3 has no seed fallback";
    EXPECT_EQ(scene.GetObjHex(object, 0, h, 1), 2);
    EXPECT_EQ(h.x, 7);
    EXPECT_EQ(scene.GetObjHexKeyed(object, 50, 1), 1) << "past the end: the last element";
    // The last solved element has no value, so past the end mode 2 still goes on to the last seed
    // element.
    EXPECT_EQ(scene.GetObjHexKeyed(object, 50, 2), 1);

    // Writing: mode 2 and 3 go to the seed path while the solved path is empty.
    Keys(object, kSolved, {});
    // Frame 3 of an empty path makes four elements, of which the first three are prototype copies
    // without a value.
    scene.SetObjHex(object, 3, X(4), 3);
    ASSERT_EQ(scene.GetCount(3, object, kSeed), 4);
    EXPECT_EQ(At(object, kSeed, 2).val, 0) << "grown with prototype copies";
    EXPECT_EQ(At(object, kSeed, 2).keytypes, 63);
    EXPECT_EQ(scene.GetCount(3, object, kSolved), 0);
    scene.SetObjHex(object, 0, X(4), 0);
    EXPECT_EQ(scene.GetCount(3, object, kSolved), 1);
    scene.SetObjHex(object, -1, X(4), 0);
    EXPECT_EQ(scene.GetSafeType(3, object, kSolved), 2) << "a negative frame leaves the list alone";
    EXPECT_EQ(scene.GetCount(3, object, kSolved), 1);
}

TEST_F(ObjectPath, TransformsFromKeys) {
    const Transform identity = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0}};
    auto same = [](const Transform& a, const Transform& b) {
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) EXPECT_NEAR(a.r[i][j], b.r[i][j], 1e-12);
            EXPECT_NEAR(a.t[i], b.t[i], 1e-12);
        }
    };
    Keys(object, kSeed, {});
    Keys(object, kSolved, {});
    // Starts at a value that no path returns, so the check for 0 shows that the call wrote it.
    int val = 9;
    Transform t;
    EXPECT_EQ(scene.GetObjTrans(object, 4, t, &val), 0);
    EXPECT_EQ(val, 0);
    same(t, identity);

    const HexKey key = {1, 2, 3, 0.3, 1.2, -0.4, 2, 63};
    Keys(object, kSeed, {{0, key}});
    Transform want = identity;
    const Vector position = {1, 2, 3}, angles = {0.3, 1.2, -0.4};
    UIFixer(0).FromUIForm(want, &position, &angles);
    // The path has a single key at frame 0; later frames read it as the last element, and the
    // empty solved path gives way to the seed.
    same(scene.GetObjTrans(object, 3), want);
    EXPECT_EQ(scene.GetObjSeedTrans(object, 7, t, &val), 2);
    same(t, want);
    EXPECT_EQ(scene.GetObjSolveTrans(object, 0, t, nullptr), 0) << "the solved path is empty";
    same(t, identity);

    // The camera reads its keys in the camera convention.
    Keys(camera, kSolved, {{0, key}});
    UIFixer(1).FromUIForm(want, &position, &angles);
    EXPECT_EQ(scene.GetObjSolveTrans(camera, 0, t, &val), 2);
    same(t, want);

    // Reads the camera's key as a transform and writes it to the next frame. The angles must come
    // back unchanged, which holds only if both directions use the camera convention.
    OldTransformKey old;
    EXPECT_EQ(scene.GetObjXFKey(camera, 0, old, 0), 2);
    same(old.xf, want);
    EXPECT_EQ(old.keytypes, 63);
    scene.SetObjXFKey(camera, 1, old, 0, -1);
    const HexKey back = At(camera, kSolved, 1);
    EXPECT_NEAR(back.tilt, 0.3, 1e-12);
    EXPECT_NEAR(back.pan, 1.2, 1e-12);
    EXPECT_NEAR(back.roll, -0.4, 1e-12);
    EXPECT_NEAR(back.z, 3, 1e-12);
    EXPECT_EQ(back.val, 2);
}

TEST_F(ObjectPath, TransformKeysStayContinuousWithTheirReference) {
    // The table relies on the camera being number 0 and the object number 1, the order in which
    // SetUp makes them.
    const struct {
        const char* name;
        Pint p;
        int axis;
    } kCases[] = {{"object pan", 1, 1}, {"object tilt", 1, 0}, {"camera roll", 0, 2}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Two cases use the same object, so the path is emptied to keep an earlier case from
        // serving as reference.
        Keys(c.p, kSolved, {});
        double earlier[3] = {0, 0, 0}, later[3] = {0, 0, 0};
        // The two angles are 20 degrees apart across the half turn. Stored as -170, the second
        // would make a spline swing back through 340 degrees; stored as 190, it goes on from 170.
        earlier[c.axis] = 170 * kDeg;
        later[c.axis] = -170 * kDeg;
        scene.SetObjHex(c.p, 0, {0, 0, 0, earlier[0], earlier[1], earlier[2], 2, 63}, 0);
        OldTransformKey key = {{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0}}, 2, 63};
        const Vector angles = {later[0], later[1], later[2]};
        UIFixer(c.p == camera).FromUIForm(key.xf, nullptr, &angles);
        // No reference frame is named, and frame 0 holds the only value, so that is the one the
        // new angles follow.
        scene.SetObjXFKey(c.p, 3, key, 0, -1);
        const HexKey stored = At(c.p, kSolved, 3);
        const double got[3] = {stored.tilt, stored.pan, stored.roll};
        EXPECT_NEAR(got[c.axis], 190 * kDeg, 1e-9);
        EXPECT_EQ(At(c.p, kSolved, 1).val, 0) << "frames in between keep no value";

        scene.SetObjXFKey(c.p, 4, key, 0, 2);  // the reference frame has no value
        for (int f : {3, 4}) {
            OldTransformKey back;
            // Compares rotations and not angles, since angles a full turn apart describe the same
            // transform.
            ASSERT_EQ(scene.GetObjXFKey(c.p, f, back, 0), 2);
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) EXPECT_NEAR(back.xf.r[i][j], key.xf.r[i][j], 1e-12) << f;
        }
    }
    // A key with val 0 is stored as zeros, whatever its transform holds; only its keytypes are
    // kept.
    OldTransformKey empty = {{{{2, 0, 0}, {0, 2, 0}, {0, 0, 2}}, {5, 5, 5}}, 0, 7};
    scene.SetObjXFKey(object, 0, empty, 0, -1);
    const HexKey zero = At(object, kSolved, 0);
    EXPECT_EQ(zero.x, 0);
    EXPECT_EQ(zero.val, 0);
    EXPECT_EQ(zero.keytypes, 7);
}

TEST(AxisSpline, SkippedAxesEndsAndSegments) {
    auto tab = [](std::initializer_list<double> v) {
        Tab<double> t;
        for (double x : v) t.Append(x);
        return t;
    };
    Tab<int> keytypes;
    // The first key skips axis 0, so that axis sees only the keys at frames 4 and 8, while axis 1
    // sees all three.
    for (int k : {0x100, 0, 0}) keytypes.Append(k);
    const Tab<double> frames = tab({2, 4, 8}), values = tab({50, 1, 3});
    // The length of out sets how many frames are expected, and -1 appears in no expected result,
    // so a frame left unwritten would show.
    Tab<double> out = tab({-1, -1, -1, -1, -1, -1, -1, -1, -1, -1});
    ObjectAccess::CalcAxisSpline(0, keytypes, frames, values, out);
    // The first used value is held back to frame 0 and the last on to frame 9. A smooth curve
    // through only two keys is a straight line, so frame 5 is 1.5.
    const double want[10] = {1, 1, 1, 1, 1, 1.5, 2, 2.5, 3, 3};
    for (int f = 0; f < 10; ++f) EXPECT_DOUBLE_EQ(out[f], want[f]) << "axis 0, frame " << f;
    ObjectAccess::CalcAxisSpline(1, keytypes, frames, values, out);
    EXPECT_EQ(out[0], 50) << "before the first key";
    EXPECT_EQ(out[2], 50);
    EXPECT_EQ(out[9], 3);

    // 0x400 is the skip bit of axis 2. With no key left the routine must write zeros over the
    // results of axis 1 still in out.
    Tab<int> skipAll;
    for (int k : {0x400, 0x400, 0x400}) skipAll.Append(k);
    ObjectAccess::CalcAxisSpline(2, skipAll, frames, values, out);
    for (int f = 0; f < 10; ++f) EXPECT_EQ(out[f], 0);
}

}  // namespace
