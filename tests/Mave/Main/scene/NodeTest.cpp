/*
 * Checks the storage layer of a scene tree: how tables and lists grow, what sizes they report,
 * what a clone keeps, and how raw records are byte-swapped and padded. Most cases compare exact
 * counts, capacities or bytes, so a change of growth rule or record layout shows up here at once.
 * The node tests build small trees by hand, while the record tests fill blocks with counting bytes
 * so that a moved or altered byte can be traced to its source.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <utility>

#include "Mave/Main/scene/DataType.h"
#include "Mave/Main/scene/Datum.h"
#include "Mave/Main/scene/ListHdr.h"
#include "Mave/Main/scene/NodeTab.h"

namespace {

// A cache that counts its deletions.
class CountingScratch : public NodeScratch {
  public:
    explicit CountingScratch(int* deleted) : deleted(deleted) {}
    ~CountingScratch() override { ++*deleted; }
    // The clone shares the counter, so deleting a cloned cache would be counted too.
    NodeScratch* Clone() const override { return new CountingScratch(deleted); }
    int Size() const override { return 100; }
    // Borrowed, not owned: the counter must outlive the table that holds this cache.
    int* deleted;
};

int RecordInt(const ListHdr& list, int i) {
    int32_t value;
    // Copying the bytes avoids any assumption about the alignment of the record.
    std::memcpy(&value, list.Record(i), 4);
    return value;
}

// Grow takes the highest index wanted, not a count, so index 40 gives 41 slots. Capacity 61 is one
// and a half times 41, rounded down; the same factor would give only 6 for 4 slots, but 12 are
// expected, so small tables get more slack. A negative index is refused.
TEST(NodeTab, GrowsBySlotRule) {
    NodeTab wide;
    ASSERT_TRUE(wide.Grow(40));
    EXPECT_EQ(wide.count, 41);
    EXPECT_EQ(wide.capacity, 61);
    for (int i = 0; i < 41; ++i) EXPECT_EQ(wide.children[i], nullptr);
    NodeTab narrow;
    ASSERT_TRUE(narrow.Grow(3));
    EXPECT_EQ(narrow.count, 4);
    EXPECT_EQ(narrow.capacity, 12);
    EXPECT_FALSE(narrow.Grow(-2));
}

TEST(ListHdr, GrowsByRecordRuleWithPrototypeCopies) {
    const int32_t prototype = 7;
    ListHdr one(DT_INT, &prototype, 4);
    ASSERT_TRUE(one.Grow(0));
    EXPECT_EQ(one.capacity, 33);
    EXPECT_EQ(one.count, 1);
    // The record was not written after Grow, so its value can only come from the prototype.
    EXPECT_EQ(RecordInt(one, 0), 7);
    ListHdr many(DT_INT, &prototype, 4);
    ASSERT_TRUE(many.Grow(99));
    // Index 99 means 100 records, and half as many again makes 150.
    EXPECT_EQ(many.capacity, 150);
    EXPECT_EQ(RecordInt(many, 99), 7);
}

TEST(ListHdr, InsertMakesRoomWithPrototypes) {
    const int32_t prototype = -1;
    ListHdr list(DT_INT, &prototype, 4);
    for (int32_t i = 0; i < 3; ++i) {
        list.Grow(i);
        std::memcpy(list.Record(i), &i, 4);  // A, B, C = 0, 1, 2
    }
    // The arguments are the number of records, then the index. Two prototypes land at 1 and 2,
    // which moves B and C from 1 and 2 to 3 and 4.
    ASSERT_EQ(list.Insert(2, 1), 1);
    const int expected[] = {0, -1, -1, 1, 2};
    ASSERT_EQ(list.count, 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(RecordInt(list, i), expected[i]) << i;
    // Index 6 lies beyond the end of five records, so nothing is inserted and the result is 0.
    EXPECT_EQ(list.Insert(1, 6), 0);
}

TEST(Node, SizesFollowTheFixedAccounting) {
    NodeTab empty;
    EXPECT_EQ(empty.Size(), 48);
    unsigned char key[32] = {};
    ListHdr list(DT_GENKEY, key, 32);
    list.Grow(9);
    // Ten records of 32 bytes make 320; the remaining 112 are overhead.
    EXPECT_EQ(list.Size(), 432);
    Datum datum(DT_INT);
    datum.length = 4;
    EXPECT_EQ(datum.Size(), 44);

    // Declared before the table, because the table's destructor deletes the cache, which still
    // writes to this counter.
    int deleted = 0;
    NodeTab table;
    table.Grow(1);
    table.children[1] = new Datum(DT_INT);
    static_cast<Datum*>(table.children[1])->length = 4;
    table.scratch = new CountingScratch(&deleted);
    // The terms are the table itself, two slots of 8 bytes, the cache and the child, 208 in all.
    // The empty slot adds nothing beyond its 8 bytes.
    EXPECT_EQ(table.Size(), 48 + 16 + 100 + 44);
}

TEST(Node, CloneKeepsNullSlotsAndDropsCaches) {
    int deleted = 0;
    {
        NodeTab table;
        table.Grow(2);
        const int32_t prototype = 3;
        table.children[2] = new ListHdr(DT_INT, &prototype, 4);
        table.scratch = new CountingScratch(&deleted);
        NodeTab* copy = static_cast<NodeTab*>(table.Clone());
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->count, 3);
        // The clone's capacity is trimmed to its count, without the slack that growing leaves.
        EXPECT_EQ(copy->capacity, 3);
        EXPECT_EQ(copy->children[0], nullptr);
        EXPECT_EQ(copy->children[1], nullptr);
        ASSERT_NE(copy->children[2], nullptr);
        EXPECT_EQ(copy->children[2]->Type(), 2);
        EXPECT_EQ(copy->scratch, nullptr);
        delete copy;
        // Had the clone taken its own copy of the cache, deleting it would have raised the counter
        // to 1.
        EXPECT_EQ(deleted, 0);
    }
    EXPECT_EQ(deleted, 1);  // the source's cache goes with the source
}

TEST(DataType, Names) {
    EXPECT_STREQ(DTTypeToString(24), "DT_GENKEY");
    // 35 is the last value with a name before the fallback text starts at 36.
    EXPECT_STREQ(DTTypeToString(35), "DT_HEXKEY");
    EXPECT_STREQ(DTTypeToString(36), "Unknown DT type");
    EXPECT_STREQ(DTTypeToString(-1), "Unknown DT type");
}

// Needs a trivially copyable type. Some doubles would reverse into a NaN, which is unequal to
// itself; 1.5 and 3.25 reverse into tiny ordinary numbers and can be compared.
template <class T>
T Reversed(T value) {
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    for (size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(bytes[i], bytes[sizeof(T) - 1 - i]);
    std::memcpy(&value, bytes, sizeof(T));
    return value;
}

TEST(MasterSwap, ReversesEachFieldInItsWidth) {
    GenKey key = {{1.5, -2.0, 3.25}, 17, 1};
    int length = 32;
    MasterSwap(DT_GENKEY, &key, length);
    EXPECT_EQ(key.v[0], Reversed(1.5));
    EXPECT_EQ(key.v[2], Reversed(3.25));
    EXPECT_EQ(key.frame, Reversed<int32_t>(17));
    EXPECT_EQ(key.keyType, Reversed<int32_t>(1));

    unsigned char wide[72];
    for (int i = 0; i < 72; ++i) wide[i] = static_cast<unsigned char>(i);
    length = 72;
    MasterSwap(DT_DBL, wide, length);
    // Only the first 8 bytes are reversed, although the record is 72 bytes long.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(wide[i], 7 - i);
    for (int i = 8; i < 72; ++i) EXPECT_EQ(wide[i], i);

    unsigned char words[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    length = 10;
    MasterSwap(DT_KEYSEL, words, length);
    // Two 4-byte words are reversed, and the 2 bytes left over stay as they are.
    const unsigned char expected[10] = {3, 2, 1, 0, 7, 6, 5, 4, 8, 9};
    EXPECT_EQ(std::memcmp(words, expected, 10), 0);
}

TEST(MasterSwap, TouchesNothingPastAShortRecord) {
    unsigned char block[32];
    for (int i = 0; i < 32; ++i) block[i] = static_cast<unsigned char>(i);
    int length = 20;  // a DT_GENKEY cut after its second double
    MasterSwap(DT_GENKEY, block, length);
    EXPECT_EQ(block[0], 7);
    EXPECT_EQ(block[8], 15);
    // The third double would span bytes 16 to 23, past the length of 20, so even its four bytes
    // within the record stay unswapped.
    for (int i = 16; i < 32; ++i) EXPECT_EQ(block[i], i);
}

TEST(MasterPad, UpgradesOlderRecordForms) {
    const struct {
        const char* name;
        int type, length, padded;
    } kCases[] = {
        {"fov key", DT_FOVKEY, 12, 16},         {"xform key", DT_XFKEY, 100, 104},
        {"motest 164", DT_MOTEST, 164, 168},    {"motest 100", DT_MOTEST, 100, 168},
        {"current fov key", DT_FOVKEY, 16, 16}, {"int", DT_INT, 4, 4},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // The block comes from malloc because MasterPad may hand back another one, which is
        // released with free below. Use only the returned pointer afterwards.
        unsigned char* block = static_cast<unsigned char*>(std::malloc(c.length));
        // Filling starts at 1, so a zero found later must be padding.
        for (int i = 0; i < c.length; ++i) block[i] = static_cast<unsigned char>(i + 1);
        int length = c.length;
        block = static_cast<unsigned char*>(MasterPad(c.type, block, length));
        ASSERT_EQ(length, c.padded);
        if (c.type == DT_MOTEST && c.length == 164) {
            for (int i = 0; i < 4; ++i) EXPECT_EQ(block[i], i + 1);
            for (int i = 4; i < 8; ++i) EXPECT_EQ(block[i], 0);
            // Four zero bytes went in at offset 4, so the rest sits 4 higher: byte 8 holds 5, the
            // old byte 4.
            for (int i = 8; i < 168; ++i) EXPECT_EQ(block[i], static_cast<unsigned char>(i - 3));
        } else if (c.type == DT_MOTEST) {
            // The 100-byte form keeps none of its content and comes back as 168 zero bytes.
            for (int i = 0; i < 168; ++i) EXPECT_EQ(block[i], 0);
        } else {
            for (int i = 0; i < c.length; ++i) EXPECT_EQ(block[i], i + 1);
            for (int i = c.length; i < c.padded; ++i) EXPECT_EQ(block[i], 0);
        }
        std::free(block);
    }
}

}  // namespace
