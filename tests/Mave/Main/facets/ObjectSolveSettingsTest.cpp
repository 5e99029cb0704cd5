/*
 * Checks the getters that work out solver settings for an object from its own fields and those of
 * its shot: stereo partners, axis locks, soft weights and filters. The fixture makes two cameras,
 * each with its own shot, and one moving object, and the tests then overwrite single fields and
 * read the derived answer.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "FacetScene.h"
#include "Mave/Main/facets/KeyAccessor.h"

namespace {

class SolveSettings : public ::testing::Test {
  protected:
    // The order fixes the indices that the tests rely on: left gets shot 0, right gets shot 1, and
    // the moving object is made after both.
    void SetUp() override {
        left = scene.NewCamera();
        right = scene.NewCamera();
        moving = scene.NewObj(1);
    }
    void SetInt(int i0, int i1, int i2, int v) { scene.Set(DT_INT, &v, 4, i0, i1, i2); }
    // Field 69 marks shot 0 as 1 and shot 1 as 2. Until both are set, the cameras have no stereo
    // partner.
    void Pair() {
        SetInt(1, 0, 69, 1);
        SetInt(1, 1, 69, 2);
    }

    FacetScene scene;
    Pint left = 0, right = 0, moving = 0;
};

TEST_F(SolveSettings, StereoPartners) {
    EXPECT_EQ(scene.OtherStereo(left), -1) << "not a stereo shot";
    EXPECT_EQ(scene.DominantStereo(left), -1);
    Pair();
    EXPECT_EQ(scene.OtherStereo(left), right);
    EXPECT_EQ(scene.OtherStereo(right), left);
    EXPECT_EQ(scene.OtherStereo(moving), -1) << "a moving object's field 51, even -1";
    SetInt(3, moving, 51, 7);
    EXPECT_EQ(scene.OtherStereo(moving), 7);

    // In these cases the low bit decides: 1 and 3 give the right camera, 0 and 2 the left. Only
    // shot 0 is written, yet both cameras must report the same answer.
    const struct {
        int dominance;
        Pint want;
    } kCases[] = {{1, right}, {3, right}, {2, left}, {0, left}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.dominance);
        SetInt(1, 0, 83, c.dominance);
        EXPECT_EQ(scene.DominantStereo(left), c.want);
        EXPECT_EQ(scene.DominantStereo(right), c.want);
    }
}

TEST_F(SolveSettings, AxisLocksOverTheShot) {
    EXPECT_EQ(scene.GetSolverAxisLockStatus(left), 0) << "an empty lock list";
    const struct {
        const char* name;
        int first, last;
        // One lock mask per frame. A bit set on at least one frame read is reported as itself, and
        // if it is missing on another it is reported again 12 places higher: 8 on only some frames
        // gives 0x8 plus 0x8000.
        int bits[6];
        int want;
    } kCases[] = {
        {"bit 3 on every frame", 0, 9, {8, 8, 8, 8, 8, 8}, 0x8},
        {"bit 3 on some frames", 0, 9, {8, 0, 8, 8, 8, 8}, 0x8008},
        {"frames past the list are not read", 0, 9, {1, 1 | 2, 1, 1, 1, 1}, 0x3 | 0x2000},
        {"only the shot's range counts", 2, 3, {0, 0, 4, 4, 0, 0}, 0x4},
        {"bits above 11 are not locks", 0, 2, {0x1001, 0x1, 0x1, 0, 0, 0}, 0x1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        SetInt(1, 0, 2, c.first);
        SetInt(1, 0, 3, c.last);
        const int none = 0;
        // Starts the lock list afresh for the case before its six frames are written.
        scene.SetList(DT_INT, &none, 4, 3, left, 41);
        for (int f = 0; f < 6; ++f) scene.Set(DT_INT, &c.bits[f], 4, 3, left, 41, f);
        EXPECT_EQ(scene.GetSolverAxisLockStatus(left), c.want);
    }
}

TEST_F(SolveSettings, WeightsAndFilters) {
    // The only key is at frame 0, and its value holds at later frames.
    for (int f : {0, 5, 40}) {
        for (int item = 0; item < 7; ++item) EXPECT_EQ(scene.GetSoftLockWeight(item, moving, f), 0.0);
        EXPECT_EQ(scene.GetSoftLockWeight(7, moving, f), 60.0);
        EXPECT_EQ(scene.GetObjDistanceConstraint(moving, f), 20.0);
        EXPECT_EQ(scene.GetObjFilterFrequency(moving, f), 5.0);
        EXPECT_EQ(scene.GetObjFilterStrength(moving, f), 1.0);
    }
    EXPECT_EQ(scene.GetSoftLockWeight(8, moving, 0), 0.0) << "no such item";

    // Items 0 to 6 are fields 42 to 48, so field 45 is item 3.
    KeyAccessor(1, &scene, 3, moving, 45).SetKeyDbl(10, -2.0);
    EXPECT_EQ(scene.GetSoftLockWeight(3, moving, 10), 0.0) << "negative reads 0";
    KeyAccessor(1, &scene, 3, moving, 56).SetKeyDbl(0, std::nan(""));
    EXPECT_TRUE(std::isnan(scene.GetObjFilterStrength(moving, 0))) << "NaN passes";

    scene.ResetSoftWeights(moving);
    EXPECT_EQ(scene.GetSoftLockWeight(3, moving, 10), 0.0);
    // The weight read 0 before the reset as well, so it is the count that shows the key at frame
    // 10 is gone.
    EXPECT_EQ(scene.GetCount(3, moving, 45), 1) << "one key at frame 0";
}

}  // namespace
