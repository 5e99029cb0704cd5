/*
 * Reads, writes and deletes keys in animation channels, which are lists of 32-byte key records in
 * a scene. The fixture lays down a list with a prototype and fills it through an accessor, and
 * some tests then change records directly in the list. After such a direct change a new accessor
 * is opened, so that it sees the list as it now stands. An empty channel answers with its
 * prototype; otherwise values between keys follow lines or natural splines, and the end values
 * hold outside them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Mave/Main/facets/KeyAccessor.h"
#include "Mave/Main/scene/Scene.h"

namespace {

constexpr int kField = 24;

// A scene with one entity (1, 0) whose field 24 is a channel with the given prototype.
class KeyedChannel : public ::testing::Test {
  protected:
    // The table and the entity must exist before the list can be placed in them. Calling this
    // again leaves the channel without keys, which lets a test use Keys more than once.
    void MakeChannel(GenKey prototype) {
        scene.undoSuppress = 1;
        scene.Sprout(1);
        scene.Sprout(1, 0);
        scene.SetList(DT_GENKEY, &prototype, 32, 1, 0, kField);
        scene.undoSuppress = 0;
    }
    // Keys (frame, value) with every key of the given type.
    void Keys(std::initializer_list<std::pair<int, double>> keys, int keyType) {
        // The first key takes its type from the prototype and each later one from the key before
        // it, so setting the prototype's type is enough when frames are given in rising order.
        MakeChannel({{0, 0, 0}, -1, keyType});
        KeyAccessor channel(1, &scene, 1, 0, kField);
        for (const auto& k : keys) channel.SetKeyDbl(k.first, k.second);
    }
    // A new accessor for each read, so no curve built before an edit is used again.
    double At(int frame) {
        KeyAccessor channel(1, &scene, 1, 0, kField);
        return channel.GetDbl(frame);
    }
    Scene scene;
};

TEST_F(KeyedChannel, WithoutKeysReadsThePrototype) {
    MakeChannel({{1.5, -2, 3}, -1, 1});
    KeyAccessor channel(3, &scene, 1, 0, kField);
    EXPECT_EQ(channel.keyCount, 0);
    for (int frame : {-100, 0, 7, 1000}) {
        const Vector v = channel.GetVec(frame);
        EXPECT_EQ(v.x, 1.5);
        EXPECT_EQ(v.y, -2);
        EXPECT_EQ(v.z, 3);
    }
}

TEST_F(KeyedChannel, HoldsTheEndValuesOutsideTheKeys) {
    Keys({{10, 4}}, 1);
    for (int frame : {-5, 10, 50}) EXPECT_EQ(At(frame), 4);
    Keys({{10, 4}, {20, 8}}, 1);
    EXPECT_EQ(At(0), 4);
    EXPECT_EQ(At(25), 8);
    EXPECT_DOUBLE_EQ(At(15), 6);
    // The line climbs 4 over 10 frames, so frame 12 gives 4 + 0.2 * 4 = 4.8.
    EXPECT_DOUBLE_EQ(At(12), 4.8);
}

TEST_F(KeyedChannel, SmoothKeysFollowOneNaturalSplineAndHardKeysLines) {
    Keys({{0, 0}, {10, 10}, {20, 0}}, 0);
    // With zero curvature at both ends, the second derivative at the middle key is -0.3. Halfway
    // along the first span the line's 5 gains 0.3 * 100 / 16 = 1.875.
    EXPECT_DOUBLE_EQ(At(5), 6.875);
    EXPECT_DOUBLE_EQ(At(15), 6.875);
    Keys({{0, 0}, {10, 10}, {20, 0}}, 1);
    EXPECT_DOUBLE_EQ(At(5), 5.0);
}

TEST_F(KeyedChannel, AHardKeySplitsTheCurve) {
    Keys({{0, 0}, {10, 3}, {20, 1}, {30, 5}, {40, 2}}, 0);
    {
        // Make the key at 20 hard.
        GenKey* key = static_cast<GenKey*>(scene.GetQuickListPtr(DT_GENKEY, 32, 1, 0, kField, 0));
        key[2].keyType = 1;
    }
    // The hard key at 20 ends one spline and starts another, so moving the key at 30 must leave
    // frames 0 to 19 exactly equal, not just close.
    double before[20];
    for (int f = 0; f < 20; ++f) before[f] = At(f);
    KeyAccessor(1, &scene, 1, 0, kField).SetKeyDbl(30, -7);
    for (int f = 0; f < 20; ++f) EXPECT_EQ(At(f), before[f]) << f;
    EXPECT_NE(At(25), 0);
}

TEST_F(KeyedChannel, KeyFramesAnswerWithoutBuilding) {
    Keys({{0, 1}, {10, 2.5}, {20, 0}}, 0);
    KeyAccessor channel(1, &scene, 1, 0, kField);
    EXPECT_EQ(channel.GetDbl(10), 2.5);
    EXPECT_EQ(channel.builtCount, 0);
    channel.GetDbl(11);
    // Frame 11 lies between keys, and that first read builds the curve for all three of them.
    EXPECT_EQ(channel.builtCount, 3);
}

TEST_F(KeyedChannel, SetKeysKeepOrInheritTheirType) {
    MakeChannel({{0, 0, 0}, -1, 5});
    KeyAccessor channel(2, &scene, 1, 0, kField);
    EXPECT_EQ(channel.SetKeyDbl(10, 1), 0);  // in front: the prototype's type
    EXPECT_EQ(channel.SetKeyPt(30, {3, 4}), 1);
    static_cast<GenKey*>(scene.GetQuickListPtr(DT_GENKEY, 32, 1, 0, kField, 1))->keyType = 1;

    KeyAccessor again(2, &scene, 1, 0, kField);
    EXPECT_EQ(again.SetKeyDbl(20, 2), 1);  // between: the earlier key's type
    EXPECT_EQ(again.SetKeyDbl(30, 9), 2);  // replaced: keeps its own type and index
    ASSERT_EQ(again.keyCount, 3);
    const GenKey* keys = again.keys;
    EXPECT_EQ(keys[0].keyType, 5);
    EXPECT_EQ(keys[1].keyType, 5);
    EXPECT_EQ(keys[1].frame, 20);
    EXPECT_EQ(keys[2].keyType, 1);
    EXPECT_EQ(keys[2].v[0], 9);
    // SetKeyPt had stored (3, 4) at frame 30; setting a single number leaves (9, 0).
    EXPECT_EQ(keys[2].v[1], 0);
    EXPECT_EQ(again.SetKeyDbl(0, 7), 0);
    EXPECT_EQ(again.keys[0].keyType, 5);
}

TEST_F(KeyedChannel, DeletingKeys) {
    // Flags 0 removes the key exactly at the frame, 4 those from the frame on, and 8 all of them.
    // A default key is left, and 1 returned, only for 8 with leaveDefault set.
    const struct {
        const char* name;
        int frame, flags, leaveDefault;
        int result, keysLeft;
    } kCases[] = {
        {"no key at the frame", 15, 0, 0, 0, 3},     {"the key at the frame", 10, 0, 0, 0, 2},
        {"from the frame on", 10, 4, 0, 0, 1},       {"from past the last key", 25, 4, 1, 0, 3},
        {"all, leaving the default", 0, 8, 1, 1, 1}, {"all", 0, 8, 0, 0, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Keys({{0, 1}, {10, 2}, {20, 3}}, 1);
        // Keys leaves its own edits pending, so they are dropped before the deletion.
        scene.pending.DeleteAll();
        KeyAccessor channel(1, &scene, 1, 0, kField);
        EXPECT_EQ(channel.DeleteKeys(c.frame, c.flags, c.leaveDefault), c.result);
        EXPECT_EQ(channel.keyCount, c.keysLeft);
        if (c.flags == 4 && c.frame == 10) {
            EXPECT_EQ(channel.keys[0].frame, 0);
        }
    }
    // Without any keys, the default key is placed at frame 0 with the prototype's values.
    MakeChannel({{0.25, 0.5, 0}, -1, 1});
    KeyAccessor empty(2, &scene, 1, 0, kField);
    EXPECT_EQ(empty.DeleteKeys(0, 8, 1), 1);
    ASSERT_EQ(empty.keyCount, 1);
    EXPECT_EQ(empty.keys[0].frame, 0);
    EXPECT_EQ(empty.keys[0].v[0], 0.25);
    EXPECT_EQ(empty.keys[0].v[1], 0.5);
}

TEST_F(KeyedChannel, ConstantChannels) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A single key is constant even as NaN, having nothing to differ from; two NaN keys are not,
    // since NaN never equals itself.
    const struct {
        const char* name;
        std::initializer_list<std::pair<int, double>> keys;
        int constant;
    } kCases[] = {
        {"no keys", {}, 1},
        {"one key", {{4, nan}}, 1},
        {"equal values", {{0, 2}, {5, 2}, {9, 2}}, 1},
        {"a value differs", {{0, 2}, {5, 2.5}}, 0},
        {"NaN", {{0, nan}, {5, nan}}, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Keys(c.keys, 1);
        EXPECT_EQ(KeyAccessor(1, &scene, 1, 0, kField).IsConstant(), c.constant);
    }
    Keys({{0, 2}, {5, 2}}, 1);
    GenKey* keys = static_cast<GenKey*>(scene.GetQuickListPtr(DT_GENKEY, 32, 1, 0, kField, 0));
    // Neither the key type nor the second component counts for a one-component reader; with two
    // components, 0 against 6 does.
    keys[1].keyType = 0;
    keys[1].v[1] = 6;  // a component not in use
    EXPECT_EQ(KeyAccessor(1, &scene, 1, 0, kField).IsConstant(), 1);
    EXPECT_EQ(KeyAccessor(2, &scene, 1, 0, kField).IsConstant(), 0);
}

TEST_F(KeyedChannel, KeyEditsAreUndoable) {
    Keys({{0, 1}, {10, 2}}, 1);
    // Closes the first two keys into a step of their own, so UndoStep takes back only the later
    // edit.
    scene.Accept("keys");
    KeyAccessor channel(1, &scene, 1, 0, kField);
    channel.SetKeyDbl(5, 9);
    channel.DeleteKeys(10, 0, 0);
    scene.Accept("edit");
    EXPECT_EQ(At(5), 9);
    scene.UndoStep();
    EXPECT_EQ(scene.GetCount(1, 0, kField), 2);
    EXPECT_DOUBLE_EQ(At(5), 1.5);
}

TEST_F(KeyedChannel, OnlyWholeKeyListsAreRead) {
    scene.Sprout(1);
    scene.Sprout(1, 0);
    scene.Sprout(1, 0, 3);
    const double wrongSize[2] = {4, 5};
    scene.SetList(DT_GENKEY, wrongSize, 16, 1, 0, 4);
    scene.Set(DT_GENKEY, wrongSize, 16, 1, 0, 4, 2);
    GenKey key = {{1, 2, 3}, 0, 1};
    scene.SetList(DT_FOVKEY, &key, 32, 1, 0, 5);
    scene.Set(DT_FOVKEY, &key, 32, 1, 0, 5, 0);
    // In turn: a table instead of a list, keys of 16 bytes, a list of another type with the right
    // size, and a field that does not exist.
    for (int field : {3, 4, 5, 9}) {
        SCOPED_TRACE(field);
        KeyAccessor channel(3, &scene, 1, 0, field);
        EXPECT_EQ(channel.keyCount, 0);
        EXPECT_EQ(channel.GetVec(3).x, 0);
        EXPECT_EQ(channel.SetKeyDbl(3, 1), -1);
        EXPECT_EQ(channel.DeleteKeys(0, 8, 1), 0);
    }
    EXPECT_EQ(scene.GetCount(1, 0, 3), 0);
    // Setting element 2 had grown this list to three, and the refused edits leave it so.
    EXPECT_EQ(scene.GetCount(1, 0, 4), 3);
}

TEST_F(KeyedChannel, RepeatedFramesFromAFileStayFinite) {
    MakeChannel({{0, 0, 0}, -1, 0});
    // Written directly, past the ordering that SetKeyDbl keeps: frame 10 twice gives a span of
    // length zero, and 15 after 20 a negative one.
    const GenKey keys[] = {{{0, 0, 0}, 0, 0},  {{5, 0, 0}, 10, 0}, {{7, 0, 0}, 10, 0},
                           {{1, 0, 0}, 20, 0}, {{2, 0, 0}, 15, 0}, {{3, 0, 0}, 30, 0}};
    for (int i = 0; i < 6; ++i) scene.Set(DT_GENKEY, &keys[i], 32, 1, 0, kField, i);
    KeyAccessor channel(1, &scene, 1, 0, kField);
    for (int f = -2; f < 34; ++f) EXPECT_TRUE(std::isfinite(channel.GetDbl(f))) << f;
}

TEST_F(KeyedChannel, ChannelsOneLevelDeeper) {
    scene.Sprout(1);
    scene.Sprout(1, 0);
    scene.Sprout(1, 0, 7);
    GenKey prototype = {{0, 0, 0}, -1, 1};
    scene.SetList(DT_GENKEY, &prototype, 32, 1, 0, 7, 2);
    const GenKey keys[] = {{{0, 10, 0}, 0, 1}, {{1, 20, 0}, 10, 1}};
    for (int i = 0; i < 2; ++i) scene.Set(DT_GENKEY, &keys[i], 32, 1, 0, 7, 2, i);
    // One more index than KeyAccessor, for a channel inside a sub-table; frame 5 is halfway,
    // giving (0.5, 15).
    KeyAccessor5 curve(2, &scene, 1, 0, 7, 2);
    const QvPoint p = curve.GetPt(5);
    EXPECT_DOUBLE_EQ(p.x, 0.5);
    EXPECT_DOUBLE_EQ(p.y, 15);
}

}  // namespace
