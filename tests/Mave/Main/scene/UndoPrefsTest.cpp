#include <gtest/gtest.h>

#include "Mave/Main/prefs/ResetPrefs.h"
#include "Mave/Main/scene/BranchPoint.h"
#include "Mave/Main/scene/Scene.h"
#include "Mave/Main/scene/UndoPrefs.h"
#include "tests/Mave/Main/prefs/PrefsFixture.h"

namespace {

constexpr int kUser = 2;

// Undo with the User source's preferences at their defaults, then changed by a test.
class UndoPrefs : public prefs_test::PrefsTest {
  protected:
    void SetUp() override {
        PrefsTest::SetUp();
        AddEmptySources();
        ResetPrefs(kUser);
        prefs = new PrefsPreset(kUser);
    }
    void SetPref(int id, int value) {
        ASSERT_EQ(wfpresets->OpenEdit(), 1);
        prefs->intSetI(value, id);
        prefs->Accept("undo preference");
    }
    // One step that sets slot 0 of the root to value.
    void Step(int32_t value) {
        scene.Set(DT_INT, &value, 4, 0);
        scene.Accept("step");
    }
    static std::string NameOf(IUndo* record) {
        RString name;
        record->Name(name);
        return name.Text();
    }
    Scene scene;
};

TEST_F(UndoPrefs, StepLimitComesFromThePreferences) {
    EXPECT_EQ(UndoPref(kPrefUndoLimit), 200);
    SetPref(kPrefUndoLimit, 5);
    for (int32_t i = 1; i <= 6; ++i) Step(i);
    EXPECT_EQ(scene.undoStack.count, 5);
    while (scene.UndoStep()) {
    }
    EXPECT_EQ(scene.GetI(0), 1);  // the first step went with its record
}

TEST_F(UndoPrefs, BranchingKeepsUndoneStepsAsBranches) {
    SetPref(kPrefUndoBranching, 1);
    for (int32_t i = 1; i <= 4; ++i) Step(i);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(scene.UndoStep(), 1);
    Step(10);
    ASSERT_EQ(scene.undoStack.count, 3);
    BranchPoint* point = dynamic_cast<BranchPoint*>(scene.undoStack.records[1]);
    ASSERT_NE(point, nullptr);
    ASSERT_EQ(point->count, 1);
    EXPECT_EQ(point->branches[0]->count, 3);
    EXPECT_EQ(NameOf(point), "(2-way branch)");
    EXPECT_EQ(scene.redoStack.count, 0);

    // Undoing the new step and its branch point, then editing again, adds a second branch there.
    ASSERT_EQ(scene.UndoStep(), 1);
    ASSERT_EQ(scene.UndoStep(), 1);
    Step(20);
    ASSERT_EQ(scene.undoStack.count, 3);
    EXPECT_EQ(scene.undoStack.records[1], point);
    EXPECT_EQ(NameOf(point), "(3-way branch)");
    EXPECT_EQ(point->branches[1]->count, 1);
    EXPECT_EQ(scene.GetI(0), 20);
}

TEST_F(UndoPrefs, WithoutBranchingUndoneStepsAreDropped) {
    for (int32_t i = 1; i <= 3; ++i) Step(i);
    scene.UndoStep();
    Step(9);
    EXPECT_EQ(scene.undoStack.count, 3);
    EXPECT_EQ(scene.redoStack.count, 0);
    EXPECT_EQ(dynamic_cast<BranchPoint*>(scene.undoStack.records[1]), nullptr);
}

}  // namespace
