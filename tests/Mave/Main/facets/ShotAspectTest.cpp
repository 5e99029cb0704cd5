/*
 * Checks how RegenAspect rebuilds a shot's three aspect fields from the padding, the pipeline flag
 * and the aspect it is told to start from. It also covers padding that leaves no image, and which
 * edits the call records for undo.
 */
#include <gtest/gtest.h>

#include "FacetScene.h"

namespace {

class ShotAspect : public ::testing::Test {
  protected:
    void SetDbl(int field, double v) { scene.Set(DT_DBL, &v, 8, 1, shot, field); }
    void SetInt(int field, int v) { scene.Set(DT_INT, &v, 4, 1, shot, field); }
    double D(int field) const { return scene.GetD(1, shot, field); }

    FacetScene scene;
    // Initialised by a call on scene, so it must stay declared after it.
    ShInt shot = scene.NewShot();
};

TEST_F(ShotAspect, AspectsFollowThePadding) {
    // The padding fields run left, top, right, bottom. The width grows to 1 + 0.1 + 0.1 = 1.2
    // times and the height stays, hence f.
    SetDbl(shotf::kPadLeft, 0.1);
    SetDbl(shotf::kPadLeft + 2, 0.1);  // right; f = 1.2
    const struct {
        const char* name;
        int applied;
        int fromImage;
        // The 9 marks the input that must not be read. Starting from the source, 1.5 * 1.2 gives
        // 1.8, and starting from the image, 1.8 / 1.2 gives 1.5. With the pipeline applied, the
        // last case gives 1.5 / 1.2 = 1.25 in field 34.
        double aspect, base;  // fields 1 and 35 before
        double want1, want34, want35;
    } kCases[] = {
        {"unapplied, from the source", 0, 0, 9, 1.5, 1.8, 1.5, 1.5},
        {"unapplied, from the image", 0, 1, 1.8, 9, 1.8, 1.5, 1.5},
        {"applied, from the image", 1, 1, 1.5, 9, 1.5, 1.8, 1.5},
        {"applied, from the source", 1, 0, 9, 1.5, 1.25, 1.5, 1.5},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        SetInt(shotf::kApplyPipeline, c.applied);
        SetDbl(shotf::kAspect, c.aspect);
        SetDbl(shotf::kBaseAspect, c.base);
        scene.RegenAspect(shot, c.fromImage);
        EXPECT_DOUBLE_EQ(D(shotf::kAspect), c.want1);
        EXPECT_DOUBLE_EQ(D(shotf::kSourceAspect), c.want34);
        EXPECT_DOUBLE_EQ(D(shotf::kBaseAspect), c.want35);
    }

    // Bit 7 of these flags makes the fixed aspect override the computed one.
    SetInt(shotf::kGyroFlags, 1 << 7);
    SetDbl(shotf::kFixedAspect, 2.35);
    scene.RegenAspect(shot, 0);
    EXPECT_EQ(D(shotf::kAspect), 2.35) << "the fixed output aspect, whatever the padding";
}

TEST_F(ShotAspect, PaddingThatCancelsTheImageCountsAsNone) {
    const struct {
        const char* name;
        // The height factor is 1 + top + bottom: 0 in the first case and -0.5 in the second.
        // Neither can scale an aspect, so 1.5 must come through unchanged.
        double top, bottom;
    } kCases[] = {{"zero factor", -0.5, -0.5}, {"negative factor", -1, -0.5}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        SetDbl(shotf::kPadLeft + 1, c.top);
        SetDbl(shotf::kPadLeft + 3, c.bottom);
        SetDbl(shotf::kBaseAspect, 1.5);
        scene.RegenAspect(shot, 0);
        EXPECT_EQ(D(shotf::kAspect), 1.5);
        SetDbl(shotf::kAspect, 1.5);
        scene.RegenAspect(shot, 1);
        EXPECT_EQ(D(shotf::kSourceAspect), 1.5);
        EXPECT_EQ(D(shotf::kBaseAspect), 1.5);
    }
}

TEST_F(ShotAspect, TheImageSizeIsWrittenOnlyWhenItChanges) {
    // Closes the edits from creating the shot, so the pending count starts from none.
    scene.Accept("set-up");
    scene.RegenAspect(shot, 0);
    const int afterAspects = scene.pending.count;
    EXPECT_EQ(afterAspects, 2) << "the two aspect fields, even unchanged; the size is already 0 x 0";
    SetInt(shotf::kWidth, 1920);
    scene.RegenAspect(shot, 0);
    EXPECT_EQ(scene.GetI(1, shot, shotf::kWidth), 0) << "a shot without an image cache";
    // One edit is the test's own width. The other three are the two aspect fields and the width
    // going back to 0, as the height was already 0.
    EXPECT_EQ(scene.pending.count, afterAspects + 1 + 3);
}

}  // namespace
