/*
 * Tests an accessor that edits and reads an on/off track stored in a scene as a list of keys in
 * frame order. Read forward, a key rules from its frame to the next key; read backward, it rules
 * the frames up to and including its own. Where no key rules, the state is off. The fixture writes
 * keys straight into the scene, SetBin changes them through the accessor, and Keys reads the scene
 * again to compare.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Mave/Main/facets/BinAccessor.h"
#include "Mave/Main/scene/DataType.h"
#include "Mave/Main/scene/Scene.h"

namespace {

// A key: frame and state.
struct Key {
    int frame;
    bool on;
    bool operator==(const Key& o) const { return frame == o.frame && on == o.on; }
};

class OnOffList : public ::testing::Test {
  protected:
    void Make(std::vector<Key> keys) {
        // Undo is suppressed while the keys are laid down, so the pending changes counted later
        // come from SetBin alone.
        scene.undoSuppress = 1;
        scene.Sprout(2);
        scene.Sprout(2, 0);
        const uint32_t off = 0;
        // This starts an empty list with one 4-byte prototype, so keys from an earlier row do not
        // survive.
        scene.SetList(DT_ENAKEY, &off, 4, 2, 0, 6);
        for (size_t i = 0; i < keys.size(); ++i) {
            // The top bit holds the state and the lower 31 bits the frame: frame 10 switched on is
            // 0x8000000A.
            const uint32_t word = (keys[i].on ? 0x80000000u : 0) | keys[i].frame;
            scene.Set(DT_ENAKEY, &word, 4, 2, 0, 6, static_cast<int>(i));
        }
        scene.undoSuppress = 0;
    }
    std::vector<Key> Keys() const {
        std::vector<Key> keys;
        const int n = scene.GetCount(2, 0, 6);
        for (int i = 0; i < n; ++i) {
            // The cast to unsigned makes the shift by 31 below yield 0 or 1 instead of spreading
            // the sign bit.
            const uint32_t word = static_cast<uint32_t>(scene.GetI(2, 0, 6, i));
            keys.push_back({static_cast<int>(word & 0x7FFFFFFF), (word >> 31) != 0});
        }
        return keys;
    }
    Scene scene;
};

TEST_F(OnOffList, SetsStatesWithAtMostOneChange) {
    // SetBin inserts a key only if the state ruling there differs. A key already at the frame is
    // removed when its neighbour gives the wanted state, otherwise rewritten. Turning 20 on in 10
    // on, 20 off, 30 on removes 20 and leaves the now redundant 30 alone.
    const struct {
        const char* name;
        std::vector<Key> before;
        int frame, state, backward;
        std::vector<Key> after;
    } kCases[] = {
        {"off on an empty list", {}, 12, 0, 0, {}},
        {"on on an empty list", {}, 12, 1, 0, {{12, true}}},
        {"off at the only key", {{10, true}}, 10, 0, 0, {}},
        {"on in front", {{10, true}}, 5, 1, 0, {{5, true}, {10, true}}},
        {"on where on already rules", {{10, true}}, 15, 1, 0, {{10, true}}},
        {"on inside an on span", {{10, true}, {20, false}}, 15, 1, 0, {{10, true}, {20, false}}},
        {"off inside an on span",
         {{10, true}, {20, false}},
         15,
         0,
         0,
         {{10, true}, {15, false}, {20, false}}},
        {"on at the off key", {{10, true}, {20, false}}, 20, 1, 0, {{10, true}}},
        {"backward on after", {{10, true}}, 15, 1, 1, {{10, true}, {15, true}}},
        {"backward off in front", {{10, true}}, 5, 0, 1, {{5, false}, {10, true}}},
        {"backward off at the key", {{10, true}}, 10, 0, 1, {}},
        {"through the neighbour", {{10, true}, {20, false}, {30, true}}, 20, 1, 0, {{10, true}, {30, true}}},
        {"through the neighbour, off",
         {{5, false}, {20, true}, {30, false}},
         20,
         0,
         0,
         {{5, false}, {30, false}}},
        {"rewrite", {{5, true}, {20, true}}, 20, 0, 0, {{5, true}, {20, false}}},
        {"backward rewrite", {{10, false}, {20, false}}, 10, 1, 1, {{10, true}, {20, false}}},
        {"negative frame", {{10, true}}, -3, 0, 0, {{10, true}}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Make(c.before);
        BinAccessor bins(&scene, 2, 0, 6);
        bins.SetBin(c.frame, c.state, c.backward);
        EXPECT_EQ(Keys(), c.after);
        // The accessor's own count must follow the edit, or its next call would work on a stale
        // list.
        EXPECT_EQ(bins.count, static_cast<int>(c.after.size()));
        EXPECT_LE(scene.pending.count, 2);
        // Clearing the pending changes lets the next row's limit of two start from zero.
        scene.pending.DeleteAll();
    }
}

TEST_F(OnOffList, ReadsForwardAndBackward) {
    Make({{10, true}, {20, false}});
    BinAccessor bins(&scene, 2, 0, 6);
    const struct {
        // At frame 15 the two readings differ: forward, key 10 gives on; backward, key 20 gives
        // off.
        int frame, forward, backward;
    } kCases[] = {{5, 0, 1}, {10, 1, 1}, {15, 1, 0}, {20, 0, 0}, {25, 0, 0}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.frame);
        EXPECT_EQ(BinStateAt(bins.keys, bins.count, c.frame, 0), c.forward);
        EXPECT_EQ(BinStateAt(bins.keys, bins.count, c.frame, 1), c.backward);
    }
    EXPECT_EQ(BinStateAt(nullptr, 0, 3, 0), 0);
}

TEST_F(OnOffList, ChangesAreUndoableAndOtherListsUntouched) {
    Make({{10, true}});
    BinAccessor bins(&scene, 2, 0, 6);
    bins.SetBin(15, 0, 0);
    scene.Accept("disable");
    EXPECT_EQ(Keys(), (std::vector<Key>{{10, true}, {15, false}}));
    scene.UndoStep();
    EXPECT_EQ(Keys(), (std::vector<Key>{{10, true}}));

    // Field 7 holds 8-byte entries, field 8 is sprouted without keys and field 9 is not made here;
    // SetBin must leave them without a key.
    const int32_t wide[2] = {0, 0};
    scene.SetList(DT_ENAKEY, wide, 8, 2, 0, 7);
    scene.Sprout(2, 0, 8);
    for (int field : {7, 8, 9}) {
        BinAccessor other(&scene, 2, 0, field);
        other.SetBin(3, 1, 0);
        EXPECT_EQ(other.count, 0);
    }
    EXPECT_EQ(scene.GetCount(2, 0, 7), 0);
    EXPECT_EQ(scene.GetCount(2, 0, 8), 0);
}

}  // namespace
