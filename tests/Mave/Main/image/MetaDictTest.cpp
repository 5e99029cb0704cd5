/*
 * Pins down MetaDict as a sorted set of unique names: adding a known name replaces its value,
 * Import merges another dictionary the same way, and a missing name gives an empty value and index
 * -1.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Mave/Main/image/MetaDict.h"

namespace {

// Walks the entries by index, so comparing the result checks order and count together.
std::vector<std::string> Names(const MetaDict& dict) {
    std::vector<std::string> names;
    for (int i = 0; i < dict.NElement(); ++i) names.push_back(dict.Name(i));
    return names;
}

TEST(MetaDict, EmptyDictionaryAnswersDefaults) {
    MetaDict dict;
    EXPECT_EQ(dict.NElement(), 0);
    EXPECT_STREQ(dict.Value("anything"), "");
    EXPECT_EQ(dict.Index("anything"), -1);
}

TEST(MetaDict, KeepsOneEntryPerNameInSortedOrder) {
    MetaDict dict;
    dict.Add("b", "2");
    dict.Add("a", "1");
    dict.Add("c", "3");
    EXPECT_EQ(Names(dict), (std::vector<std::string>{"a", "b", "c"}));
    dict.Add("b", "two");
    EXPECT_EQ(dict.NElement(), 3);
    EXPECT_STREQ(dict.Value("b"), "two");
    EXPECT_EQ(dict.Index("c"), 2);
    // "bb" would sort between two existing names, so the search has to reject a near neighbour.
    EXPECT_EQ(dict.Index("bb"), -1);
    EXPECT_STREQ(dict.Value("missing"), "");
}

TEST(MetaDict, ManyInsertionsStaySortedAndFindable) {
    // Enough names to grow the array several times, inserted out of order.
    MetaDict dict;
    for (int i = 0; i < 200; ++i) {
        // 73 and 200 share no factor, so each key from 0 to 199 comes up once, in the order 0, 73,
        // 146, 19 and so on.
        const int key = (i * 73) % 200;
        // Adding 1000 gives every key four digits, which makes text order equal to numeric order.
        dict.Add(("k" + std::to_string(1000 + key)).c_str(), std::to_string(key).c_str());
    }
    ASSERT_EQ(dict.NElement(), 200);
    for (int i = 1; i < dict.NElement(); ++i) EXPECT_LT(std::string(dict.Name(i - 1)), dict.Name(i));
    for (int key = 0; key < 200; ++key)
        EXPECT_EQ(dict.Value(("k" + std::to_string(1000 + key)).c_str()), std::to_string(key));
}

TEST(MetaDict, ImportTakesTheOtherValuesForSharedNames) {
    MetaDict mine, other;
    mine.Add("camera", "A");
    mine.Add("lens", "35mm");
    other.Add("lens", "50mm");
    other.Add("take", "3");
    mine.Import(&other);
    EXPECT_EQ(Names(mine), (std::vector<std::string>{"camera", "lens", "take"}));
    EXPECT_STREQ(mine.Value("lens"), "50mm");
    EXPECT_STREQ(mine.Value("camera"), "A");
}

}  // namespace
