// The radial row kernels in one lane (built here), in AVX and, where the processor has it, in AVX-512:
// the same bits on every path and for every span of a row, the Newton rows' side-by-side steps the general
// step's doubles, and the engine's positions to within 1e-9 px.

#include "tests/libquorvista/RadialLanesScalar.h"
// The kernels follow the lanes they are built for.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Mave/Base/CpuFeatures.h"
#include "libquorvista/LensMap.h"
#include "libquorvista/RadialRowKernels.h"
#include "tests/libquorvista/LensGeometryOf.h"

namespace {

using namespace QuorvistaLib;

// Radial lenses (coefficients C2, U2, V2, C4, U4, V4) of both models: the benchmark's, ones that fold
// inside the plate, large tangential and negative fourth-order terms; and an identity engine.
std::vector<LensDistortion> Lenses() {
    const double kRadial[][6] = {
        {-0.06, 0.0015, 0, 0.012, 0, 0},         {-0.7, 0, 0, 0, 0.06, 0},  {-0.3, 0.03, -0.01, 0, 0, 0},
        {-0.12, 0.09, -0.05, 0.03, 0.02, -0.03}, {0.15, 0, 0, -0.25, 0, 0}, {0.6, -0.02, 0, 0.35, 0, 0},
    };
    std::vector<LensDistortion> lenses{LensDistortion(LensModel::Radial4Std)};
    lenses[0].setCoefficient(kLensParamCentreX, 0.03);
    for (LensModel model : {LensModel::Radial4, LensModel::Radial4Std})
        for (const auto& c : kRadial) {
            LensDistortion lens(model);
            for (int i = 0; i < 6; ++i) lens.setCoefficient(5 + i, c[i]);
            lens.setCoefficient(kLensParamCentreY, -0.08);
            lenses.push_back(lens);
        }
    return lenses;
}

uint32_t Bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// Columns x0 .. x0 + count − 1 of row y by one path.
using RowPath = void (*)(const double*, RadialRowKind, const RowMap&, int, float*);

std::vector<float> Row(RowPath path, const LensMapImpl& map, int y, int x0, int count) {
    std::vector<float> out(2 * size_t(count));
    const RadialRowTask task = map.radialRowTask(y, x0);
    path(task.a, task.kind, task.map, count, out.data());
    return out;
}

void ScalarRow(const double* a, RadialRowKind kind, const RowMap& m, int count, float* out) {
    RadialRow(a, kind, m, count, out);
}

// Differing float bits of columns x0 .. x0 + count − 1 of a span from column a0 and of a whole row.
int Differing(const std::vector<float>& a, int a0, const std::vector<float>& row, int x0, int count) {
    int differing = 0;
    for (int i = 0; i < 2 * count; ++i)
        differing += Bits(a[size_t(2 * (x0 - a0) + i)]) != Bits(row[size_t(2 * x0 + i)]);
    return differing;
}

TEST(RadialRowKernels, EveryPathAndSpanGivesTheSameBitsAndTheEnginesPositions) {
    ensureGlobalSetup();
    const uint32_t wide = kCpuAvx512F | kCpuAvx512Dq;
    const bool hasWide = (cpu_features & wide) == wide;
    std::vector<RowPath> paths{RadialRowPlain};
    if (hasWide)
        paths.push_back(RadialRowWide);
    else
        std::printf("no AVX-512 on this processor: its path is not compared\n");
    const PixelSize size{3001, 1500};
    const struct {
        LensWorkflow workflow;
        LensGeometry geometry;
    } kSetups[] = {{LensWorkflow::RemoveWF2, GeometryOf(size, size)},
                   {LensWorkflow::ApplyWF2, GeometryOf(size, size)},
                   {LensWorkflow::RemoveWF1, GeometryOf({2801, 1400}, size, {3101, 1500}, 1.07)}};
    // Spans that start and end inside chains and blocks, before the row and past it.
    const int kSpans[][2] = {
        {-3, 10}, {5, 4}, {1020, 9}, {1023, 1030}, {size.width - 7, 7}, {-3, size.width + 4}};
    for (const LensDistortion& lens : Lenses())
        for (const auto& setup : kSetups) {
            SCOPED_TRACE(testing::Message()
                         << "model " << int(lens.model) << " C2 " << lens.coefficient(5).value_or(0)
                         << " workflow " << int(setup.workflow));
            const LensMapImpl map(lens, setup.geometry, setup.workflow);
            ASSERT_TRUE(map.hasWideRows());
            int validityDiffers = 0, valid = 0;
            double farthest = 0;
            for (int y = 0; y < size.height; y += y % 97 == 0 ? 1 : 37) {
                std::vector<double> precise(2 * size_t(size.width));
                const RadialRowTask task = map.radialRowTask(y, 0);
                RadialRow(task.a, task.kind, task.map, size.width, precise.data());
                for (int x = 0; x < size.width; ++x) {
                    double sx, sy;
                    const bool inside = map.sourcePosition(x, y, &sx, &sy);
                    const double* got = &precise[2 * size_t(x)];
                    validityDiffers += inside == std::isnan(got[0]);
                    if (!inside || std::isnan(got[0])) continue;
                    ++valid;
                    farthest = std::max({farthest, std::fabs(got[0] - sx), std::fabs(got[1] - sy)});
                }
                // The side-by-side steps of settled columns, against the general step for every column.
                if (task.kind == RadialRowKind::Newton) {
                    std::vector<double> general(precise.size());
                    NewtonRow<double, false>(Radial4{task.a}, task.map, size.width, general.data());
                    ASSERT_EQ(std::memcmp(general.data(), precise.data(), sizeof(double) * precise.size()), 0)
                        << y;
                }
                // Every path, for the whole row and for every span, against the scalar build's whole row.
                const std::vector<float> scalar = Row(ScalarRow, map, y, 0, size.width);
                for (RowPath path : paths)
                    for (const auto& span : kSpans) {
                        const std::vector<float> part = Row(path, map, y, span[0], span[1]);
                        const int x0 = std::max(span[0], 0), x1 = std::min(span[0] + span[1], size.width);
                        ASSERT_EQ(Differing(part, span[0], scalar, x0, x1 - x0), 0)
                            << y << " from " << span[0];
                    }
            }
            EXPECT_EQ(validityDiffers, 0);
            EXPECT_GT(valid, size.width * 10);
            EXPECT_LE(farthest, 1e-9);
        }
}

}  // namespace
