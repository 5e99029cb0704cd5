/*
 * Checks that ResetBlipSettings fills a shot's field-11 table with the right defaults, by flag
 * group, and leaves other shots alone. The fixture builds the empty tables, and one table of
 * slots, types and values drives both the filling and the checks.
 */
#include <gtest/gtest.h>

#include "Mave/Main/scene/Scene.h"
#include "Mave/Main/tracker/BlipAccess.h"

namespace {

const struct {
    int slot;
    int type;
    double value;
} kDefaults[] = {
    {0, DT_INT, 7},
    {1, DT_INT, 7},
    {4, DT_DBL, 1.0 / 36},
    {5, DT_DBL, 1.0 / 36},
    {6, DT_DBL, 1.0 / 360},
    {7, DT_DBL, 1.0 / 360},
    {8, DT_DBL, 0.001},
    {9, DT_DBL, 0.002},
    {10, DT_INT, 7},
    {11, DT_DBL, 800.0 / 32767},
    {12, DT_DBL, 0.2},
    {13, DT_INT, 12},
    {14, DT_INT, 18},
    {15, DT_INT, 4},
    {16, DT_INT, 3},
    {17, DT_INT, 10},
    {18, DT_DBL, 33.75},
    {19, DT_DBL, 45.0},
    {20, DT_DBL, 8000.0 / 32767},
};

// A scene with two shots, each with an empty field-11 table.
class BlipScene : public ::testing::Test {
  protected:
    BlipScene() {
        scene.Sprout(1);
        for (int s = 0; s < 2; ++s) {
            scene.Sprout(1, s);
            scene.Sprout(1, s, 11);
        }
    }
    // Integer slots are widened to double, which is exact, so one comparison serves both types.
    double Value(int shot, int slot, int type) const {
        return type == DT_INT ? scene.GetI(1, shot, 11, slot) : scene.GetD(1, shot, 11, slot);
    }
    Scene scene;
    BlipAccess blips{&scene};
};

TEST_F(BlipScene, NewShotGetsEveryDefault) {
    blips.ResetBlipSettings(1, -1);
    for (const auto& d : kDefaults) {
        SCOPED_TRACE(d.slot);
        EXPECT_EQ(scene.GetSafeType(1, 1, 11, d.slot), d.type);
        EXPECT_EQ(Value(1, d.slot, d.type), d.value);
    }
    EXPECT_EQ(scene.GetSafeType(1, 1, 11, 2), DT_NUL);
    EXPECT_EQ(scene.GetSafeType(1, 1, 11, 3), DT_NUL);
    EXPECT_EQ(scene.GetCount(1, 0, 11), 0);  // the other shot is untouched
}

TEST_F(BlipScene, EachFlagWritesItsGroupOnly) {
    for (int flags : {1, 2}) {
        SCOPED_TRACE(flags);
        // The filler bytes read as 1431655765 or as a huge double, which equals no default, so a
        // slot that matches its default must have been written. Refilling on each pass clears what
        // the previous flag wrote.
        for (const auto& d : kDefaults)
            scene.Set(d.type, "\x55\x55\x55\x55\x55\x55\x55\x55", d.type == DT_INT ? 4 : 8, 1, 0, 11, d.slot);
        blips.ResetBlipSettings(0, flags);
        for (const auto& d : kDefaults) {
            // Flag 1 covers slots below 10 and flag 2 the rest: slot 12 under flag 1 gives false
            // == true, so it must keep the filler.
            const bool written = (d.slot < 10) == (flags == 1);
            EXPECT_EQ(Value(0, d.slot, d.type) == d.value, written) << d.slot;
        }
    }
}

TEST_F(BlipScene, MissingShotWritesNothing) {
    // An edit through shot -1 would end at the shots table and replace it.
    blips.ResetBlipSettings(-1, -1);
    blips.ResetBlipSettings(7, -1);
    EXPECT_EQ(scene.GetSafeType(1), DT_NOD);
    EXPECT_EQ(scene.GetCount(1), 2);
}

TEST_F(BlipScene, SettingsAreUndoable) {
    // Closing the setup as its own step keeps the undo below from removing the tables too.
    scene.Accept("setup");
    blips.ResetBlipSettings(0, -1);
    scene.Accept("blips");
    ASSERT_EQ(scene.UndoStep(), 1);
    EXPECT_EQ(scene.GetCount(1, 0, 11), 0);
}

}  // namespace
