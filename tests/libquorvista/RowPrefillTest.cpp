// Helpers of a render's bands fill the lens map's rows from the far end of each band under way, the
// same bits as the band's own thread would have computed, and stop where that thread has come.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "libquorvista/LensMap.h"
#include "libquorvista/RowPrefill.h"
#include "tests/libquorvista/LensGeometryOf.h"

namespace {

using namespace QuorvistaLib;

constexpr PixelSize kSize{640, 60};

LensDistortion Lens() {
    LensDistortion lens(LensModel::Radial4Std);
    lens.setCoefficient(5, -0.3);
    lens.setCoefficient(8, 0.05);
    return lens;
}

std::unique_ptr<LensMapImpl> NewMap() {
    return std::make_unique<LensMapImpl>(Lens(), GeometryOf(kSize, kSize), LensWorkflow::RemoveWF2);
}

// Row y of the map as its band's thread would read it.
std::vector<float> Row(const LensMapImpl& map, int y) {
    std::vector<float> scratch(2 * size_t(kSize.width));
    const float* row = map.sourceRow(y, 0, kSize.width, scratch.data());
    return std::vector<float>(row, row + scratch.size());
}

const auto kNever = [] { return false; };

// Three bands whose threads have come 0, 5 and all 20 rows; four helpers fill the rest at once.
TEST(RowPrefill, HelpersFillTheRestOfEveryBandWithTheSameBits) {
    const auto reference = NewMap();
    const auto map = NewMap();
    RowPrefill prefill(*map, 0, kSize.width);
    const int done[] = {0, 5, 20};
    for (int b = 0; b < 3; ++b) {
        prefill.bandStarted(20 * b, 20);
        for (int y = 20 * b; y < 20 * b + done[b]; ++y) Row(*map, y);
    }
    std::vector<std::thread> helpers;
    for (int t = 0; t < 4; ++t) helpers.emplace_back([&] { prefill.help(kNever); });
    for (std::thread& t : helpers) t.join();
    for (int y = 0; y < kSize.height; ++y) {
        ASSERT_TRUE(map->rowCached(y)) << "row " << y;
        EXPECT_EQ(Row(*map, y), Row(*reference, y)) << "row " << y;
    }
}

// A helper that finds a kept row has met the band's thread: it leaves the rows above to that thread.
TEST(RowPrefill, HelpersStopWhereTheBandsThreadHasCome) {
    const auto map = NewMap();
    RowPrefill prefill(*map, 0, kSize.width);
    prefill.bandStarted(0, kSize.height);
    Row(*map, 30);  // the band's thread is at row 30; rows 0..29 it has done without keeping (say)
    prefill.help(kNever);
    for (int y = 0; y < kSize.height; ++y) EXPECT_EQ(map->rowCached(y), y >= 30) << "row " << y;
}

TEST(RowPrefill, NoHelpForPartRowsOrWhenStopped) {
    const struct {
        const char* name;
        int x0, x1;
        bool stop;
    } kCases[] = {{"left part", 0, kSize.width - 1, false}, {"right part", 1, kSize.width, false},
                  {"stopped", 0, kSize.width, true}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto map = NewMap();
        RowPrefill prefill(*map, c.x0, c.x1);
        prefill.bandStarted(0, kSize.height);
        prefill.help([&] { return c.stop; });
        for (int y = 0; y < kSize.height; ++y) EXPECT_FALSE(map->rowCached(y)) << "row " << y;
    }
}

}  // namespace
