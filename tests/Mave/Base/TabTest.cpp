/*
 * Checks how a growable array picks its capacity, and how it treats storage of its own against
 * borrowed storage, which the tests mark with a capacity of -1.
 */
#include <gtest/gtest.h>

#include "Mave/Base/Tab.h"

namespace {

TEST(Tab, CommonAppendGrowsByThreeEighthsPlusFour) {
    Tab<int> tab;
    // Each growth adds three eighths of the old capacity, rounded down, and 4: 9 + 3 + 4 is 16,
    // and 26 + 9 + 4 is 39.
    const int kExpected[] = {4, 9, 16, 26, 39};
    int step = 0;
    for (int i = 0; i < 39; ++i) {
        const int before = tab.capacity;
        tab.Append(i);
        if (tab.capacity != before) {
            EXPECT_EQ(tab.capacity, kExpected[step++]);
        }
    }
    EXPECT_EQ(step, 5);
    for (int i = 0; i < 39; ++i) EXPECT_EQ(tab[i], i);
}

TEST(Tab, SteppedAppendGrowsByAtLeastTheStep) {
    Tab<double> tab;
    tab.Append(1.0, 128);
    EXPECT_EQ(tab.capacity, 128);
    for (int i = 1; i < 129; ++i) tab.Append(i, 16);
    // The 129th element finds 128 places full. Three eighths of 128 is 48, more than the step of
    // 16, so 48 are added.
    EXPECT_EQ(tab.capacity, 128 + 48);
    EXPECT_EQ(tab.count, 129);
}

TEST(Tab, ClearKeepsOwnStorageAndDropsBorrowedStorage) {
    Tab<int> tab;
    for (int i = 0; i < 5; ++i) tab.Append(i);
    int* storage = tab.data;
    tab.Clear();
    EXPECT_EQ(tab.count, 0);
    EXPECT_EQ(tab.data, storage);

    // Borrowed storage is copied before growing and never freed by the array.
    int borrowed[2] = {7, 8};
    Tab<int> view;
    view.data = borrowed;
    view.count = 2;
    view.capacity = -1;
    view.Append(9);
    EXPECT_NE(view.data, borrowed);
    EXPECT_EQ(view[0], 7);
    EXPECT_EQ(view[1], 8);
    EXPECT_EQ(view[2], 9);

    Tab<int> other;
    other.data = borrowed;
    other.count = 2;
    other.capacity = -1;
    other.Clear();
    EXPECT_EQ(other.data, nullptr);
    EXPECT_EQ(other.capacity, 0);
    EXPECT_EQ(borrowed[0], 7);
}

}  // namespace
