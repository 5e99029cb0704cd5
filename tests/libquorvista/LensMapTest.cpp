#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "Mave/Base/CpuFeatures.h"
#include "libquorvista/LensMap.h"
#include "tests/libquorvista/LensGeometryOf.h"

namespace {

using namespace QuorvistaLib;

struct Position {
    bool valid;
    double x, y;
};

Position At(const LensMapImpl& map, int x, int y) {
    Position p;
    p.valid = map.sourcePosition(x, y, &p.x, &p.y);
    return p;
}

// A lens of every model that distorts noticeably; its centre is left at the plate centre.
LensDistortion Distorting(LensModel model) {
    LensDistortion lens(model);
    switch (model) {
        case LensModel::Classic:
            lens.setCoefficient(0, -0.1);
            break;
        case LensModel::RadialSquash:
            lens.setCoefficient(0, -0.08);
            lens.setCoefficient(3, 1.02);
            break;
        case LensModel::Radial4:
        case LensModel::Radial4Std:
            lens.setCoefficient(5, -0.08);
            lens.setCoefficient(8, 0.01);
            lens.setCoefficient(7, 0.003);
            break;
        case LensModel::Anamorphic6Merged:
        case LensModel::Anamorphic6MergedStd:
            lens.setCoefficient(15, -0.06);
            lens.setCoefficient(16, 0.01);
            break;
        case LensModel::Anamorphic6:
        case LensModel::Anamorphic6Std:
            lens.setCoefficient(24, -0.06);
            lens.setCoefficient(33, -0.05);
            break;
        default:  // fisheyes distort at their defaults
            lens.setCoefficient(5, 0.02);
            break;
    }
    return lens;
}

TEST(LensMap, IdentityLensAtZeroPassSamplesThePixelItself) {
    const LensMapImpl map(LensDistortion(LensModel::Radial4Std), GeometryOf({7, 5}, {7, 5}),
                          LensWorkflow::RemoveWF0);
    EXPECT_TRUE(map.engine().identity);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            const Position p = At(map, x, y);
            ASSERT_TRUE(p.valid);
            ASSERT_NEAR(p.x, x, 1e-12);
            ASSERT_NEAR(p.y, y, 1e-12);
        }
}

TEST(LensMap, DegenerateSizesAndZoom) {
    const LensDistortion lens(LensModel::Classic);
    // Zero sizes count as 1 pixel; padding of 0 falls back to the distorted size in that axis only.
    const LensMapImpl zero(lens, GeometryOf({0, 0}, {0, 0}), LensWorkflow::RemoveWF2);
    const Position p = At(zero, 0, 0);
    EXPECT_NEAR(p.x, 0, 1e-12);
    EXPECT_NEAR(p.y, 0, 1e-12);
    const LensMapImpl padded(lens, GeometryOf({8, 6}, {8, 6}, {16, 0}), LensWorkflow::RemoveWF1);
    EXPECT_NEAR(At(padded, 7, 0).x, (7.5 - 4) * 2 + 3.5, 1e-12);  // half size 8, centre 3.5
    EXPECT_NEAR(At(padded, 7, 5).y, 5, 1e-12);

    // "Undistorted 1": zoom 0 is 1, zoom 2 halves the distance from the centre.
    const LensMapImpl zoom0(lens, GeometryOf({8, 6}, {8, 6}, {}, 0), LensWorkflow::RemoveWF1);
    const LensMapImpl zoom2(lens, GeometryOf({8, 6}, {8, 6}, {}, 2), LensWorkflow::RemoveWF1);
    EXPECT_NEAR(At(zoom0, 7, 1).x, 7, 1e-12);
    EXPECT_NEAR(At(zoom2, 7, 1).x, 3.5 + 3.5 / 2, 1e-12);
    EXPECT_NEAR(At(zoom2, 7, 1).y, 2.5 - 1.5 / 2, 1e-12);
}

TEST(LensMap, ZoomBelongsToUndistorted1Only) {
    const LensDistortion lens = Distorting(LensModel::Classic);
    for (LensWorkflow w :
         {LensWorkflow::RemoveWF2, LensWorkflow::ApplyWF2, LensWorkflow::RemoveWF0, LensWorkflow::ApplyWF0}) {
        SCOPED_TRACE(int(w));
        const LensMapImpl plain(lens, GeometryOf({20, 14}, {22, 16}), w);
        const LensMapImpl zoomed(lens, GeometryOf({20, 14}, {22, 16}, {}, 1.7), w);
        for (int y = 0; y < 16; y += 3)
            for (int x = 0; x < 22; x += 3) {
                const Position a = At(plain, x, y), b = At(zoomed, x, y);
                ASSERT_EQ(a.valid, b.valid);
                ASSERT_EQ(a.x, b.x);
                ASSERT_EQ(a.y, b.y);
            }
    }
}

TEST(LensMap, CentreOnlyLensShiftsThePictureForEveryModel) {
    for (int m = 0; m < kLensModelCount; ++m) {
        const auto model = static_cast<LensModel>(m);
        if (m >= int(LensModel::FisheyeStereographic)) continue;  // fisheyes always distort
        SCOPED_TRACE(m);
        LensDistortion lens(model);
        lens.setCoefficient(kLensParamCentreX, 0.25);
        lens.setCoefficient(kLensParamCentreY, -0.5);
        const LensMapImpl map(lens, GeometryOf({16, 10}, {16, 10}), LensWorkflow::RemoveWF2);
        EXPECT_TRUE(map.engine().identity);
        const Position p = At(map, 3, 4);
        EXPECT_NEAR(p.x, 3 + 0.25 * 8, 1e-12);
        EXPECT_NEAR(p.y, 4 - 0.5 * 5, 1e-12);
    }
    // Without a centre the plate centre is the lens centre.
    const LensMapImpl centred(LensDistortion(), GeometryOf({16, 10}, {16, 10}), LensWorkflow::ApplyWF2);
    EXPECT_NEAR(At(centred, 5, 2).x, 5, 1e-12);
}

TEST(LensMap, RemoveAndApplyInvertEachOtherForEveryModel) {
    for (int m = 0; m < kLensModelCount; ++m) {
        SCOPED_TRACE(m);
        LensDistortion lens = Distorting(static_cast<LensModel>(m));
        lens.setCoefficient(kLensParamCentreX, 0.04);
        const LensGeometry g = GeometryOf({40, 30}, {44, 32});
        for (auto pair : {std::make_pair(LensWorkflow::RemoveWF2, LensWorkflow::ApplyWF2),
                          std::make_pair(LensWorkflow::RemoveWF0, LensWorkflow::ApplyWF0)}) {
            const LensMapImpl remove(lens, g, pair.first), apply(lens, g, pair.second);
            EXPECT_FALSE(remove.engine().identity);
            // Distorted pixel -> undistorted position -> back: the undistorted position of output pixel
            // (x, y) of the apply map, fed to the remove map's rule, must give (x, y) again.
            int checked = 0;
            for (int y = 8; y < 22; y += 4)
                for (int x = 10; x < 30; x += 5) {
                    const Position u = At(apply, x, y);
                    if (!u.valid) continue;
                    const int ux = int(std::lround(u.x)), uy = int(std::lround(u.y));
                    const Position d = At(remove, ux, uy);
                    ASSERT_TRUE(d.valid);
                    // A one-pixel move of the undistorted point moves the distorted one by about a pixel.
                    EXPECT_NEAR(d.x, x + (ux - u.x), 0.2);
                    EXPECT_NEAR(d.y, y + (uy - u.y), 0.2);
                    ++checked;
                }
            EXPECT_GT(checked, 10);
        }
    }
}

// Lenses of every model, and radial ones strong enough to fold inside the plate or with large
// tangential and negative fourth-order terms (coefficients C2, U2, V2, C4, U4, V4).
std::vector<LensDistortion> RowLenses() {
    std::vector<LensDistortion> lenses;
    for (int m = 0; m < kLensModelCount; ++m) lenses.push_back(Distorting(static_cast<LensModel>(m)));
    const double kRadial[][6] = {
        {-0.6, 0, 0, 0, 0.05, 0},       // folds
        {-0.35, 0.02, -0.01, 0, 0, 0},  // folds near the corners
        {-0.1, 0.08, -0.06, 0.02, 0.03, -0.02},
        {0.1, 0, 0, -0.3, 0, 0},
        {0.5, 0, 0, 0.3, 0, 0},
    };
    for (LensModel model : {LensModel::Radial4, LensModel::Radial4Std})
        for (const auto& c : kRadial) {
            LensDistortion lens(model);
            for (int i = 0; i < 6; ++i) lens.setCoefficient(5 + i, c[i]);
            lens.setCoefficient(kLensParamCentreY, -0.1);
            lenses.push_back(lens);
        }
    return lenses;
}

// Runs body with the processor's features (the wide row kernels where it has AVX-512), then without
// AVX-512 (the plain row kernels).
void WithEveryRowKernel(const std::function<void()>& body) {
    ensureGlobalSetup();
    const uint32_t saved = cpu_features;
    for (uint32_t cleared : {0u, kCpuAvx512F}) {
        SCOPED_TRACE(testing::Message() << "features cleared " << cleared);
        cpu_features = saved & ~cleared;
        body();
    }
    cpu_features = saved;
}

// Whether a row's float could be the rounding of a position within 1e-9 px of the single position want
// (the row kernels run their own algorithm; the other lenses' rows are the single positions rounded).
bool NearPosition(float got, double want) { return float(want - 1e-9) <= got && got <= float(want + 1e-9); }

TEST(LensMap, RowsMatchSinglePositionsCachedOrNot) {
    WithEveryRowKernel([] {
        for (const LensDistortion& lens : RowLenses()) {
            SCOPED_TRACE(testing::Message()
                         << "model " << int(lens.model) << " a0 " << lens.coefficient(5).value_or(0));
            // Narrow rows, and rows long enough for the Newton rows to take several vectors at once.
            for (auto size : {PixelSize{33, 9}, PixelSize{300, 4}})
                for (LensWorkflow w : {LensWorkflow::RemoveWF2, LensWorkflow::ApplyWF2}) {
                    const LensMapImpl map(lens, GeometryOf(size, {size.width + 4, size.height + 2}), w);
                    const int width = w == LensWorkflow::RemoveWF2 ? size.width + 4 : size.width;
                    const int height = w == LensWorkflow::RemoveWF2 ? size.height + 2 : size.height;
                    std::vector<float> scratch(2 * (width + 8));
                    for (int pass = 0; pass < 2; ++pass)  // the second pass reads the cache
                        for (int y = -1; y <= height; ++y)
                            for (auto span : {std::make_pair(0, width), std::make_pair(-3, width + 4),
                                              std::make_pair(5, 9)}) {
                                const float* row = map.sourceRow(y, span.first, span.second, scratch.data());
                                for (int x = span.first; x < span.second; ++x) {
                                    const Position p = At(map, x, y);
                                    const float* got = row + 2 * (x - span.first);
                                    if (!p.valid) {
                                        ASSERT_TRUE(std::isnan(got[0]) && std::isnan(got[1]))
                                            << x << "," << y;
                                        continue;
                                    }
                                    ASSERT_TRUE(NearPosition(got[0], p.x))
                                        << x << "," << y << " pass " << pass;
                                    ASSERT_TRUE(NearPosition(got[1], p.y)) << x << "," << y;
                                }
                            }
                }
        }
    });
}

// The positions of a whole map computed by 1, 3 or 8 threads, each taking bands of rows or tiles of
// columns, under every row kernel: the same bits, so that a frame does not depend on the thread count.
TEST(LensMap, RowsDoNotDependOnThreadsOrSpans) {
    const PixelSize size{2500, 96};
    LensDistortion lens(LensModel::Radial4Std);
    lens.setCoefficient(5, -0.3);
    lens.setCoefficient(6, 0.02);
    lens.setCoefficient(8, 0.05);
    const auto render = [&](int threads, int tileWidth) {
        const LensMapImpl map(lens, GeometryOf(size, size), LensWorkflow::RemoveWF2);
        std::vector<float> positions(2 * size_t(size.width) * size.height);
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&, t] {
                std::vector<float> scratch(2 * size_t(tileWidth));
                for (int y = t * size.height / threads; y < (t + 1) * size.height / threads; ++y)
                    for (int x0 = 0; x0 < size.width; x0 += tileWidth) {
                        const int x1 = std::min(size.width, x0 + tileWidth);
                        const float* row = map.sourceRow(y, x0, x1, scratch.data());
                        std::memcpy(&positions[2 * (size_t(y) * size.width + x0)], row,
                                    sizeof(float) * 2 * (x1 - x0));
                    }
            });
        for (auto& w : workers) w.join();
        return positions;
    };
    WithEveryRowKernel([&] {
        const std::vector<float> one = render(1, size.width);
        for (auto setup : {std::make_pair(3, size.width), std::make_pair(8, size.width),
                           std::make_pair(3, 700), std::make_pair(8, 333)}) {
            const std::vector<float> other = render(setup.first, setup.second);
            EXPECT_EQ(std::memcmp(one.data(), other.data(), sizeof(float) * one.size()), 0)
                << setup.first << " threads, tiles of " << setup.second;
        }
    });
}

TEST(LensMap, ConcurrentRowsAgree) {
    const LensMapImpl map(Distorting(LensModel::Radial4Std), GeometryOf({64, 48}, {64, 48}),
                          LensWorkflow::RemoveWF2);
    std::vector<std::vector<float>> results(6, std::vector<float>(64 * 48 * 2));
    std::vector<std::thread> threads;
    for (size_t t = 0; t < results.size(); ++t)
        threads.emplace_back([&map, &results, t] {
            std::vector<float> scratch(128);
            for (int i = 0; i < 48; ++i) {
                const int y = int((i + 7 * t) % 48);
                const float* row = map.sourceRow(y, 0, 64, scratch.data());
                std::copy(row, row + 128, results[t].begin() + y * 128);
            }
        });
    for (auto& t : threads) t.join();
    for (size_t t = 1; t < results.size(); ++t)
        for (size_t i = 0; i < results[0].size(); ++i)
            ASSERT_TRUE(results[t][i] == results[0][i] ||
                        (std::isnan(results[t][i]) && std::isnan(results[0][i])));
}

}  // namespace
