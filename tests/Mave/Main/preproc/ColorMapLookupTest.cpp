#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Mave/Main/image/Pixel.h"
#include "Mave/Main/preproc/ColorMap.h"

namespace {

// A side-n lattice whose entry (r, g, b) holds f(r, g, b) / (n - 1) per channel, stored in file order.
template <class F>
void FillLattice(ColorMap& map, int n, F f) {
    map.sizeR = map.sizeG = map.sizeB = n;
    map.blueFastest = 1;
    ASSERT_TRUE(map.Build());
    for (int r = 0; r < n; ++r)
        for (int g = 0; g < n; ++g)
            for (int b = 0; b < n; ++b) {
                float rgb[3];
                f(r, g, b, rgb);
                for (float& v : rgb) v /= n - 1;
                map.StoreNext(rgb);
            }
}

void Identity(int r, int g, int b, float* rgb) {
    rgb[0] = r;
    rgb[1] = g;
    rgb[2] = b;
}

ColorCurve* Curve(std::initializer_list<double> x, std::initializer_list<double> y) {
    Tab<double> tx, ty;
    for (double v : x) tx.Append(v);
    for (double v : y) ty.Append(v);
    return ColorMap::BuildMap(tx, ty);
}

TEST(ColorMapLookup16, TopInputUsesTheLastCellAtFullFraction) {
    ColorMap map;
    // Red is 1 only on the top red plane, so a top input shows the cell and fraction it used.
    FillLattice(map, 17, [](int r, int, int, float* rgb) {
        rgb[0] = r == 16 ? 16 : 0;
        rgb[1] = rgb[2] = 16;
    });
    Pixel run[3] = {{{65535, 65535, 65535, 9}}, {{0, 0, 0, 9}}, {{4096, 100, 65535, 9}}};
    map.Lookup(run, run, 3);        // in place
    EXPECT_EQ(run[0].c[0], 65534);  // (0 * 1 + 65535 * 0xFFFF) >> 16 from cell 15
    EXPECT_EQ(run[1].c[0], 0);      // cell 0, fraction 0
    EXPECT_EQ(run[1].c[1], 65535);
    EXPECT_EQ(run[2].c[0], 0);
    for (const Pixel& p : run) EXPECT_EQ(p.c[3], 0);  // the lattice's fourth lane
}

TEST(ColorMapLookup16, LatticeInterpolatesAndCurvesComeFirst) {
    ColorMap map;
    FillLattice(map, 9, Identity);
    const Pixel in[4] = {
        {{0, 0, 0, 0}}, {{65535, 65535, 65535, 0}}, {{1000, 30000, 51234, 0}}, {{8192, 40960, 123, 0}}};
    Pixel out[4];
    map.Lookup(in, out, 4);
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(out[i].c[c], in[i].c[c], 2) << i << "," << c;

    map.curveR = Curve({0, 1}, {1, 0});
    map.Lookup(in, out, 4);
    EXPECT_NEAR(out[2].c[0], 65535 - 1000, 2);
    EXPECT_NEAR(out[2].c[1], 30000, 2);

    // Curves alone leave the fourth lane as it was.
    ColorMap curvesOnly;
    curvesOnly.curveB = Curve({0, 1}, {1, 0});
    Pixel run[1] = {{{10, 20, 30, 77}}};
    Pixel result[1] = {{{0, 0, 0, 5}}};
    curvesOnly.Lookup(run, result, 1);
    EXPECT_EQ(result[0].c[0], 10);
    EXPECT_EQ(result[0].c[1], 20);
    EXPECT_EQ(result[0].c[2], 65535 - 30);
    EXPECT_EQ(result[0].c[3], 5);
}

TEST(ColorMapLookupFloat, OutOfRangeInputsClampToTheLatticeEnds) {
    ColorMap map;
    FillLattice(map, 17, [](int r, int g, int b, float* rgb) {
        rgb[0] = 16 - r;  // reversed red shows which end was used
        rgb[1] = g;
        rgb[2] = b * b / 16.0f;
    });
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const FPixel in[5] = {{{1.0f, 1.0f, 1.0f}},
                          {{1.5f, 7.0f, 2.0f}},
                          {{-0.5f, -1.0f, nan}},
                          {{0.25f, 0.5f, 0.75f}},
                          {{0.3f, 0.6f, 0.53125f}}};
    FPixel out[5];
    map.Lookup(in, out, 5);
    EXPECT_EQ(out[0].c[0], 0.0f);
    EXPECT_EQ(out[0].c[1], 1.0f);
    EXPECT_EQ(out[0].c[2], 1.0f);
    EXPECT_EQ(out[1].c[0], 0.0f);
    EXPECT_EQ(out[1].c[2], 1.0f);
    EXPECT_EQ(out[2].c[0], 1.0f);
    EXPECT_EQ(out[2].c[1], 0.0f);
    EXPECT_EQ(out[2].c[2], 0.0f);
    EXPECT_NEAR(out[3].c[0], 0.75, 1e-6);  // on lattice points
    EXPECT_NEAR(out[3].c[2], 0.75 * 0.75, 1e-6);
    EXPECT_NEAR(out[4].c[0], 0.7, 1e-6);  // between them: linear along each axis
    EXPECT_NEAR(out[4].c[1], 0.6, 1e-6);
    EXPECT_NEAR(out[4].c[2], (64 + 81) / 512.0, 1e-6);  // half-way between b = 8 and 9
}

TEST(ColorMapLookupFloat, CurvesUseTheirKnots) {
    ColorMap map;
    map.curveG = Curve({0.25, 0.5, 0.75}, {0.2, 0.3, 0.8});
    const FPixel in[5] = {
        {{0.4f, 0.1f, 2.0f}}, {{0, 0.25f, 0}}, {{0, 0.5f, 0}}, {{0, 0.625f, 0}}, {{0, 3.0f, 0}}};
    FPixel out[5];
    map.Lookup(in, out, 5);
    EXPECT_EQ(out[0].c[0], 0.4f);  // no curve, no lattice: unchanged, even beyond 1
    EXPECT_EQ(out[0].c[2], 2.0f);
    EXPECT_NEAR(out[0].c[1], 0.2, 1e-7);  // flat below the first knot
    EXPECT_NEAR(out[1].c[1], 0.2, 1e-7);
    EXPECT_NEAR(out[2].c[1], 0.3, 1e-7);  // a knot itself
    EXPECT_NEAR(out[3].c[1], 0.55, 1e-7);
    EXPECT_NEAR(out[4].c[1], 0.8, 1e-7);  // flat above the last
}

}  // namespace
