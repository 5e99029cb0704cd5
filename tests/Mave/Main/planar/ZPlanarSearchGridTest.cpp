/*
 * Works through the planar search grid and its helpers with hand-computed numbers. Search ranges
 * become counts and steps, a flat grid index becomes centred offsets, and a quad built from corner
 * offsets is tested against an outline. The last test scores two images by their masked
 * difference. The stages are checked separately, so no state passes between the tests.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Mave/Main/planar/ZPlanarCandidateFOM.h"
#include "Mave/Main/planar/ZPlanarSearchGrid.h"
#include "tests/Mave/Main/planar/WarpFixtures.h"

namespace {

constexpr double kDeg = 3.14159265358979323846 / 180;

// Counts are odd so that the centre is always a candidate: 12 pixels are 3 steps, giving 2 * 3 + 1
// = 7. At 1.5 steps position falls back to the centre alone, while rotation and scale still get
// their centre and two ends. The cap leaves 10000 steps on each side.
TEST(ZPlanarSearchGrid, AxesUseTheirGridOnlyAboveTheLeastSteps) {
    struct Case {
        const char* name;
        double sizePix, rotation, scale;
        int nx, ny, nrot, nscale;
    };
    // 640 x 400 frame, 4-pixel position steps; halves round to even.
    const Case cases[] = {
        {"translation only", 12, 0, 1, 7, 7, 1, 1},
        {"2.5 steps round to 2", 10, 0, 1, 5, 5, 1, 1},
        {"1.5 steps give one position", 6, 0, 1, 1, 1, 1, 1},
        {"rotation and scale", 12, 2.5 * kDeg, 1.02, 7, 7, 5, 9},
        {"rotation and scale within 1.5 steps: centre and ends", 12, 1.5 * kDeg, 1.0075, 7, 7, 3, 3},
        {"a small rotation range is still searched", 12, 0.2 * kDeg, 1, 7, 7, 3, 1},
        {"negative ranges stay off", 12, -2.5 * kDeg, 0.98, 7, 7, 1, 1},
        {"an endless search size is capped", 1e300, 0, 1, 20001, 20001, 1, 1},
    };
    const ZPlanarSearchPrefs prefs;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const ZPlanarGrid g =
            ZMakePlanarGrid(prefs, {k.sizePix * 2 / 640, k.sizePix * 2 / 400}, 640, 400, k.rotation, k.scale);
        EXPECT_EQ(g.nx, k.nx);
        EXPECT_EQ(g.ny, k.ny);
        EXPECT_EQ(g.nrot, k.nrot);
        EXPECT_EQ(g.nscale, k.nscale);
        EXPECT_EQ(g.rotationStep != 0, k.nrot > 1);
        EXPECT_EQ(g.scaleStep != 0, k.nscale > 1);
        if (k.nrot > 1) {
            // The step is fitted so that the outermost candidate lands on the range itself: 2.5
            // degrees over 5 angles makes 2 steps of 1.25 degrees.
            EXPECT_NEAR(g.rotationStep * (k.nrot / 2), k.rotation, 1e-15);
        }
        if (k.nscale > 1) {
            EXPECT_NEAR(g.scaleStep * (k.nscale / 2), std::log(k.scale), 1e-15);
        }
    }
    // Scale runs fastest, then rotation, y and x; offsets are centred.
    ZPlanarGrid g;
    g.nx = 3;
    g.ny = 5;
    g.nrot = 7;
    g.nscale = 9;
    // Index 728 unpacks to 2, 1, 3 and 8; taking off the middles 1, 2, 3 and 4 leaves 1, -1, 0 and
    // 4.
    const ZPlanarGridOffsets o = ZPlanarGridAt(g, ((2 * 5 + 1) * 7 + 3) * 9 + 8);
    EXPECT_EQ(o.x, 1);
    EXPECT_EQ(o.y, -1);
    EXPECT_EQ(o.rotation, 0);
    EXPECT_EQ(o.scale, 4);
}

TEST(ZPlanarSearchGrid, CandidatesRotateInSquareUnitsAndStretchAlongTheirTopEdge) {
    const QvPoint offsets[4] = {{-1, 0}, {1, 0}, {-1, 1}, {1, 1}};
    Vector c[4];
    // At aspect 2 a quarter turn carries an x offset of 1 to a y offset of 2, and a y offset of 1
    // to an x offset of -0.5.
    ZPlanarCandidate(offsets, {0.5, 0.25}, 1, 90 * kDeg, 1, 2.0, c);
    EXPECT_NEAR(c[1].x, 0.5, 1e-12);
    EXPECT_NEAR(c[1].y, 0.25 + 2, 1e-12);
    EXPECT_NEAR(c[3].x, 0.5 - 0.5, 1e-12);
    EXPECT_EQ(c[3].z, 1);
    ZPlanarCandidate(offsets, {0, 0}, 0.5, 0, 2, 1.0, c);
    EXPECT_DOUBLE_EQ(c[0].x, -1);
    EXPECT_DOUBLE_EQ(c[1].x, 1);
    EXPECT_DOUBLE_EQ(c[2].y, 0.5);
}

TEST(ZPlanarSearchGrid, OutlineHoldsCornersByWindingNumber) {
    const QvPoint area[4] = {{-0.5, -0.5}, {0.5, -0.5}, {-0.5, 0.5}, {0.5, 0.5}};
    QvPoint outline[4];
    DRect reach;
    ASSERT_EQ(ZPlanarSearchAreaOutline(area, outline, reach), outline);
    EXPECT_EQ(reach.left, -0.5);
    EXPECT_EQ(reach.bottom, 0.5);
    const Vector inside[4] = {{-0.4, -0.4, 1}, {0.4, -0.4, 1}, {-0.4, 0.4, 1}, {0.4, 0.4, 1}};
    const Vector overRight[4] = {{-0.4, -0.4, 1}, {0.6, -0.4, 1}, {-0.4, 0.4, 1}, {0.4, 0.4, 1}};
    // Divided by its w of 2, 0.8 becomes 0.4 and fits the outline at 0.5; taken as it stands, it
    // does not.
    const Vector halfW[4] = {{-0.8, -0.8, 2}, {0.8, -0.8, 2}, {-0.8, 0.8, 2}, {0.8, 0.8, 2}};
    EXPECT_TRUE(ZPlanarInOutline(inside, false, outline));
    EXPECT_FALSE(ZPlanarInOutline(overRight, false, outline));
    EXPECT_FALSE(ZPlanarInOutline(halfW, false, outline));
    EXPECT_TRUE(ZPlanarInOutline(halfW, true, outline));
    EXPECT_TRUE(ZPlanarInOutline(overRight, false, nullptr));
}

TEST(ZPlanarMaskedDifference, NothingToCompareScoresAsNoMatch) {
    ImagePtr ref = Filled(16, 4, 2, 1.0f), warped = Filled(16, 4, 2, 1.0f);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 16; ++x) {
            ref->data[y * ref->rowPitch + ref->stride + x] = 10;
            warped->data[y * warped->rowPitch + warped->stride + x] = 13;
        }
    EXPECT_DOUBLE_EQ(ZPlanarMaskedDifference(warped.get(), ref.get(), {0, 0, 15, 3}), 3.0);
    EXPECT_EQ(ZPlanarMaskedDifference(warped.get(), ref.get(), {5, 0, 5, 3}), 1000.0);
    EXPECT_EQ(ZPlanarMaskedDifference(warped.get(), ref.get(), {0, 2, 15, 2}), 1000.0);
    // Plane 0 holds the weights, so clearing it in one image alone leaves nothing to compare, just
    // like an empty rectangle.
    for (int y = 0; y < 4; ++y) std::fill_n(warped->data + y * warped->rowPitch, 16, 0.0f);
    EXPECT_EQ(ZPlanarMaskedDifference(warped.get(), ref.get(), {0, 0, 15, 3}), 1000.0);
}

}  // namespace
