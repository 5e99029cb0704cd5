/*
 * Checks the text dump of a scene tree and the bytes its writer puts on disk, each against a
 * literal expectation. The dump test fills one table with a value of each of several types and
 * compares the whole text at once, so a change in the format of one row fails it. The writer test
 * saves a small tree and reads the words back through zlib.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

#include "Mave/Main/scene/Scene.h"
#include "SceneFiles.h"

namespace {

using namespace scenefiles;

TEST(SceneDump, ListsEachNodeByItsType) {
    Scene scene;
    scene.Sprout(1);
    const int32_t five = 5;
    const double half = 1.5;
    const double vec[3] = {1, -2, 3.5};
    double xform[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 4, 5, 6};
    // The top bit is the enable flag and the low bits are the frame, so this prints as frame 7,
    // enable 1.
    const uint32_t enable = 0x80000007u;
    const RUID id = 0x0123456789ABCDEFLL;
    const unsigned char bytes[3] = {1, 2, 3};
    const int32_t selection[2] = {7, -8};
    unsigned char keysel[10] = {};
    std::memcpy(keysel, selection, 8);
    unsigned char hexkey[56];
    // The last three doubles are stored as 10, 20, 30 but the dump shows them as 20, 10, 30; the
    // expected text holds that order.
    const double hex[6] = {1, 2, 3, 10, 20, 30};
    const int32_t val[2] = {2, 63};
    std::memcpy(hexkey, hex, 48);
    std::memcpy(hexkey + 48, val, 8);
    // Above 127, so a dump that read the byte as signed would print -56 and fail.
    const unsigned char wide = 200;
    const GenKey keys[2] = {{{1, 0.5, -1}, 10, 1}, {{2, 0, 0}, 20, 0}};
    scene.Set(DT_INT, &five, 4, 1, 1);
    scene.Set(DT_DBL, &half, 8, 1, 2);
    scene.Set(DT_STR, "abc", 4, 1, 3);
    scene.Set(DT_VEC, vec, 24, 1, 4);
    scene.Set(DT_XFM, xform, 96, 1, 5);
    scene.Set(DT_ENAKEY, &enable, 4, 1, 6);
    scene.Set(DT_RUID, &id, 8, 1, 7);
    scene.Set(40, bytes, 3, 1, 8);
    scene.Set(DT_GENKEY, keys, 8, 1, 9);  // shorter than its layout
    scene.Set(DT_KEYSEL, keysel, 10, 1, 10);
    scene.Set(DT_HEXKEY, hexkey, 56, 1, 11);
    scene.Set(DT_CHAR, &wide, 1, 1, 12);
    // The list takes its type and record size here; its dump row counts the two elements set
    // below, not this prototype.
    scene.SetList(DT_GENKEY, &keys[0], 32, 1, 13);
    scene.Set(DT_GENKEY, &keys[0], 32, 1, 13, 0);
    scene.Set(DT_GENKEY, &keys[1], 32, 1, 13, 1);
    const std::string expected =
        "NODE TABLE:\n"
        "0\t null node ptr\n"
        "1\tNODE TABLE:\n"
        "1\t0\t null node ptr\n"
        "1\t1\tint 5\n"
        "1\t2\tdouble 1.5\n"
        "1\t3\tstring abc\n"
        "1\t4\tvector 1,-2,3.5\n"
        "1\t5\txform\n"
        "    1.000000 0.000000 0.000000\n"
        "    0.000000 1.000000 0.000000\n"
        "    0.000000 0.000000 1.000000\n"
        "    4.000000 5.000000 6.000000\n"
        "1\t6\tEnable key frm 7, enable 1\n"
        "1\t7\tlong ID 81985529216486895\n"
        "1\t8\tdatum type 40 len 3\n"
        "1\t9\tdatum type 24 len 8\n"
        "1\t10\tkeyselect data: 7 -8\n"
        "1\t11\txyz 1.000000 2.000000 3.000000 ptr 20.000000 10.000000 30.000000 val 2 keytypes 63\n"
        "1\t12\tchar 200\n"
        "1\t13\tLIST(ty=24, len=32, cnt=2),\n"
        "1\t13\t0\tgen key 1,0.5,-1 @ F10 (ty 1)\n"
        "1\t13\t1\tgen key 2,0,0 @ F20 (ty 0)\n";
    EXPECT_EQ(DumpText(*scene.root), expected);
}

TEST(SceneDump, EmptySlotWithAnEmptyPrefix) {
    NodeTab table;
    // Growing to index 0 makes one slot, still null, hence a single row.
    table.Grow(0);
    EXPECT_EQ(DumpText(table), "NODE TABLE:\n0\t null node ptr\n");
    EXPECT_EQ(table.Dump(stdout, ""), 1);
}

TEST(SceneWriter, WritesTheFileGrammar) {
    const std::string folder = TestFolder();
    Scene scene;
    const int32_t value = 0x01020304;
    scene.Set(DT_INT, &value, 4, 1);
    // Setting slot 1 alone leaves slot 0 null, which gives the file a slot with a code and no
    // body.
    ASSERT_TRUE(SaveTree(*scene.root, folder + "/two.qvs"));
    gzFile in = gzopen((folder + "/two.qvs").c_str(), "rb");
    // One word more than the file should hold, so extra output would raise the byte count above
    // 20.
    int32_t words[6] = {};
    EXPECT_EQ(gzread(in, words, sizeof words), 20);
    gzclose(in);
    // Slot count 2, code 0 for the null slot, then the datum's type, its length of 4 and its
    // value.
    const int32_t expected[5] = {2, 0, DT_INT, 4, 0x01020304};
    EXPECT_EQ(std::memcmp(words, expected, 20), 0);

    // A stream that takes no bytes stops the writer.
    in = gzopen((folder + "/two.qvs").c_str(), "rb");
    EXPECT_EQ(scene.root->Save(in), 0);
    gzclose(in);
}

}  // namespace
