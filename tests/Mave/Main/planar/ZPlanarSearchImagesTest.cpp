/*
 * Checks how the images for a planar search are prepared from windows and masks that callbacks
 * supply. The reference comes first, then the current window for the box that the candidates can
 * reach. Masks end up as weights in plane 0 of the reference, and a false return reports that
 * there is nothing to search with.
 */
#include "Mave/Main/planar/ZPlanarSearchImages.h"

#include <gtest/gtest.h>

#include "tests/Mave/Main/planar/PlanarScene.h"
#include "tests/Mave/Main/planar/WarpFixtures.h"

namespace {

constexpr int kW = 96, kH = 64;

SceneFrame Ramp() {
    SceneFrame frame{kW, kH, std::vector<float>(kW * kH)};
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) frame.pixels[y * kW + x] = static_cast<float>(x + 2 * y);
    return frame;
}

// A 40 x 30 pixel quad in the middle of the frame.
const Vector kQuad[4] = {{-0.4, -0.45, 1}, {0.4, -0.45, 1}, {-0.4, 0.45, 1}, {0.4, 0.45, 1}};

// The callback holds a reference to frame, so the frame must outlive the setup. It ignores the
// frame number, which gives the reference and the current image the same picture.
ZPlanarImageSetup FrameSetup(SceneFrame const& frame) {
    ZPlanarImageSetup setup;
    setup.frameWidth = kW;
    setup.frameHeight = kH;
    setup.aspect = double{kW} / kH;
    setup.sampleWindow = [&frame](int, QvRect& rect) { return SceneWindow(frame, rect); };
    return setup;
}

// A w x h mask of ones with zeros where zero(x, y) holds.
template <typename Zero>
ZPImage* Mask(int w, int h, Zero zero) {
    ZPImage* mask = NewZPImage(w, h, 1);
    // Runs to the stride, not the width, so the spare columns hold defined values too.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < mask->stride; ++x) mask->data[y * mask->rowPitch + x] = zero(x, y) ? 0.0f : 1.0f;
    return mask;
}

TEST(ZPlanarSearchImages, MasksWeightTheReferenceAndGiveTheComparisonRectangle) {
    const SceneFrame frame = Ramp();
    ZPlanarImageSetup setup = FrameSetup(frame);
    // The callback also sets the comparison rectangle through rect. Its mask drops the left half
    // and the automatic one drops the upper half, so only the lower right quarter keeps weight 1.
    setup.planarMask = [](int w, int h, QvRect& rect) {
        rect = {2, 1, w - 3, h - 2};
        return Mask(w, h, [w](int x, int) { return x < w / 2; });
    };
    setup.autoMask = [](int, int w, int h) { return Mask(w, h, [h](int, int y) { return y < h / 2; }); };
    ZPlanarSearchImages images;
    ASSERT_TRUE(images.PrepareReference(setup, 0, kQuad));
    ASSERT_TRUE(images.PrepareCurrent(1, {-0.5, -0.5, 0.5, 0.5}));
    EXPECT_FALSE(images.TwoLevel());
    const int w = images.Width(false), h = images.Height(false);
    const QvRect rect = images.Rect(false);
    EXPECT_EQ(rect.left, 2);
    EXPECT_EQ(rect.bottom, h - 2);
    // With a single level, a request for the coarse image returns the fine one.
    EXPECT_EQ(images.Reference(true), images.Reference(false));
    const ZPImage& ref = *images.Reference(false);
    EXPECT_EQ(PlaneAt(ref, w / 2 - 1, h - 3, 0), 0.0f);
    EXPECT_EQ(PlaneAt(ref, w / 2, h / 2 - 1, 0), 0.0f);
    EXPECT_EQ(PlaneAt(ref, w / 2, h / 2, 0), 1.0f);
    EXPECT_EQ(PlaneAt(ref, w - 3, h - 2, 0), 1.0f);
    EXPECT_NE(images.Current(false), nullptr);
}

TEST(ZPlanarSearchImages, MissingWindowsAndEmptyMasksFail) {
    const SceneFrame frame = Ramp();
    ZPlanarImageSetup setup = FrameSetup(frame);
    setup.sampleWindow = [](int, QvRect&) { return static_cast<ZPImage*>(nullptr); };
    ZPlanarSearchImages images;
    EXPECT_FALSE(images.PrepareReference(setup, 0, kQuad));

    setup = FrameSetup(frame);
    // A null mask is accepted here. The rectangle has left equal to right and is therefore empty,
    // which makes the later PrepareCurrent fail, not PrepareReference.
    setup.planarMask = [](int, int, QvRect& rect) {
        rect = {3, 3, 3, 9};
        return static_cast<ZPImage*>(nullptr);
    };
    ASSERT_TRUE(images.PrepareReference(setup, 0, kQuad));
    EXPECT_FALSE(images.PrepareCurrent(1, {-0.5, -0.5, 0.5, 0.5}));

    // A reachable box off the frame leaves no current window.
    setup = FrameSetup(frame);
    ASSERT_TRUE(images.PrepareReference(setup, 0, kQuad));
    EXPECT_FALSE(images.PrepareCurrent(1, {3, 3, 4, 4}));
}

}  // namespace
