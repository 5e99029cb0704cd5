#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "Mave/Base/CpuFeatures.h"
#include "libquorvista/LensMap.h"

namespace {

using namespace QuorvistaLib;

LensGeometry Geometry(PixelSize distorted, PixelSize undistorted, PixelSize padded = {0, 0},
                      double zoom = 1) {
    LensGeometry g;
    g.distortedSize = distorted;
    g.undistortedSize = undistorted;
    g.paddedSize = padded;
    g.zoomFactor = zoom;
    return g;
}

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
    const LensMapImpl map(LensDistortion(LensModel::Radial4Std), Geometry({7, 5}, {7, 5}),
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
    const LensMapImpl zero(lens, Geometry({0, 0}, {0, 0}), LensWorkflow::RemoveWF2);
    const Position p = At(zero, 0, 0);
    EXPECT_NEAR(p.x, 0, 1e-12);
    EXPECT_NEAR(p.y, 0, 1e-12);
    const LensMapImpl padded(lens, Geometry({8, 6}, {8, 6}, {16, 0}), LensWorkflow::RemoveWF1);
    EXPECT_NEAR(At(padded, 7, 0).x, (7.5 - 4) * 2 + 3.5, 1e-12);  // half size 8, centre 3.5
    EXPECT_NEAR(At(padded, 7, 5).y, 5, 1e-12);

    // "Undistorted 1": zoom 0 is 1, zoom 2 halves the distance from the centre.
    const LensMapImpl zoom0(lens, Geometry({8, 6}, {8, 6}, {}, 0), LensWorkflow::RemoveWF1);
    const LensMapImpl zoom2(lens, Geometry({8, 6}, {8, 6}, {}, 2), LensWorkflow::RemoveWF1);
    EXPECT_NEAR(At(zoom0, 7, 1).x, 7, 1e-12);
    EXPECT_NEAR(At(zoom2, 7, 1).x, 3.5 + 3.5 / 2, 1e-12);
    EXPECT_NEAR(At(zoom2, 7, 1).y, 2.5 - 1.5 / 2, 1e-12);
}

TEST(LensMap, ZoomBelongsToUndistorted1Only) {
    const LensDistortion lens = Distorting(LensModel::Classic);
    for (LensWorkflow w :
         {LensWorkflow::RemoveWF2, LensWorkflow::ApplyWF2, LensWorkflow::RemoveWF0, LensWorkflow::ApplyWF0}) {
        SCOPED_TRACE(int(w));
        const LensMapImpl plain(lens, Geometry({20, 14}, {22, 16}), w);
        const LensMapImpl zoomed(lens, Geometry({20, 14}, {22, 16}, {}, 1.7), w);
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
        const LensMapImpl map(lens, Geometry({16, 10}, {16, 10}), LensWorkflow::RemoveWF2);
        EXPECT_TRUE(map.engine().identity);
        const Position p = At(map, 3, 4);
        EXPECT_NEAR(p.x, 3 + 0.25 * 8, 1e-12);
        EXPECT_NEAR(p.y, 4 - 0.5 * 5, 1e-12);
    }
    // Without a centre the plate centre is the lens centre.
    const LensMapImpl centred(LensDistortion(), Geometry({16, 10}, {16, 10}), LensWorkflow::ApplyWF2);
    EXPECT_NEAR(At(centred, 5, 2).x, 5, 1e-12);
}

TEST(LensMap, RemoveAndApplyInvertEachOtherForEveryModel) {
    for (int m = 0; m < kLensModelCount; ++m) {
        SCOPED_TRACE(m);
        LensDistortion lens = Distorting(static_cast<LensModel>(m));
        lens.setCoefficient(kLensParamCentreX, 0.04);
        const LensGeometry g = Geometry({40, 30}, {44, 32});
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

TEST(LensMap, RowsMatchSinglePositionsCachedOrNot) {
    WithEveryRowKernel([] {
        for (const LensDistortion& lens : RowLenses()) {
            SCOPED_TRACE(testing::Message()
                         << "model " << int(lens.model) << " a0 " << lens.coefficient(5).value_or(0));
            // Narrow rows, and rows long enough for the Newton rows to take several vectors at once.
            for (auto size : {PixelSize{33, 9}, PixelSize{300, 4}})
                for (LensWorkflow w : {LensWorkflow::RemoveWF2, LensWorkflow::ApplyWF2}) {
                    const LensMapImpl map(lens, Geometry(size, {size.width + 4, size.height + 2}), w);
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
                                    ASSERT_EQ(got[0], float(p.x)) << x << "," << y << " pass " << pass;
                                    ASSERT_EQ(got[1], float(p.y)) << x << "," << y;
                                }
                            }
                }
        }
    });
}

// The engine's position of every pixel of a large plate, rows of every kernel against it to the
// bit: a render farm that mixes processors must make the same frames. Strong lenses fold inside the
// plate; the padded, zoomed workflow takes other scales and offsets.
TEST(LensMap, WideRowsAreTheEnginesPositionsToTheBit) {
    const PixelSize size{3001, 1500};
    const std::vector<int> rows = [&] {
        std::vector<int> r;
        for (int y = 0; y < size.height; y += 17) r.push_back(y);
        r.push_back(size.height - 1);
        return r;
    }();
    const struct {
        LensWorkflow workflow;
        LensGeometry geometry;
    } kSetups[] = {{LensWorkflow::RemoveWF2, Geometry(size, size)},
                   {LensWorkflow::ApplyWF2, Geometry(size, size)},
                   {LensWorkflow::RemoveWF1, Geometry({2801, 1400}, size, {3101, 1500}, 1.07)}};
    const auto bits = [](float f) {
        uint32_t b;
        std::memcpy(&b, &f, sizeof b);
        return b;
    };
    std::vector<LensDistortion> lenses{LensDistortion(LensModel::Radial4Std)};  // an identity engine
    lenses[0].setCoefficient(kLensParamCentreX, 0.03);
    for (const LensDistortion& lens : RowLenses())
        if (lens.model == LensModel::Radial4 || lens.model == LensModel::Radial4Std) lenses.push_back(lens);
    for (const LensDistortion& lens : lenses) {
        for (const auto& setup : kSetups) {
            SCOPED_TRACE(testing::Message()
                         << "model " << int(lens.model) << " a0 " << lens.coefficient(5).value_or(0)
                         << " workflow " << int(setup.workflow));
            const LensMapImpl engine(lens, setup.geometry, setup.workflow);
            EXPECT_EQ(engine.engine().identity, &lens == &lenses[0]);
            std::vector<float> want;
            for (int y : rows)
                for (int x = 0; x < size.width; ++x) {
                    const Position p = At(engine, x, y);
                    want.push_back(p.valid ? float(p.x) : std::nanf(""));
                    want.push_back(p.valid ? float(p.y) : std::nanf(""));
                }
            WithEveryRowKernel([&] {
                const LensMapImpl map(lens, setup.geometry, setup.workflow);
                std::vector<float> scratch(2 * size.width);
                int differing = 0;
                const float* expected = want.data();
                for (int y : rows) {
                    const float* row = map.sourceRow(y, 0, size.width, scratch.data());
                    for (int i = 0; i < 2 * size.width; ++i, ++expected)
                        differing +=
                            std::isnan(*expected) ? !std::isnan(row[i]) : bits(row[i]) != bits(*expected);
                }
                EXPECT_EQ(differing, 0);
            });
        }
    }
}

TEST(LensMap, ConcurrentRowsAgree) {
    const LensMapImpl map(Distorting(LensModel::Radial4Std), Geometry({64, 48}, {64, 48}),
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
