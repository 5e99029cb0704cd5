#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/hierarchy/JeoElement.h"
#include "Mave/Main/hierarchy/JeoElementFOM.h"
#include "Mave/Main/hierarchy/JeoFOMValue.h"
#include "Mave/Main/image/EmptyImgBuffer.h"
#include "Mave/Main/lens/SolverLensEngine.h"

namespace {

constexpr int kSize = 100;

// The frame's texture in pixels.
double Texture(double x, double y) {
    return 0.5 + 0.2 * std::sin(0.31 * x + 0.1 * y) + 0.15 * std::cos(0.23 * y - 0.05 * x);
}

// A lone element seen by an identity camera on a 100 x 100 frame: object point (x, y, z) lands at pixel
// (50 x / z + 49.5, 50 y / z + 49.5). Its samples form a grid on the plane z = 2.
class ElementFOM : public ::testing::Test {
  protected:
    void SetUp() override {
        scene.NewScene();
        element = std::make_unique<JeoElement>(&scene, scene.NewObj(1), nullptr);
        JeoElement& e = *element;
        e.width = e.height = kSize;
        e.halfSize[0] = e.halfSize[1] = kSize / 2;
        e.halfSizeLess[0] = e.halfSizeLess[1] = kSize / 2 - 0.5;
        e.nearLimit = 0.1;
        e.aspect = 1;
        e.inverseWidth2 = 1.0 / (kSize * kSize);
        e.worldSize = 4;
        engine = std::make_unique<SolverLensEngine>(SolverLensModelInitial(), 1.0);
        e.lensEngine = engine.get();
        std::vector<double> grid;
        for (double y = -0.5; y <= 0.5; y += 0.25)
            for (double x = -0.5; x <= 0.5; x += 0.25) grid.push_back(x), grid.push_back(y);
        e.sampleCount = int(grid.size() / 2);
        ASSERT_TRUE(e.samples.SetCount(e.sampleCount));
        for (int k = 0; k < e.sampleCount; ++k) {
            e.samples.x[k] = grid[2 * k];
            e.samples.y[k] = grid[2 * k + 1];
            e.samples.z[k] = 2;
        }
        frame = Render(0);
    }
    // The texture turned by roll about the frame centre.
    static std::unique_ptr<ZPImage> Render(double roll) {
        std::unique_ptr<ZPImage> image(NewZPImage(kSize, kSize, 1));
        image->whiteLevel = image->clipLevel = 1;
        const double c = std::cos(roll), s = std::sin(roll), mid = kSize / 2 - 0.5;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                const double dx = x - mid, dy = y - mid;
                image->data[y * image->rowPitch + x] =
                    float(Texture(mid + c * dx + s * dy, mid - s * dx + c * dy));
            }
        return image;
    }
    void Map() {
        JeoElement& e = *element;
        ASSERT_TRUE(e.mapped.SetCount(e.sampleCount));
        e.MapSingleSamples(0, e.sampleCount);
    }
    void MakeReferences() {
        Map();
        state.patches.clear();
        state.patches.resize(size_t(element->sampleCount));
        JeoRefPatTask task(element.get(), frame.get(), &state.patches);
        RunParallelTask(&task, 0, element->sampleCount, 16);
        state.refOrientation = element->cameraPose * element->net.Inv();
    }
    // The element's figure of merit with the pose shifted by dx, dy in object units and turned by roll
    // about the camera axis.
    double FOM(double dx, double dy = 0, double roll = 0, const ZPImage* current = nullptr) {
        JeoElement& e = *element;
        e.net.fromRotation({0, 0, roll}, 2);
        e.net.t[0] = dx;
        e.net.t[1] = dy;
        Map();
        JeoFOMElement fom;
        EXPECT_TRUE(fom.Resize(e.sampleCount));
        JeoComputeFOMTask task(1);
        JeoComputeFOMimage(e, state, &task, current ? current : frame.get(), &fom);
        std::vector<JeoSumCount> scratch(size_t(e.sampleCount));
        JeoSumCount net;
        fom.NetValue(net, scratch.data());
        return net.count ? net.sum / net.count : 0;
    }

    QvoI scene{1, nullptr};
    std::unique_ptr<JeoElement> element;
    std::unique_ptr<SolverLensEngine> engine;
    std::unique_ptr<ZPImage> frame;
    JeoElementImageState state;
};

TEST_F(ElementFOM, ZeroAtTheTruePoseAndGrowingAway) {
    MakeReferences();
    for (const auto& p : state.patches) ASSERT_TRUE(p);
    EXPECT_EQ(FOM(0), 0.0);
    for (double sign : {-1.0, 1.0}) {
        double previous = 0;
        for (double step = 0.01; step <= 0.1; step += 0.01) {  // 0.25 to 2.5 pixels
            const double f = FOM(sign * step);
            EXPECT_GT(f, previous) << sign * step;
            previous = f;
        }
    }
    EXPECT_GT(FOM(0, 0.03), FOM(0, 0.01));
    EXPECT_EQ(state.offImageCount, 0);
}

TEST_F(ElementFOM, SmoothAwayFromTheTruePose) {
    // Central differences of two step sizes agree: the value has no jumps between samples' pixels.
    MakeReferences();
    for (double at : {0.02, -0.05}) {
        SCOPED_TRACE(at);
        const double coarse = (FOM(at + 1e-3) - FOM(at - 1e-3)) / 2e-3;
        const double fine = (FOM(at + 1e-5) - FOM(at - 1e-5)) / 2e-5;
        EXPECT_NEAR(fine, coarse, 0.02 * std::fabs(coarse));
        EXPECT_GT(std::fabs(coarse), 0.0);
    }
}

TEST_F(ElementFOM, RotatedPatchesFollowTheRoll) {
    // The frame turned by 0.3 rad about its centre, and the element by the same roll about the camera
    // axis: rotated patches match their references, straight ones do not.
    const double roll = 0.3;
    const auto turned = Render(roll);
    MakeReferences();
    const double straight = FOM(0, 0, roll, turned.get());
    element->patchRotation = 1;
    const double rotated = FOM(0, 0, roll, turned.get());
    EXPECT_LT(rotated, 0.1 * straight);
    EXPECT_LT(FOM(0, 0, 0), 1e-6) << "angle 0 at the reference pose";
}

TEST_F(ElementFOM, OffImageSamplesAreCountedAndLeftOut) {
    MakeReferences();
    const double inside = FOM(0);
    EXPECT_EQ(inside, 0.0);
    // Far enough to push the right-hand samples' patches off the frame but keep them valid.
    element->borderMargin = 0;
    const double shifted = FOM(1.3);
    EXPECT_GT(shifted, 0.0);
    EXPECT_EQ(state.offImageCount, 1);
}

TEST_F(ElementFOM, HybridTrackers) {
    JeoElement& e = *element;
    e.trackers = {{0, 1, 2, 2.0, {0, 0}, {0.1, 0.2, 2.0}}, {1, 0, 0, 0.5, {30, 40}, {0, 0, 0}}};
    e.net.t[0] = 0.5;
    Map();
    JeoFOMElement fom;
    ASSERT_TRUE(fom.Resize(e.sampleCount));
    JeoComputeFOMhybrid(e, &fom);
    // Sample 0 (-0.5, -0.5, 2) moves to (0, -0.5, 2); its mapped position is (49.5, 37).
    EXPECT_DOUBLE_EQ(fom.pairs[0], 2.0 * (0.1 * 0.1 + 0.7 * 0.7) / 16);
    EXPECT_DOUBLE_EQ(fom.pairs[1], 2.0);
    EXPECT_NEAR(
        fom.pairs[2],
        0.5 * ((e.mapped.x[1] - 30) * (e.mapped.x[1] - 30) + (e.mapped.y[1] - 40) * (e.mapped.y[1] - 40)) /
            1e4,
        1e-15);
    EXPECT_DOUBLE_EQ(fom.pairs[3], 0.5);
    EXPECT_EQ(fom.pairs[5], 0.0);
}

TEST_F(ElementFOM, AlphaMatteModes) {
    MakeReferences();
    JeoElement& e = *element;
    const int k = 12;  // the centre sample, at pixel (49.5, 49.5): nearest (50, 50), ties to even
    EmptyImgBuffer buffer(kSize, kSize, BGR8{});
    std::vector<unsigned char> alpha(kSize * kSize, 255);
    buffer.SetAlphaData(alpha.data(), 0);
    const struct {
        int mode;
        unsigned char matte;
        bool kept;
    } kCases[] = {{1, 127, false}, {1, 128, true}, {2, 127, true}, {2, 128, false}, {0, 0, true}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mode * 1000 + c.matte);
        Map();
        alpha[50 * kSize + 50] = c.matte;
        JeoAlphaMaskSamples(e, state, buffer, c.mode);
        EXPECT_EQ(JeoSampleValid(e.mapped.z[k]), c.kept);
        EXPECT_TRUE(JeoSampleValid(e.mapped.z[0]) || c.mode == 2);
    }
}

}  // namespace
