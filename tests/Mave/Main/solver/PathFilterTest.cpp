/*
 * Tests the smoothing of solved camera paths, first as the bare function FilterImp on vectors and
 * then through the phase's filter calls on a scene. PathFiltering prepares frames 0 to 20 with
 * constant filter settings. Each scene test writes a jittering track, selects channels by the bits
 * of field 54, runs a filter and reads the solved keys back. The last test covers camera
 * references that cannot be followed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Mave/Main/solver/PathFilter.h"
#include "PhaseScene.h"

namespace {

constexpr int kShot = 1, kObject = 3;

// One unit impulse at sample at of n.
std::vector<double> Impulse(int n, int at) {
    // The position must lie within 0 to n - 1. Filtering an impulse exposes the window: an output
    // is nonzero only if the impulse falls inside the window around it.
    std::vector<double> v(n, 0.0);
    v[at] = 1;
    return v;
}

TEST(FilterImp, WindowWidthEndsAndBlend) {
    const int n = 41;
    const std::vector<double> freq(n, 2.0), strength(n, 1.0);
    std::vector<double> out;
    // 24 frames per second at 2 per second: half-width round(12.4) = 12 away from the ends.
    FilterImp(Impulse(n, 32), out, 24, freq, strength);
    EXPECT_GT(out[20], 0) << "12 samples away";
    FilterImp(Impulse(n, 33), out, 24, freq, strength);
    EXPECT_EQ(out[20], 0) << "13 samples away";

    const std::vector<double> ramp = {0, 1, 8, 27, 64};
    FilterImp(ramp, out, 24, std::vector<double>(5, 2.0), std::vector<double>(5, 1.0));
    EXPECT_EQ(out[0], 0) << "the ends are never smoothed";
    EXPECT_EQ(out[4], 64);
    // The weights sum to 1 + 2 * 0.08 = 1.16, so sample 1 becomes 1.64 / 1.16, about 1.414. The
    // window shrinks near the ends, which is why only one neighbour per side counts.
    EXPECT_NEAR(out[1], (1 + 0.08 * (0 + 8)) / 1.16, 1e-12) << "one neighbour each side, weight 0.08";

    std::vector<double> half;
    FilterImp(ramp, half, 24, std::vector<double>(5, 2.0), std::vector<double>(5, 0.5));
    // Strength mixes the smoothed and original values: at 0.5, sample 1 lands halfway between
    // 1.414 and 1.
    for (int k = 0; k < 5; ++k) EXPECT_NEAR(half[k], (out[k] + ramp[k]) / 2, 1e-12) << k;

    const struct {
        const char* name;
        double freq, strength;
    } kUnchanged[] = {{"frequency 0", 0, 1},
                      {"strength 0", 2, 0},
                      {"frequency not a number", NAN, 1},
                      {"negative frequency", -2, 1}};
    for (const auto& c : kUnchanged) {
        FilterImp(ramp, out, 24, std::vector<double>(5, c.freq), std::vector<double>(5, c.strength));
        EXPECT_EQ(out, ramp) << c.name;
    }
}

class PathFiltering : public PhaseScene {
  protected:
    // Frames 0 to 20 at rate 24, with constant 2 and 1 in the two filter channels, matching the
    // numbers of the FilterImp test.
    void SetUp() override {
        PhaseScene::SetUp();
        SetI(kShot, 0, 2, 0);
        SetI(kShot, 0, 3, 20);
        SetD(kShot, 0, 4, 24);
        MakeChannel(&app, kObject, 0, 55, GenKey{{2, 0, 0}, -1, 1});
        MakeChannel(&app, kObject, 0, 56, GenKey{{1, 0, 0}, -1, 1});
    }
    // A solved key whose pan wobbles from frame to frame.
    static HexKey Wobbly(int f) { return {double(f), 1, 2, 0.1, 0.3 + (f % 2 ? 0.05 : -0.05), -0.2, 2, 0}; }
    HexKey Solved(Pint p, int f) {
        HexKey key;
        leaf.GetObjHex(p, f, key, 0);
        return key;
    }
};

// The pan bit is 0x10: bits follow the path channels x, y, z, tilt, pan, roll.
TEST_F(PathFiltering, OnlyTheChosenChannelsAreSmoothedAndOnlyKeyedFramesKeyed) {
    for (int f = 0; f <= 20; ++f)
        if (f != 10) pass.SetObjHex(0, f, Wobbly(f), 0);
    SetI(kObject, 0, 54, 0x10);
    pass.FilterPathTrack(0, -1, -1);
    for (const int f : {5, 9, 11}) {
        SCOPED_TRACE(f);
        const HexKey key = Solved(0, f);
        EXPECT_LT(std::fabs(key.pan - 0.3), 0.03) << "smoothed";
        EXPECT_EQ(key.x, f) << "unfiltered channels keep their values";
        EXPECT_EQ(key.tilt, 0.1);
        // The keys were written with type 0, so the filter itself set this bit, and for the
        // smoothed channel only.
        EXPECT_EQ(key.keytypes, 0x10);
        EXPECT_EQ(key.val, 2);
    }
    EXPECT_EQ(Solved(0, 0).pan, Wobbly(0).pan) << "the first frame is never smoothed";
    EXPECT_NE(Solved(0, 10).val, 2) << "a frame without a key gets none";
}

TEST_F(PathFiltering, DistanceFilterKeysEveryFrameAlongTheDirection) {
    const Pint moving = app.NewObj(1);
    ASSERT_EQ(app.GetI(kObject, moving, 1), 0);
    MakeChannel(&app, kObject, moving, 55, GenKey{{2, 0, 0}, -1, 1});
    MakeChannel(&app, kObject, moving, 56, GenKey{{1, 0, 0}, -1, 1});
    for (int f = 0; f <= 20; ++f) {
        // The distance alternates between 9 on even frames and 11 on odd ones, along the unit
        // direction (0.6, 0.8, 0).
        const double d = 10 + (f % 2 ? 1 : -1);
        pass.SetObjHex(0, f, {0.6 * d, 0.8 * d, 0, 0.1, 0.2, 0.3, 2, 0}, 0);
        pass.SetObjHex(moving, f, {0.6 * d, 0.8 * d, 0, 0, 0, 0, 2, 0}, 0);
    }
    SetI(kObject, 0, 54, 0x80);
    SetI(kObject, moving, 54, 0x80);
    // Runs while object and camera still coincide, so their distance is 0 and there is no
    // direction to move along. Filtering the camera first would separate them.
    pass.FilterDistanceTrack(moving, -1, -1);
    for (int f = 0; f <= 20; ++f) {
        const HexKey object = Solved(moving, f), camera = Solved(0, f);
        EXPECT_EQ(object.x, camera.x) << "at the camera's position, it stays there " << f;
        EXPECT_EQ(object.y, camera.y) << f;
    }
    pass.FilterPathTrack(0, -1, -1);
    for (int f = 0; f <= 20; ++f) {
        SCOPED_TRACE(f);
        const HexKey key = Solved(0, f);
        EXPECT_EQ(key.val, 2) << "every frame";
        // The x, y and z bits are set and the bits of 0x700 are clear.
        EXPECT_EQ(key.keytypes & 0x707, 7);
        EXPECT_NEAR(key.x * 0.8, key.y * 0.6, 1e-9) << "the direction from the origin is kept";
        EXPECT_EQ(key.roll, 0.3);
    }
    // Unfiltered, frame 10 has distance 9, a whole unit off the mean.
    EXPECT_LT(std::fabs(std::hypot(Solved(0, 10).x, Solved(0, 10).y) - 10), 0.5);
}

TEST_F(PathFiltering, FieldOfViewFilter) {
    for (int f = 0; f <= 20; ++f) pass.SetObjSolveFOV(0, f, 0.8 + (f % 2 ? 0.02 : -0.02), 2);
    // 0x3f holds the six path bits; field of view is the next one, 0x40.
    SetI(kObject, 0, 54, 0x3f);
    pass.FilterFOVTrack(0, -1, -1);
    double fov;
    leaf.GetObjSolveFOV(0, 7, fov);
    EXPECT_DOUBLE_EQ(fov, 0.82) << "the mode has no field-of-view bit";
    SetI(kObject, 0, 54, 0x40);
    pass.FilterFOVTrack(0, -1, -1);
    EXPECT_EQ(leaf.GetObjSolveFOV(0, 7, fov), 2);
    EXPECT_LT(std::fabs(fov - 0.8), 0.005);
    leaf.GetObjSolveFOV(0, 20, fov);
    EXPECT_DOUBLE_EQ(fov, 0.78);
}

TEST_F(PathFiltering, ACameraChainThatLoopsIsLeftAlone) {
    const Pint a = app.NewObj(1), b = app.NewObj(1);
    SetI(kObject, a, 1, b);
    SetI(kObject, b, 1, a);
    SetI(kObject, a, 54, 0x80);
    // Writing frame 3 makes the list four entries long. A distance filter that ran would key
    // frames up to 20 and lengthen it, so a count of 4 shows that it stopped.
    pass.SetObjHex(a, 3, {1, 2, 3, 0, 0, 0, 2, 0}, 0);
    pass.FilterDistanceTrack(a, -1, -1);
    EXPECT_EQ(app.GetCount(kObject, a, 6), 4);
    SetI(kObject, a, 1, 999);
    pass.FilterDistanceTrack(a, -1, -1);
    EXPECT_EQ(app.GetCount(kObject, a, 6), 4) << "a camera the scene does not hold";
}

}  // namespace
