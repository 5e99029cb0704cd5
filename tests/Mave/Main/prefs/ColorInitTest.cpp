/*
 * Checks the built-in colour table cinits for complete numbering, plausible values and a set of
 * known entries. One test walks the whole array and rebuilds the sets of used and unused numbers.
 * The others mostly go through FindColor, which searches by number because an entry's position
 * says nothing about its number. The table is only read, so the tests share no changing state.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "Mave/Main/prefs/ColorInit.h"

namespace {

// Returns the first match, or null for a number the table leaves out, such as 52.
const ColorInit* FindColor(int number) {
    for (int i = 0; i < cinits_count; ++i)
        if (cinits[i].number == number) return &cinits[i];
    return nullptr;
}

}  // namespace

TEST(ColorInit, NumbersAndGaps) {
    // The 396 entries and these 30 unused numbers together cover 0 to 425, so giving a gap a
    // colour means changing both this set and the count.
    const std::set<int> kGaps = {52,  54,  72,  96,  100, 110, 120, 195, 196, 197, 198, 203, 206, 262, 269,
                                 270, 271, 272, 273, 285, 324, 338, 347, 348, 350, 351, 352, 353, 388, 389};
    ASSERT_EQ(cinits_count, 396);
    std::set<int> numbers;
    for (int i = 0; i < cinits_count; ++i) {
        const ColorInit& c = cinits[i];
        SCOPED_TRACE(c.number);
        EXPECT_TRUE(c.number >= 0 && c.number < kColorNumbers);
        // insert reports false for a number already seen, which is how a duplicate shows up.
        EXPECT_TRUE(numbers.insert(c.number).second);
        EXPECT_TRUE(c.colour >= 0 && c.colour <= 0xFFFFFF);
        ASSERT_NE(c.name, nullptr);
        EXPECT_STRNE(c.name, "");
    }
    std::set<int> gaps;
    for (int n = 0; n < kColorNumbers; ++n)
        if (!numbers.count(n)) gaps.insert(n);
    EXPECT_EQ(gaps, kGaps);
    EXPECT_EQ(*numbers.rbegin(), kColorNumbers - 1);
}

TEST(ColorInit, TellingEntries) {
    const struct {
        int number;
        const char* name;
        int colour;
    } kEntries[] = {{88, "UI Background", 0x303030},
                    {89, "UI Text", 0xE8E8E8},
                    {0, "Button checked middle", 0xC83C3C},
                    {403, "Empty images", 0x1F1F1F},
                    {84, "Shadow color", 0x101010},
                    {34, "3DVu Camera Mesh Color", 0x00C000},
                    {35, "3DVu Object Mesh Color", 0x00C000},
                    {298, "Persp Ambient Default", 0x323232},
                    {78, "Flash On", 0xFFFFFF},
                    {79, "Flash Off", 0x000000}};
    for (const auto& e : kEntries) {
        SCOPED_TRACE(e.number);
        const ColorInit* found = FindColor(e.number);
        ASSERT_NE(found, nullptr);
        EXPECT_STREQ(found->name, e.name);
        EXPECT_EQ(found->colour, e.colour);
    }
    // First and last positions pin the table's order, which a search by number cannot notice:
    // number 32 sits at index 395.
    EXPECT_EQ(cinits[0].number, 88);
    EXPECT_EQ(cinits[cinits_count - 1].number, 32);
    EXPECT_STREQ(cinits[cinits_count - 1].name, "Tracker at Edge");
    EXPECT_EQ(cinits[1].number, 89);
    EXPECT_EQ(cinits[2].number, 316);
    // The empty-image fill colour as a number.
    EXPECT_EQ(FindColor(403)->colour, 2039583);
}

TEST(ColorInit, SharedNamesAndExactTexts) {
    // Two colours share a name and are told apart by number alone.
    EXPECT_STREQ(FindColor(47)->name, "CamVu Negative Blip");
    EXPECT_STREQ(FindColor(239)->name, "CamVu Negative Blip");
    EXPECT_STREQ(FindColor(108)->name, "Flex 3-d, selected ");
    EXPECT_EQ(FindColor(52), nullptr);
}
