/*
 * Checks the mean weighted difference between a reference patch and a source warped through four
 * corners, against a plain sum in double over an image from the serial warper. A Comparison
 * bundles the inputs, Merit runs either form on them, and PlainMerit gives the value that both
 * must reach on each kind of pool. Input that cannot be compared must give 1000 and a weight of 0.
 * The last two tests hold the variants, quads scored together and a serial comparison with a
 * cut-off, to the exact result of the ordinary forms.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Mave/Main/planar/ZWarpFOM.h"
#include "Mave/Main/planar/ZWarper.h"
#include "tests/Mave/Main/numerics/PoolRuns.h"
#include "tests/Mave/Main/planar/WarpFixtures.h"

namespace {

constexpr int kW = 45, kH = 21;  // a patch of three 16-float plane rows

// One patch comparison: a source on a 64 x 48 frame, corners and a reference patch.
struct Comparison {
    WarpSource source;
    std::vector<Vector> corners = SkewCorners();
    ImagePtr ref;

    // A warp has its weight plane in front, so sources of 1 or 2 channels need a 2-plane reference
    // and those of 3 or 4 a 4-plane one. The next seed makes the reference differ from the source.
    Comparison(int sourceChannels, uint32_t seed)
        : source(64, 48, sourceChannels, 0, 0, 64, 48, seed),
          ref(RandomSource(kW, kH, sourceChannels < 3 ? 2 : 4, 0, 0, 0, 0, seed + 1)) {}
    // A scratch image in ref's layout with a row for every worker of the largest pool and then some.
    ImagePtr Scratch(int rows = 16) const { return Filled(kW, rows, ref->channels, kUnwritten); }
};

const char* kForms[] = {"parallel", "serial"};

// The figure of merit of either form; the serial one warps into scratch row 3.
double Merit(const char* form, const Comparison& c, ZPImage* scratch, const QvRect& rect, double* weightSum,
             int perspective = 1) {
    // This compares pointers, so form must be an element of kForms; an equal string from elsewhere
    // could run the serial form.
    if (form == kForms[0])
        return ZParWarpFOM(c.ref.get(), scratch, &c.source.rd, c.corners.data(), perspective, kW, kH, rect,
                           weightSum);
    return ZSerWarpFOM(c.ref.get(), scratch, &c.source.rd, c.corners.data(), perspective, kW, kH, 3, rect,
                       weightSum);
}

// The weighted mean absolute difference of ref and the warped patch over rect, in double.
double PlainMerit(const Comparison& c, const QvRect& rect, double* weightSum) {
    ImagePtr warped(ZSerWarper(nullptr, &c.source.rd, c.corners.data(), 1, kW, kH, {0, 0, kW - 1, kH - 1}));
    double error = 0.0, weight = 0.0;
    for (int y = rect.top; y <= rect.bottom; ++y)
        for (int x = rect.left; x <= rect.right; ++x) {
            // Plane 0 holds the weights and a pixel counts by the product of both: 0.5 and 0.8
            // give g = 0.4, and a colour difference of 10 then adds 4 to the error.
            const double g = double(PlaneAt(*c.ref, x, y, 0)) * PlaneAt(*warped, x, y, 0);
            weight += g;
            for (int p = 1; p < c.ref->channels; ++p)
                error += std::fabs(g * (PlaneAt(*c.ref, x, y, p) - PlaneAt(*warped, x, y, p)));
        }
    *weightSum = weight;
    // Four planes are one weight and three colours, so the sum is divided by 3 times the weight. A
    // rectangle without common weight would give NaN.
    return error / (weight * (c.ref->channels - 1));
}

}  // namespace

TEST(ZWarpFOM, IsTheWeightedMeanDifferencePerColourChannel) {
    // The whole patch, columns that start and end inside blocks of eight, and two columns by two
    // rows, since the serial form compares no single column or row.
    const QvRect kRects[] = {{0, 0, kW - 1, kH - 1}, {3, 2, 33, 17}, {17, 4, 18, 5}};
    for (int channels : {1, 2, 3, 4}) {
        const Comparison c(channels, 40u + channels);
        for (const QvRect& rect : kRects) {
            double plainWeight;
            const double plain = PlainMerit(c, rect, &plainWeight);
            ASSERT_GT(plainWeight, 0.0);
            for (const char* form : kForms)
                ForEachPool([&](PoolKind pool) {
                    SCOPED_TRACE(testing::Message() << channels << " source channels, rectangle from "
                                                    << rect.left << ", " << form << ", " << PoolName(pool));
                    ImagePtr scratch = c.Scratch();
                    double weight = -1.0;
                    EXPECT_NEAR(Merit(form, c, scratch.get(), rect, &weight), plain, 1e-6 * plain);
                    EXPECT_NEAR(weight, plainWeight, 1e-6 * plainWeight);
                    EXPECT_EQ(scratch->whiteLevel, 255.0f);
                });
        }
    }
}

TEST(ZWarpFOM, PatchComparedWithItselfIsZero) {
    for (int channels : {2, 4}) {
        Comparison c(channels, 9u);
        const QvRect all{0, 0, kW - 1, kH - 1};
        // With the reference replaced by the warp of the same corners, an exact 0 holds only while
        // both forms sample bit for bit as ZParWarper does.
        c.ref.reset(ZParWarper(nullptr, &c.source.rd, c.corners.data(), 1, kW, kH, all));
        for (const char* form : kForms)
            ForEachPool([&](PoolKind pool) {
                SCOPED_TRACE(testing::Message()
                             << channels << " channels, " << form << ", " << PoolName(pool));
                ImagePtr scratch = c.Scratch();
                double weight = 0.0;
                EXPECT_EQ(Merit(form, c, scratch.get(), all, &weight), 0.0);
                EXPECT_GT(weight, 0.0);
            });
    }
}

TEST(ZWarpFOM, NoCommonWeightGivesNoMatch) {
    Comparison c(4, 3u);
    // The first stride floats of a row are its weight plane, while rowPitch steps over all planes
    // of the row. Only the weights are cleared, so each product of weights is 0 whatever the
    // colours are.
    for (int y = 0; y < kH; ++y) std::fill_n(c.ref->data + int64_t{y} * c.ref->rowPitch, c.ref->stride, 0.0f);
    for (const char* form : kForms) {
        ImagePtr scratch = c.Scratch();
        double weight = -1.0;
        EXPECT_EQ(Merit(form, c, scratch.get(), {0, 0, kW - 1, kH - 1}, &weight), 1000.0) << form;
        EXPECT_EQ(weight, 0.0) << form;
    }
}

TEST(ZWarpFOM, RectangleRulesDifferByForm) {
    const Comparison c(2, 77u);
    // The forms part where two edges are equal: the parallel one compares a single column or row,
    // while the serial one needs right above left and bottom above top. Reversed edges give no
    // match in either, so a caller that switches forms must mind thin rectangles.
    const struct {
        const char* name;
        QvRect rect;
        bool parallelCompares, serialCompares;
    } kCases[] = {
        {"one column", {9, 0, 9, kH - 1}, true, false},
        {"one row", {0, 6, kW - 1, 6}, true, false},
        {"left past right", {10, 0, 9, kH - 1}, false, false},
        {"top past bottom", {0, 7, kW - 1, 6}, false, false},
    };
    for (const auto& k : kCases)
        for (const char* form : kForms) {
            SCOPED_TRACE(testing::Message() << k.name << ", " << form);
            ImagePtr scratch = c.Scratch();
            double weight = -1.0;
            const double merit = Merit(form, c, scratch.get(), k.rect, &weight);
            if (form == kForms[0] ? k.parallelCompares : k.serialCompares) {
                double plainWeight;
                EXPECT_NEAR(merit, PlainMerit(c, k.rect, &plainWeight), 1e-5);
                EXPECT_NEAR(weight, plainWeight, 1e-5);
            } else {
                EXPECT_EQ(merit, 1000.0);
                EXPECT_EQ(weight, 0.0);
            }
        }
}

TEST(ZWarpFOM, MismatchedImagesGiveNoMatch) {
    const QvRect all{0, 0, kW - 1, kH - 1};
    Comparison c(4, 12u);
    // 61 columns need a longer stride than 45, and two planes are not the reference's four, so
    // neither of these scratch images has the layout of ref.
    ImagePtr wide = Filled(kW + 16, 16, 4, 0.0f), twoPlanes = Filled(kW, 16, 2, 0.0f), scratch = c.Scratch();
    const Comparison gray(1, 12u);
    const struct {
        const char* name;
        const ZPImage* ref;
        ZPImage* scratch;
        const ResampleData* source;
        QvRect rect;
    } kCases[] = {
        {"no reference", nullptr, scratch.get(), &c.source.rd, all},
        {"no scratch", c.ref.get(), nullptr, &c.source.rd, all},
        {"no source", c.ref.get(), scratch.get(), nullptr, all},
        {"scratch of another stride", c.ref.get(), wide.get(), &c.source.rd, all},
        {"scratch of other planes", c.ref.get(), twoPlanes.get(), &c.source.rd, all},
        {"source warping other planes", c.ref.get(), scratch.get(), &gray.source.rd, all},
        {"rectangle past the patch", c.ref.get(), scratch.get(), &c.source.rd, {0, 0, kW, kH - 1}},
    };
    for (const auto& k : kCases) {
        double weight = -1.0;
        EXPECT_EQ(ZParWarpFOM(k.ref, k.scratch, k.source, c.corners.data(), 1, kW, kH, k.rect, &weight),
                  1000.0)
            << k.name;
        EXPECT_EQ(weight, 0.0) << k.name;
        weight = -1.0;
        EXPECT_EQ(ZSerWarpFOM(k.ref, k.scratch, k.source, c.corners.data(), 1, kW, kH, 0, k.rect, &weight),
                  1000.0)
            << k.name;
        EXPECT_EQ(weight, 0.0) << k.name;
    }
    // The scratch image has rows 0 to 15, so these are the nearest rows outside it on either side.
    // The weight pointer may be null.
    for (int row : {-1, 16})
        EXPECT_EQ(ZSerWarpFOM(c.ref.get(), scratch.get(), &c.source.rd, c.corners.data(), 1, kW, kH, row, all,
                              nullptr),
                  1000.0)
            << row;
}

TEST(ZWarpFOM, OneScratchRowServesAnyPool) {
    const Comparison c(4, 31u);
    const QvRect all{0, 0, kW - 1, kH - 1};
    double plainWeight;
    const double plain = PlainMerit(c, all, &plainWeight);
    // Many workers share a scratch image of one row here, so there is no row for each, and the
    // merit must still come out the same.
    WithPool(PoolKind::kMany, [&] {
        ImagePtr oneRow = c.Scratch(1);
        EXPECT_NEAR(
            ZParWarpFOM(c.ref.get(), oneRow.get(), &c.source.rd, c.corners.data(), 1, kW, kH, all, nullptr),
            plain, 1e-6 * plain);
    });
}

// Quads scored side by side give each quad's own figure of merit bit for bit, on every pool; an empty
// rectangle or no corners give 1000 for all.
TEST(ZWarpFOM, QuadsSideBySideGiveTheirOwnMerits) {
    for (int channels : {1, 4}) {
        const Comparison c(channels, 41u + channels);
        std::vector<Vector> quads;
        // Quad k is the base quad moved by 0.03 k and -0.02 k, so quad 2 lies 0.06 and -0.04 away.
        // Each quad takes four vectors in a row, which is why quad k starts at 4 * k below.
        for (int k = 0; k < 3; ++k)
            for (Vector v : c.corners) quads.push_back({v.x + 0.03 * k, v.y - 0.02 * k, v.z});
        const QvRect rect{2, 1, kW - 4, kH - 2};
        ForEachPool([&](PoolKind kind) {
            SCOPED_TRACE(testing::Message() << channels << " channels, " << PoolName(kind));
            ImagePtr scratch = c.Scratch(1);
            double together[3];
            ZParWarpFOMs(c.ref.get(), scratch.get(), &c.source.rd, quads.data(), 3, 1, kW, kH, rect,
                         together);
            for (int k = 0; k < 3; ++k) {
                const double alone = ZParWarpFOM(c.ref.get(), scratch.get(), &c.source.rd,
                                                 quads.data() + 4 * k, 1, kW, kH, rect, nullptr);
                // Without this check two failed comparisons would agree on 1000, and the
                // comparison of bits would prove nothing.
                EXPECT_LT(alone, 1000.0);
                EXPECT_EQ(std::memcmp(&together[k], &alone, sizeof alone), 0) << "quad " << k;
            }
            double none[2];
            ZParWarpFOMs(c.ref.get(), scratch.get(), &c.source.rd, quads.data(), 2, 1, kW, kH, {5, 1, 4, 3},
                         none);
            EXPECT_EQ(none[0], 1000.0);
            EXPECT_EQ(none[1], 1000.0);
            ZParWarpFOMs(c.ref.get(), scratch.get(), &c.source.rd, nullptr, 2, 1, kW, kH, rect, none);
            EXPECT_EQ(none[0], 1000.0);
        });
    }
}

TEST(ZWarpFOM, CutOffComparisonGivesUpOnlyWhenCertainlyAbove) {
    const QvRect all{0, 0, kW - 1, kH - 1};
    for (int channels : {1, 2, 3, 4}) {
        SCOPED_TRACE(testing::Message() << channels << " source channels");
        Comparison c(channels, 60u + channels);
        ImagePtr scratch = c.Scratch();
        auto below = [&](double bound, double cutoff) {
            return ZSerWarpFOMBelow(c.ref.get(), scratch.get(), &c.source.rd, c.corners.data(), 1, kW, kH, 3,
                                    all, bound, cutoff);
        };
        const double full = Merit(kForms[1], c, scratch.get(), all, nullptr);
        // While no weight is negative, the error can only grow and the weight cannot pass this
        // bound. The error so far, divided by the bound and the number of colours, is then a floor
        // under the final merit, so once it exceeds the cut-off the remaining rows cannot bring it
        // back.
        const double bound = ZWarpFOMWeightBound(c.ref.get(), &c.source.rd, all);
        ASSERT_GT(bound, 0.0);
        // A cut-off at or above the figure of merit never stops it, and the finished value is exact.
        EXPECT_EQ(below(bound, full), full);
        EXPECT_EQ(below(bound, 2 * full), full);
        // A bound of 0 stands for no bound: even a cut-off at a hundredth of the merit must not
        // stop the comparison.
        EXPECT_EQ(below(0.0, full / 100), full);
        // Unweighted sources give every in-image sample weight 1, so the bound is near the true weight.
        if (channels % 2) {
            EXPECT_EQ(below(bound, full / 2), INFINITY);
        }
        // A negative weight leaves no bound.
        c.ref->data[5] = -0.5f;
        // Element 5 is column 5 of row 0 in the weight plane.
        EXPECT_EQ(ZWarpFOMWeightBound(c.ref.get(), &c.source.rd, all), 0.0);
    }
}
