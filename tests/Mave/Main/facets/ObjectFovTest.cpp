/*
 * Checks how a camera's field-of-view lists are filled in between their keys and how the angle
 * enters the projection transform. Apart from the projection test, a test writes a few elements,
 * calls CalcFOVSpline and reads the elements back. The second argument of that call picks the
 * list, 1 for seed and 0 for solved, and the third asks for the update that the scene records in
 * its calls.
 */
#include <gtest/gtest.h>

#include <vector>

#include "FacetScene.h"
#include "Mave/Main/facets/ObjectKeys.h"
#include "Mave/Main/numerics/Transform.h"

namespace {

constexpr double kQuarterPi = 0.7853981633974483;
constexpr int kSolved = 9, kSeed = 10;

struct Element {
    int frame;
    FovKey key;
};

class ObjectFov : public ::testing::Test {
  protected:
    void SetUp() override {
        camera = scene.NewCamera();
        // Drops whatever calls making the camera recorded, so that a test counts only its own.
        scene.calls.clear();
    }
    void SetImages(int images, int interlace = 0) {
        scene.Set(DT_INT, &images, 4, 1, 0, 68);
        scene.Set(DT_INT, &interlace, 4, 1, 0, 6);
    }
    // Empties list `field` and writes the elements.
    void List(int field, const std::vector<Element>& elements) {
        scene.Delete(scene.GetCount(3, camera, field), 3, camera, field, 0);
        // Writing past the end grows the list: one element at frame 4 leaves five elements.
        for (const auto& e : elements) scene.Set(DT_FOVKEY, &e.key, sizeof e.key, 3, camera, field, e.frame);
    }
    FovKey At(int field, int f) const {
        return *static_cast<const FovKey*>(scene.GetQuickListPtr(DT_FOVKEY, 16, 3, camera, field, f));
    }
    // A valid of 2 marks a key and 1 a filled-in value; keyt 1 makes the key hard, 0 smooth.
    static FovKey Key(double fov, int keyt = 1) { return {fov, 2, keyt}; }

    FacetScene scene;
    Pint camera = 0;
};

TEST_F(ObjectFov, AKeyAtFrameZeroFillsTheShot) {
    List(kSeed, {{0, Key(kQuarterPi)}});
    scene.CalcFOVSpline(camera, 1, 1);
    ASSERT_EQ(scene.GetCount(3, camera, kSeed), 10);
    EXPECT_EQ(At(kSeed, 0).valid, 2);
    for (int f = 1; f < 10; ++f) {
        EXPECT_EQ(At(kSeed, f).fov, kQuarterPi) << f;
        EXPECT_EQ(At(kSeed, f).valid, 1);
    }
    ASSERT_EQ(scene.calls.size(), 1u);
    EXPECT_EQ(scene.calls[0].what, 'z');
}

TEST_F(ObjectFov, HardKeysGiveLinesAndSmoothKeysOneSpline) {
    SetImages(15);
    List(kSolved, {{0, Key(0.8)}, {10, Key(1.0)}});
    scene.CalcFOVSpline(camera, 0, 0);
    ASSERT_EQ(scene.GetCount(3, camera, kSolved), 15);
    EXPECT_DOUBLE_EQ(At(kSolved, 5).fov, 0.9);
    for (int f = 11; f < 15; ++f) EXPECT_EQ(At(kSolved, f).fov, 1.0) << f;

    // Keys 0.5, 1.0, 0.6 at frames 0, 5, 10: smooth, one natural spline with second derivative
    // 1.5 (y0 - 2 y1 + y2) / h^2 at the middle; the middle hard, two lines.
    const double h = 5, d1 = 1.5 * (0.5 - 2 * 1.0 + 0.6) / (h * h);
    // In the smooth case d1 is -0.054. At frame 2, b is 0.4, the line gives 0.7 and the curve adds
    // 0.0756, so 0.7756 is expected.
    for (int keyt : {0, 1}) {
        SCOPED_TRACE(keyt ? "middle key hard" : "all smooth");
        List(kSolved, {{0, Key(0.5, 0)}, {5, Key(1.0, keyt)}, {10, Key(0.6, 0)}});
        scene.CalcFOVSpline(camera, 0, 0);
        for (int f = 1; f < 10; ++f) {
            // Frame 5 is the middle key itself, not a filled-in frame, so the check for a valid of
            // 1 does not apply to it.
            if (f == 5) continue;
            const double y0 = f < 5 ? 0.5 : 0.6;
            const double b = (f < 5 ? f : 10 - f) / h;  // distance from the end key, over h
            const double curve = keyt ? 0 : (b * b * b - b) * d1 * h * h / 6;
            EXPECT_NEAR(At(kSolved, f).fov, (1 - b) * y0 + b * 1.0 + curve, 1e-12) << f;
            EXPECT_EQ(At(kSolved, f).valid, 1);
        }
        EXPECT_EQ(At(kSolved, 5).keyt, keyt) << "keys keep their words";
    }
}

TEST_F(ObjectFov, ListsWithoutKeys) {
    // With valid 1 this is a value but not a key, so neither list has anything to interpolate
    // from.
    const FovKey filled = {0.3, 1, 0};
    List(kSeed, {{4, filled}});
    scene.CalcFOVSpline(camera, 1, 1);
    ASSERT_EQ(scene.GetCount(3, camera, kSeed), 5) << "the seed list keeps its length";
    for (int f = 0; f < 5; ++f) {
        EXPECT_EQ(At(kSeed, f).fov, kQuarterPi);
        EXPECT_EQ(At(kSeed, f).valid, 1);
    }
    List(kSolved, {{2, filled}});
    scene.CalcFOVSpline(camera, 0, 1);
    EXPECT_EQ(At(kSolved, 2).fov, 0.3) << "a solved list without keys is left alone";
    List(kSeed, {});
    scene.CalcFOVSpline(camera, 1, 1);
    EXPECT_EQ(scene.GetCount(3, camera, kSeed), 0) << "an empty list stays empty";
    EXPECT_TRUE(scene.calls.empty());
}

TEST_F(ObjectFov, FieldsDoubleTheFrames) {
    // Ten images of two fields make 20 frames. Frame 1 lies a third of the way from the key at 0
    // to the key at 3, hence 0.6.
    SetImages(10, 1);
    List(kSeed, {{0, Key(0.5)}, {3, Key(0.8)}});
    scene.CalcFOVSpline(camera, 1, 0);
    EXPECT_EQ(scene.GetCount(3, camera, kSeed), 20);
    EXPECT_EQ(At(kSeed, 19).fov, 0.8);
    EXPECT_DOUBLE_EQ(At(kSeed, 1).fov, 0.6);
}

TEST_F(ObjectFov, TheProjectionTransform) {
    // Half of this angle has tangent 1, so the x entry is 1 and the y entry shows the aspect
    // alone, negated.
    List(kSolved, {{0, Key(1.5707963267948966)}});
    const double aspect = 1.5;
    scene.Set(DT_DBL, &aspect, 8, 1, 0, 1);
    Transform t;
    scene.GetLensTrans(camera, 3, t);
    const double want[3][3] = {{1, 0, 0}, {0, -1.5, 0}, {0, 0, -1}};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(t.r[i][j], want[i][j], 1e-15);
        EXPECT_EQ(t.t[i], 0);
    }
}

}  // namespace
