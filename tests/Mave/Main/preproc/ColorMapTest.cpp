/*
 * Tests ColorMap without any files: curves built from knots, the lattice and its filling, and the
 * splitting of a text line into numbers. BuildMap turns input and output knots into a curve with a
 * table for 16-bit inputs, or returns null when no curve is needed or possible. For a lattice the
 * sizes and blueFastest are set first, Build then makes the tables, and StoreNext puts one entry
 * after another into both the float table, with three values per entry, and the 16-bit one, with
 * four.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <memory>

#include "Mave/Main/preproc/ColorMap.h"

namespace {

Tab<double> Knots(std::initializer_list<double> values) {
    Tab<double> t;
    for (double v : values) t.Append(v);
    return t;
}

// The unique_ptr owns the curve that BuildMap allocates, and is null where it refuses the knots.
std::unique_ptr<ColorCurve> Curve(std::initializer_list<double> x, std::initializer_list<double> y) {
    return std::unique_ptr<ColorCurve>(ColorMap::BuildMap(Knots(x), Knots(y)));
}

TEST(ColorCurve, IdentityAndUnbuildableKnotsGiveNoCurve) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The tolerance 2^-17 is about 0.00000763, so a middle output off by 0.0000076 still counts as
    // identity, while the 0.51 tested after the loop does not.
    const struct {
        const char* name;
        std::initializer_list<double> x, y;
    } kCases[] = {
        {"two-knot identity", {0, 1}, {0, 1}},
        {"within 2^-17 of identity", {0, 0.5, 1}, {0, 0.5000076, 1}},
        {"counts differ", {0, 0.5, 1}, {0, 1}},
        {"one knot", {0.5}, {0.5}},
        {"no knot", {}, {}},
        {"all knots above 1", {1.5, 2}, {0, 1}},
        {"all knots below 0", {-2, -1}, {0, 1}},
        {"not a number", {0, nan, 1}, {0, 0.5, 1}},
        {"infinite output", {0, 1}, {0, std::numeric_limits<double>::infinity()}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Curve(c.x, c.y), nullptr);
    }
    EXPECT_NE(Curve({0, 0.5, 1}, {0, 0.51, 1}), nullptr);
    EXPECT_NE(Curve({0, 1}, {1, 0}), nullptr);
}

TEST(ColorCurve, KnotsBeyondTheUnitRangeAreClippedAtItsEnds) {
    // At x = 0 this line gives 0.25 and at x = 1 it gives 0.75; those are the ends of the table
    // although no knot lies there.
    const auto curve = Curve({-0.5, 1.5}, {0, 1});  // the line y = (x + 0.5) / 2
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(curve->count, 2);
    EXPECT_EQ(curve->x[0], -0.5);           // knots are kept as given
    EXPECT_EQ(curve->table[0], 16384);      // rint(0.25 * 65535)
    EXPECT_EQ(curve->table[65535], 49151);  // rint(0.75 * 65535)
    // The exact value is 16383.75 + 16384 = 32767.75, so 32768 is expected, with one step allowed
    // for rounding.
    EXPECT_NEAR(curve->table[32768], std::rint((0.25 + 0.5 * 32768 / 65535) * 65535), 1);
}

TEST(ColorCurve, PartialRangeHoldsItsEndValuesFlat) {
    const auto curve = Curve({0.25, 0.5, 0.75}, {0.2, 0.3, 0.8});
    ASSERT_NE(curve, nullptr);
    // The first knot falls on table index 16384 and the last on 49151. Up to the one the table
    // holds 0.2 * 65535 = 13107, and from the other on 0.8 * 65535 = 52428.
    const int start = static_cast<int>(std::rint(0.25 * 65535));
    const int end = static_cast<int>(std::rint(0.75 * 65535));
    for (int k : {0, 100, start}) EXPECT_EQ(curve->table[k], std::rint(0.2 * 65535)) << k;
    for (int k : {end, end + 1, 65535}) EXPECT_EQ(curve->table[k], std::rint(0.8 * 65535)) << k;
    EXPECT_EQ(curve->table[static_cast<int>(std::rint(0.5 * 65535))], std::rint(0.3 * 65535));
    // Outputs are clamped to the 16-bit range.
    const auto steep = Curve({0, 1}, {-1, 2});
    // The line y = 3x - 1 leaves the unit range at both ends, so the table's ends are held at 0
    // and 65535.
    ASSERT_NE(steep, nullptr);
    EXPECT_EQ(steep->table[0], 0);
    EXPECT_EQ(steep->table[65535], 65535);
}

TEST(ColorMapLattice, StoreNextFillsInTheFilesOrderAndWraps) {
    for (int blueFastest : {1, 0}) {
        SCOPED_TRACE(blueFastest);
        ColorMap map;
        map.sizeR = map.sizeG = map.sizeB = 17;
        map.blueFastest = blueFastest;
        ASSERT_TRUE(map.Build());
        // lastG is the highest green index, one less than the side.
        EXPECT_EQ(map.lastG, 16);
        for (int i = 0; i < 3; ++i) {
            // Red carries the number of the write, so the third entry can be recognised by its 2.
            float rgb[3] = {float(i), 0.25f, 0.5f};
            map.StoreNext(rgb);
        }
        // The memory layout is the same for both orders; only the place of the third write
        // differs, at index 2 with blue fastest and at 2 * 17 * 17 = 578 with red fastest.
        const int third = blueFastest ? 2 : (2 * 17) * 17;  // (0, 0, 2) or (2, 0, 0)
        EXPECT_EQ(map.tableF[3 * third], 2.0f);
        EXPECT_EQ(map.table16[4 * third], 65535);  // clamped for the 16-bit form only
        EXPECT_EQ(map.table16[4 * third + 1], 16384);
        // The fourth lane of the 16-bit table is filled with 0.
        EXPECT_EQ(map.table16[4 * third + 3], 0);
        // The rest of the lattice, then one more entry that lands on the first again.
        for (int i = 3; i <= 17 * 17 * 17; ++i) {
            float rgb[3] = {0.75f, 0, 0};
            map.StoreNext(rgb);
        }
        // The loop made 4911 writes, 4914 with the first three, which is one more than the 4913
        // entries.
        EXPECT_EQ(map.tableF[0], 0.75f);
        EXPECT_EQ(map.tableF[3 * third], 2.0f);  // only the first entry was written twice
    }
}

TEST(ColorMapLattice, StoreNextClampsTheCallersValues) {
    ColorMap map;
    map.sizeR = map.sizeG = map.sizeB = 2;
    ASSERT_TRUE(map.Build());
    float rgb[3] = {-0.5f, std::numeric_limits<float>::quiet_NaN(), 1.5f};
    map.StoreNext(rgb);
    // The float table takes the values as given, before StoreNext clamps the caller's array in
    // place; the 16-bit table is made from the clamped ones. A caller that needs its original
    // numbers must copy them first.
    EXPECT_EQ(map.tableF[0], -0.5f);
    EXPECT_TRUE(std::isnan(map.tableF[1]));
    EXPECT_EQ(rgb[0], 0.0f);
    EXPECT_EQ(rgb[1], 0.0f);
    EXPECT_EQ(rgb[2], 1.0f);
    EXPECT_EQ(map.table16[0], 0);
    EXPECT_EQ(map.table16[1], 0);
    EXPECT_EQ(map.table16[2], 65535);
}

TEST(ColorMapLattice, BuildRefusesSidesTheLookupsCannotUse) {
    // Interpolation needs two points along an axis, so a side of 1 is refused like zero or
    // negative ones, and so is 257. One bad side is enough.
    const struct {
        int r, g, b;
        bool ok;
    } kCases[] = {{2, 2, 2, true},    {17, 33, 65, true},  {1, 17, 17, false},
                  {17, 0, 17, false}, {17, 17, -4, false}, {257, 2, 2, false}};
    for (const auto& c : kCases) {
        ColorMap map;
        map.sizeR = c.r;
        map.sizeG = c.g;
        map.sizeB = c.b;
        EXPECT_EQ(map.Build(), c.ok) << c.r << " " << c.g << " " << c.b;
        // A refused Build leaves both tables null, so neither can be used by mistake.
        EXPECT_EQ(map.table16 != nullptr, c.ok);
        EXPECT_EQ(map.tableF != nullptr, c.ok);
    }
}

TEST(ColorMapReadNums, CountsNumbersAndRefusesOtherTokens) {
    Tab<double> out;
    EXPECT_EQ(ColorMap::ReadNums(" 1 2.5\t-3e2\r\n", 3, out), 1);
    ASSERT_EQ(out.count, 3);
    EXPECT_EQ(out[2], -300);
    // The result is 1 only when the count matches exactly, yet all three numbers are still in out
    // after this mismatch.
    EXPECT_EQ(ColorMap::ReadNums("1 2.5 -3e2", 2, out), 0);
    EXPECT_EQ(out.count, 3);
    EXPECT_EQ(ColorMap::ReadNums("1 x 3", 3, out), 0);
    // Each call starts out afresh, and reading stopped at the x, so only the 1 is there.
    EXPECT_EQ(out.count, 1);
    EXPECT_EQ(ColorMap::ReadNums("", 0, out), 1);
    // A token longer than 90 characters is read as two.
    const std::string longToken = "1" + std::string(99, '0');
    EXPECT_EQ(ColorMap::ReadNums(longToken.c_str(), 2, out), 1);
    // The text is a 1 and 99 zeros; the second piece has zeros only and reads as 0.
    EXPECT_EQ(out[1], 0);
}

}  // namespace
