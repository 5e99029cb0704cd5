// Texture extraction on synthetic footage: a camera at the origin looking down -z at a textured
// square, frames rendered from the known texture, an optional blocking square in front, garbage splines
// over part of it, and every resampling filter.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/facets/ObjectAccess.h"
#include "Mave/Main/facets/ObjectKeys.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/image/ImgBuffer.h"
#include "Mave/Main/image/ImgFactories.h"
#include "Mave/Main/image/Pixel.h"
#include "Mave/Main/mesh/FRGBA.h"
#include "Mave/Main/mesh/MTGImageBuffer.h"
#include "Mave/Main/mesh/MeshRecord.h"
#include "Mave/Main/mesh/MulTexGen.h"
#include "Mave/Main/numerics/QvPoint.h"
#include "Mave/Main/preproc/ColorMapManager.h"
#include "Mave/Main/numerics/Transform.h"
#include "Mave/Main/scene/RotoAccess.h"
#include "Mave/Main/scene/DataType.h"
#include "tests/Mave/Main/mesh/TexturedSquares.h"
#include "tests/Mave/Main/numerics/PoolRuns.h"

namespace {

using namespace texturedsquares;

// Footage served from memory: each frame the camera sees the squares, the nearest one in front.
class RenderedFootage : public MTGFootage {
  public:
    RenderedFootage(double focal, std::vector<Square> squares)
        : focal_(focal), squares_(std::move(squares)) {}
    uint64_t Dim(ShInt) override { return (uint64_t(kH) << 32) | kW; }
    ImgBuffer* Borrow(ShInt, int frame) override {
        ++borrowed;
        if (frame == missing) return nullptr;
        if (frame == undersized) {
            ImgBuffer* placeholder = MakeGenericFloatImgBuffer(kW / 2, kH / 2, 1.0f, nullptr, 0);
            placeholder->AddRef();
            return placeholder;
        }
        ImgBuffer* image = MakeGenericFloatImgBuffer(kW, kH, 1.0f, nullptr, 0);
        image->AddRef();  // the caller's reference
        std::vector<FPixel> row(kW);
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) row[static_cast<size_t>(x)] = Shade(focal_, squares_, x, y);
            image->SetPix(0, y, kW, row.data());
        }
        return image;
    }
    int borrowed = 0;
    int missing = -1;     // a frame the footage cannot give
    int undersized = -1;  // a frame given smaller than the shot

  private:
    double focal_;
    std::vector<Square> squares_;
};

class TextureExtraction : public ::testing::Test {
  protected:
    void SetUp() override {
        app.NewScene();
        focal = SetUpShot(app);
    }

    Mint AddSquare(const Square& q, int textured, int blocking) {
        return texturedsquares::AddSquare(app, q, textured, blocking);
    }

    // A new scene of the shot and one textured square.
    Mint NewSceneWithSquare(const Square& q, int blocking) {
        app.NewScene();
        focal = SetUpShot(app);
        return AddSquare(q, 1, blocking);
    }

    // The saved texels; empty when nothing is saved.
    std::vector<FRGBA> Texture(Mint m) const {
        std::vector<FRGBA> out(static_cast<size_t>(app.GetLength(kMeshRoot, m, kMeshTexture)) /
                               sizeof(FRGBA));
        ReadDatum(&app, kMeshRoot, m, kMeshTexture, out.data(), static_cast<int>(out.size() * sizeof(FRGBA)));
        return out;
    }

    QvoI app{1, nullptr};
    double focal = 1;
};

// The mean absolute error over the texels with alpha off the square's edge, against the known texture,
// and their count.
double MeanError(const std::vector<FRGBA>& texels, const std::function<bool(int, int)>& include, int* seen) {
    double sum = 0;
    *seen = 0;
    for (int ty = 0; ty < kTex; ++ty)
        for (int tx = 0; tx < kTex; ++tx) {
            const FRGBA& t = texels[size_t(ty) * kTex + tx];
            // Row and column 0 lie on the square's edge, where the frame blends in the background.
            if (t.a == 0 || tx == 0 || ty == 0 || !include(tx, ty)) continue;
            const FPixel k = Known(double(tx) / kTex, double(ty) / kTex);
            sum += (std::fabs(t.r - k.c[0]) + std::fabs(t.g - k.c[1]) + std::fabs(t.b - k.c[2])) / 3;
            ++*seen;
        }
    return *seen ? sum / *seen : 1e9;
}

TEST_F(TextureExtraction, TheSeenTextureMatchesTheKnownOne) {
    const Square plane{-5, 0, 0, 1};
    const Mint m = AddSquare(plane, 1, 0);
    RenderedFootage footage(focal, {plane});
    int volatile cancel = 0;
    double volatile progress = -1;
    ASSERT_EQ(ComputeTextures(&app, m, &cancel, &progress, &footage), 1);
    EXPECT_EQ(footage.borrowed, 3);
    EXPECT_NEAR(progress, 200.0 / 3, 1e-9);
    const std::vector<FRGBA> texels = Texture(m);
    ASSERT_EQ(texels.size(), size_t(kTex) * kTex);
    int seen = 0;
    const double error = MeanError(
        texels, [](int, int) { return true; }, &seen);
    EXPECT_EQ(seen, (kTex - 1) * (kTex - 1)) << "the whole square is in view";
    EXPECT_TRUE(std::all_of(texels.begin(), texels.end(), [](const FRGBA& t) { return t.a == 1; }));
    EXPECT_LT(error, 1.0 / 255);
}

TEST_F(TextureExtraction, ABlockingMeshHidesWhatItCovers) {
    const Square plane{-5, 0, 0, 1}, cover{-3, -0.6, 0, 0.3};  // covers the left of the plane
    const Mint m = AddSquare(plane, 1, 0);
    AddSquare(cover, 0, 1);
    RenderedFootage footage(focal, {plane, cover});
    int volatile cancel = 0;
    ASSERT_EQ(ComputeTextures(&app, m, &cancel, nullptr, &footage), 1);
    const std::vector<FRGBA> texels = Texture(m);
    // The cover spans x from -0.9 to -0.3 at depth 3: on the plane x from -1.5 to -0.5, y from -0.5 to 0.5.
    auto hidden = [](int tx, int ty) {
        const double x = 2.0 * tx / kTex - 1, y = 2.0 * ty / kTex - 1;
        return x < -0.5 - 0.1 && std::fabs(y) < 0.5 - 0.1;
    };
    int inside = 0;
    for (int ty = 0; ty < kTex; ++ty)
        for (int tx = 0; tx < kTex; ++tx)
            if (hidden(tx, ty)) {
                ++inside;
                EXPECT_EQ(texels[size_t(ty) * kTex + tx].a, 0) << tx << "," << ty;
            }
    EXPECT_GT(inside, 20);
    int seen = 0;
    // Texels within a pixel or so of the cover's outline blend its edge in the frame; the rest is clean.
    auto clear = [](int tx, int ty) {
        const double x = 2.0 * tx / kTex - 1, y = 2.0 * ty / kTex - 1;
        return x > -0.5 + 0.15 || std::fabs(y) > 0.5 + 0.15;
    };
    EXPECT_LT(MeanError(texels, clear, &seen), 1.0 / 255) << "no texel takes the cover's magenta";
    EXPECT_GT(seen, kTex * kTex / 2);
}

TEST_F(TextureExtraction, PointsOutsideTheViewGetNothing) {
    // Half the square lies right of the frame's edge.
    const double edge = 5 / focal;  // x of the right frame edge at depth 5
    const Square plane{-5, edge, 0, 1};
    const Mint m = AddSquare(plane, 1, 0);
    RenderedFootage footage(focal, {plane});
    int volatile cancel = 0;
    ASSERT_EQ(ComputeTextures(&app, m, &cancel, nullptr, &footage), 1);
    const std::vector<FRGBA> texels = Texture(m);
    for (int ty = 0; ty < kTex; ++ty) {
        EXPECT_EQ(texels[size_t(ty) * kTex + kTex - 1].a, 0) << "beyond the frame, row " << ty;
        EXPECT_NE(texels[size_t(ty) * kTex + 4].a, 0) << "in view, row " << ty;
    }
    int seen = 0;
    EXPECT_LT(MeanError(
                  texels, [](int tx, int) { return tx < kTex / 2 - 2; }, &seen),
              1.0 / 255);
}

TEST_F(TextureExtraction, AMissingFrameOrCameraIsPassedOver) {
    const Square plane{-5, 0, 0, 1};
    const Mint m = AddSquare(plane, 1, 0);
    RenderedFootage footage(focal, {plane});
    footage.missing = 1;
    footage.undersized = 2;  // a placeholder smaller than the shot is never read
    int volatile cancel = 0;
    double volatile progress = -1;
    MTGRunReport report;
    ASSERT_EQ(ComputeTextures(&app, m, &cancel, &progress, &footage, &report), 1);
    EXPECT_NEAR(progress, 200.0 / 3, 1e-9) << "progress goes on past the missing frame";
    EXPECT_EQ(report.unreadFrames, 2);
    EXPECT_TRUE(report.refusals.empty());
    int seen = 0;
    EXPECT_LT(MeanError(
                  Texture(m), [](int, int) { return true; }, &seen),
              1.0 / 255);

    // Without a camera the shot is not extracted and the texture stays as it was.
    const int32_t elsewhere = 7;
    app.Set(DT_INT, &elsewhere, 4, 3, 0, 2);
    const std::vector<FRGBA> before = Texture(m);
    footage.borrowed = 0;
    report = MTGRunReport{};
    EXPECT_EQ(ComputeTextures(&app, -1, &cancel, nullptr, &footage, &report), 1);
    EXPECT_EQ(footage.borrowed, 0);
    EXPECT_EQ(Texture(m).size(), before.size());
    ASSERT_EQ(report.refusals.size(), 1u);
    EXPECT_EQ(report.refusals[0].mesh, m);
    EXPECT_EQ(report.refusals[0].why, "no camera films shot 0");
}

// Geometry far outside what floats and pixel columns hold is not projected, and a facet's raster work
// stays within the frame: each run ends, with nothing refused.
TEST_F(TextureExtraction, FarGeometryEndsWithinTheFrame) {
    const double nan = std::nan("");
    const struct {
        const char* name;
        std::function<void(QvoI&, Mint)> change;
    } kCases[] = {
        {"a field of view of 1e-12 radians",
         [](QvoI& a, Mint) {
             for (int k = 0; k <= 2; ++k) {
                 const FovKey key{1e-12, 1, 1};
                 a.Set(DT_FOVKEY, &key, sizeof key, 3, 0, objf::kSolvedFov, k);
             }
         }},
        {"a vertex not a number",
         [&](QvoI& a, Mint m) {
             const Vector v{nan, 0, 0};
             a.Set(DT_VEC, &v, sizeof v, kMeshRoot, m, kMeshVertices, 1);
         }},
        {"a vertex beside the camera",
         [](QvoI& a, Mint m) {
             const Vector v{1e200, -1e200, 4.999999};
             a.Set(DT_VEC, &v, sizeof v, kMeshRoot, m, kMeshVertices, 1);
         }},
        {"texture coordinates of 1e300",
         [](QvoI& a, Mint m) {
             const QvPoint far{1e300, -1e300};
             a.Set(DT_PNT, &far, sizeof far, kMeshRoot, m, kMeshTexCoords, 2);
         }},
    };
    const Square plane{-5, 0, 0, 1};
    RenderedFootage footage(focal, {plane});
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const Mint m = NewSceneWithSquare(plane, 1);
        c.change(app, m);
        int volatile cancel = 0;
        MTGRunReport report;
        EXPECT_EQ(ComputeTextures(&app, m, &cancel, nullptr, &footage, &report), 1);
        EXPECT_TRUE(report.refusals.empty());
        EXPECT_EQ(Texture(m).size(), size_t(kTex) * kTex);
    }
}

TEST_F(TextureExtraction, CancelLeavesTheTextureUntouched) {
    const Square plane{-5, 0, 0, 1};
    const Mint m = AddSquare(plane, 1, 0);
    RenderedFootage footage(focal, {plane});
    int volatile cancel = 1;
    EXPECT_EQ(ComputeTextures(&app, m, &cancel, nullptr, &footage), 0);
    EXPECT_EQ(app.GetLength(kMeshRoot, m, kMeshTexture), 0) << "nothing saved";
}

TEST_F(TextureExtraction, TheSameTextureForAnyThreadCount) {
    const Square plane{-5, 0, 0, 1}, cover{-3, -0.6, 0, 0.3};
    const Mint m = AddSquare(plane, 1, 0);
    AddSquare(cover, 0, 1);
    RenderedFootage footage(focal, {plane, cover});
    int volatile cancel = 0;
    std::vector<std::vector<FRGBA>> results;
    for (PoolKind kind : {PoolKind::kNone, PoolKind::kOne, PoolKind::kMany})
        WithPool(kind, [&] {
            ASSERT_EQ(ComputeTextures(&app, m, &cancel, nullptr, &footage), 1);
            results.push_back(Texture(m));
        });
    ASSERT_EQ(results.size(), 3u);
    for (size_t k = 1; k < results.size(); ++k)
        for (size_t i = 0; i < results[0].size(); ++i) {
            ASSERT_EQ(results[k][i].r, results[0][i].r) << PoolName(PoolKind(k)) << " texel " << i;
            ASSERT_EQ(results[k][i].a, results[0][i].a) << PoolName(PoolKind(k)) << " texel " << i;
        }
}

TEST_F(TextureExtraction, GarbageSplinesCutOutWhatTheyCover) {
    struct Case {
        const char* what;
        int32_t useGarbage;
        Pint object;         // the spline's owner, -1 for none
        int32_t notGarbage;  // spline field 12
        bool offFromFrame1;
        bool hole;
    };
    const Case cases[] = {
        {"a garbage spline", 1, -1, 0, false, true},
        {"a mesh that ignores garbage", 0, -1, 0, false, false},
        {"a spline of an object", 1, 0, 0, false, false},
        {"a spline marked not garbage", 1, -1, 1, false, false},
        {"a spline disabled from frame 1", 1, -1, 0, true, false},
    };
    if (!colormap_manager) colormap_manager = new ColorMapManager;  // the splines read the shot's frame size
    const Square plane{-5, 0, 0, 1};
    RenderedFootage footage(focal, {plane});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Mint m = NewSceneWithSquare(plane, 0);
        app.Set(DT_INT, &c.useGarbage, 4, kMeshRoot, m, kMeshTexGarbage);
        // Covers the left half of the square in the frame, in the spline's frame units (x times the aspect).
        const double right = 0, left = -1.5 * kAspect * focal / 5;
        const SplineID s = app.NewSpline(0, scene::BoxSpline, {left, -1}, {right, 1});
        if (c.object >= 0) app.SetSplineObj(s, c.object);
        app.Set(DT_INT, &c.notGarbage, 4, 8, s, splinef::kNotGarbage);
        if (c.offFromFrame1) {
            const uint32_t off = 1;
            app.Set(DT_ENAKEY, &off, 4, 8, s, splinef::kEnable, 1);
        }
        int volatile cancel = 0;
        ASSERT_EQ(ComputeTextures(&app, m, &cancel, nullptr, &footage), 1);
        const std::vector<FRGBA> texels = Texture(m);
        ASSERT_EQ(texels.size(), size_t(kTex) * kTex);
        int cut = 0;
        for (int ty = 1; ty < kTex; ++ty)
            for (int tx = 1; tx < kTex * 2 / 5; ++tx) cut += texels[size_t(ty) * kTex + tx].a == 0;
        EXPECT_EQ(cut, c.hole ? (kTex - 1) * (kTex * 2 / 5 - 1) : 0);
        int seen = 0;
        EXPECT_LT(MeanError(
                      texels, [&](int tx, int) { return !c.hole || tx > kTex * 3 / 5; }, &seen),
                  1.0 / 255);
        EXPECT_GT(seen, kTex * kTex / 3);
    }
}

TEST_F(TextureExtraction, EveryFilterGivesASmoothTextureBack) {
    struct Case {
        int32_t filter;
        double tolerance;  // mean absolute difference, in 1/255
        bool bilinear;     // the same texels as filter 0
    };
    // A smooth frame comes back almost exactly: a tap off by one, or the phases swapped, cost 0.4/255 and
    // more.
    const Case cases[] = {{0, 0.1, true}, {1, 0.2, false}, {2, 0.2, false}, {3, 0.2, false}, {7, 0.1, true}};
    const Square plane{-5, 0, 0, 1};
    const Mint m = AddSquare(plane, 1, 0);
    RenderedFootage footage(focal, {plane});
    std::vector<FRGBA> bilinear;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        app.Set(DT_INT, &c.filter, 4, kMeshRoot, m, kMeshTexFilter);
        int volatile cancel = 0;
        ASSERT_EQ(ComputeTextures(&app, m, &cancel, nullptr, &footage), 1);
        const std::vector<FRGBA> texels = Texture(m);
        int seen = 0;
        // Two texels of the edge take in the black around the square through the wider kernels.
        const double error = MeanError(
            texels, [](int tx, int ty) { return tx > 2 && ty > 2 && tx < kTex - 2 && ty < kTex - 2; }, &seen);
        EXPECT_EQ(seen, (kTex - 5) * (kTex - 5));
        EXPECT_LT(error, c.tolerance / 255);
        if (c.filter == 0) bilinear = texels;
        ASSERT_EQ(texels.size(), bilinear.size());
        const bool same = std::memcmp(texels.data(), bilinear.data(), texels.size() * sizeof(FRGBA)) == 0;
        EXPECT_EQ(same, c.bilinear) << "the filter is not the one asked for";
    }
}

}  // namespace

namespace {

TEST(TextureRasterRows, RunsSplitAtBlocksAndIndexPerBlock) {
    MTGLineBuf row;
    row.AddRun(10, 200, 3);
    row.AddRun(64, 70, 5);
    row.AddRun(70, 75, 9);
    row.AddRun(70, 75, 4);  // equal runs come out in facet order, whatever order they came in
    row.GenIndex();
    std::vector<std::pair<int, int>> runs;
    std::vector<int> facets;
    for (uint64_t w : row.runs) {
        runs.emplace_back(RunStart(w), RunEnd(w));
        facets.push_back(RunFacet(w));
    }
    const std::vector<std::pair<int, int>> expected = {{10, 64}, {64, 70},   {64, 128}, {70, 75},
                                                       {70, 75}, {128, 192}, {192, 200}};
    EXPECT_EQ(runs, expected);
    EXPECT_EQ(facets, (std::vector<int>{3, 5, 3, 4, 9, 3, 3}));
    EXPECT_EQ(row.index, (std::vector<int>{0, 1, 5, 6})) << "one entry per 64-column block";
}

TEST(TextureRasterRows, EqualDistancesKeepTheirOrder) {
    MTGImagePixel p;
    p.AddLink(0, 1, 0, 0, 2.0f);
    p.AddLink(0, 2, 0, 0, 1.0f);
    p.AddLink(0, 3, 0, 0, 2.0f);
    ASSERT_EQ(p.links.size(), 3u);
    EXPECT_EQ(p.links[0].facet, 2);
    EXPECT_EQ(p.links[1].facet, 1);
    EXPECT_EQ(p.links[2].facet, 3) << "after the links of equal distance";
}

}  // namespace
