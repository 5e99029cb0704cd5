/*
 * Checks how a scene's getters and editors follow a path of slot numbers (root slot, entity,
 * field, list element) through nested tables. The fixture builds one small tree with undo
 * recording suppressed, so a test starts with nothing pending and can read from pending.count what
 * its own edits recorded. Reads along a path that leads nowhere give 0 or null, while a Set past
 * the end of a table or list grows it. Tests of undo call Accept to bundle the pending records
 * into one step before UndoStep and RedoStep move over it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <typeinfo>

#include "Mave/Main/scene/AcceptUnit.h"
#include "Mave/Main/scene/Datum.h"
#include "Mave/Main/scene/ListHdr.h"
#include "Mave/Main/scene/Scene.h"
#include "Mave/Main/scene/TreeUndo.h"

namespace {

// A scene with root slot 1 a table of one entity holding: field 0 an int datum 5, field 1 an int list with
// prototype 9 and elements 10, 11, 12, field 2 null, field 3 a nested table.
class ScenePaths : public ::testing::Test {
  protected:
    void SetUp() override {
        scene.undoSuppress = 1;
        // Parents come first, as an edit whose path runs through a missing table is dropped. Root
        // slot 0 is left null, so the root counts two slots.
        scene.Sprout(1);
        scene.Sprout(1, 0);
        const int32_t five = 5, nine = 9;
        scene.Set(DT_INT, &five, 4, 1, 0, 0);
        scene.SetList(DT_INT, &nine, 4, 1, 0, 1);
        for (int32_t i = 0; i < 3; ++i) {
            const int32_t value = 10 + i;
            scene.Set(DT_INT, &value, 4, 1, 0, 1, i);
        }
        // The table has two fields so far; reaching for field 3 leaves field 2 as a null slot.
        scene.Sprout(1, 0, 3);
        scene.undoSuppress = 0;
    }
    Scene scene;
};

TEST_F(ScenePaths, ReadsDatumsElementsAndPrototypes) {
    EXPECT_EQ(scene.GetI(1, 0, 0), 5);
    EXPECT_EQ(scene.GetI(1, 0, 1, 2), 12);
    EXPECT_EQ(scene.GetI(1, 0, 1, 3), 9);  // past the count: the prototype
    EXPECT_EQ(scene.GetI(1, 0, 1), 0);     // a list without an element number
    EXPECT_EQ(scene.GetI(1, 0, 2), 0);     // a null slot
    EXPECT_EQ(scene.GetI(1, 7, 0), 0);     // past a table's count
    EXPECT_EQ(scene.GetI(1, -5, 0), 0);
    const int32_t nine = 9;
    scene.SetList(DT_INT, &nine, 4, 1, 0, 4);
    EXPECT_EQ(scene.GetI(1, 0, 4, 0), 9);  // an empty list reads its prototype
}

// A value shorter than the type asked for reads as 0: two bytes are not widened to an int, nor
// four to a double.
TEST_F(ScenePaths, GettersReadNoMoreBytesThanAValueHolds) {
    const unsigned char two[2] = {1, 2};
    scene.Set(DT_INT, two, 2, 1, 0, 5);
    EXPECT_EQ(scene.GetI(1, 0, 5), 0);
    EXPECT_EQ(scene.GetD(1, 0, 0), 0.0);  // a 4-byte datum has no double
    EXPECT_EQ(scene.GetRUID(1, 0, 1, 0), 0);
    scene.SetList(DT_CHAR, two, 1, 1, 0, 6);
    EXPECT_EQ(scene.GetI(1, 0, 6, 0), 0);
    EXPECT_EQ(scene.GetQuickListPtr(DT_INT, 4, 1, 0, 6, 0), nullptr);  // record size 1, not 4
}

// A list's count is the same with or without an element number on the path, and its length is the
// size of one record (4), not of the whole list (12).
TEST_F(ScenePaths, CountsAndLengths) {
    EXPECT_EQ(scene.GetCount(-1), 2);
    EXPECT_EQ(scene.GetCount(1), 1);
    EXPECT_EQ(scene.GetCount(1, 0), 4);
    EXPECT_EQ(scene.GetCount(1, 0, 1), 3);
    EXPECT_EQ(scene.GetCount(1, 0, 1, 1), 3);
    EXPECT_EQ(scene.GetCount(1, 0, 2), 0);
    EXPECT_EQ(scene.GetCount(0, 3), 0);
    EXPECT_EQ(scene.GetCount(1, 0, 0), 0);
    EXPECT_EQ(scene.GetLength(1, 0, 0), 4);
    EXPECT_EQ(scene.GetLength(1, 0, 1), 4);
    EXPECT_EQ(scene.GetLength(1, 0, 3), 0);
    EXPECT_EQ(scene.GetLength(-1), 0);
    RString text("not empty");
    scene.GetRS(text, 1, 0, 3);
    EXPECT_EQ(text.Length(), 0);
}

TEST_F(ScenePaths, TextsEndAtTheirLastByte) {
    char raw[30];
    for (int i = 0; i < 30; ++i) raw[i] = static_cast<char>('a' + i % 26);
    // No byte here is zero, so the last of the 30 gives way to the terminator and 29 remain. The
    // second text has a zero at index 4, which ends it there although 10 bytes are stored.
    scene.Set(DT_STR, raw, 30, 1, 0, 5);
    RString text;
    scene.GetRS(text, 1, 0, 5);
    EXPECT_EQ(text.Length(), 29);
    EXPECT_EQ(std::memcmp(text.Text(), raw, 29), 0);
    scene.Set(DT_STR, "shot\0tail", 10, 1, 0, 5);
    scene.GetRS(text, 1, 0, 5);
    EXPECT_STREQ(text.Text(), "shot");
}

// The answer is 1 for a table, 2 for a list, the value's own code for a datum or list element, and
// 0 for a null slot or an index at or past a table's count.
TEST_F(ScenePaths, SafeTypes) {
    EXPECT_EQ(scene.GetSafeType(-1), 1);
    EXPECT_EQ(scene.GetSafeType(1, 0), 1);
    EXPECT_EQ(scene.GetSafeType(1, 0, 1), 2);
    EXPECT_EQ(scene.GetSafeType(1, 0, 1, 5), DT_INT);  // element not checked
    EXPECT_EQ(scene.GetSafeType(1, 0, 0), DT_INT);
    EXPECT_EQ(scene.GetSafeType(1, 0, 2), 0);
    EXPECT_EQ(scene.GetSafeType(1, 1), 0);  // equal to the table's count
    EXPECT_EQ(scene.GetSafeType(1, 0, 3, 0), 0);
}

TEST_F(ScenePaths, QuickListPointers) {
    const int32_t* records = static_cast<const int32_t*>(scene.GetQuickListPtr(DT_INT, 4, 1, 0, 1, 0));
    ASSERT_NE(records, nullptr);
    EXPECT_EQ(records[0], 10);
    EXPECT_EQ(records[2], 12);
    const int32_t nine = 9;
    scene.SetList(DT_INT, &nine, 4, 1, 0, 4);
    // An empty list has no records to point to, so this is null although GetI would read the
    // prototype.
    EXPECT_EQ(scene.GetQuickListPtr(DT_INT, 4, 1, 0, 4, 0), nullptr);
    EXPECT_EQ(scene.GetQuickListPtr(DT_INT, 4, 1, 0, 0, 0), nullptr);
    EXPECT_EQ(scene.GetQuickListPtr(DT_INT, 4, -1), nullptr);
}

TEST_F(ScenePaths, SettingPastAListsEndGrowsItAndUndoShrinksIt) {
    const int32_t nine = 9, value = 42;
    scene.SetList(DT_INT, &nine, 4, 1, 0, 4);
    scene.Accept("list");
    // Setting index 5 of an empty list makes six elements: 0 to 4 take the prototype 9 and 5 holds
    // 42. The list was accepted as its own step, so one undo takes back just the growth.
    scene.Set(DT_INT, &value, 4, 1, 0, 4, 5);
    EXPECT_EQ(scene.GetCount(1, 0, 4), 6);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(scene.GetI(1, 0, 4, i), 9);
    EXPECT_EQ(scene.GetI(1, 0, 4, 5), 42);
    scene.Accept("set");
    ASSERT_EQ(scene.UndoStep(), 1);
    EXPECT_EQ(scene.GetCount(1, 0, 4), 0);
    ASSERT_EQ(scene.RedoStep(), 1);
    EXPECT_EQ(scene.GetI(1, 0, 4, 5), 42);
}

TEST_F(ScenePaths, SettingPastATablesEndAddsNullSlotsUndoneAgain) {
    const double value = 2.5;
    // The table grows from 4 slots to 10, with 4 to 8 null; one undo removes the added slots along
    // with the value.
    scene.Set(DT_DBL, &value, 8, 1, 0, 9);
    EXPECT_EQ(scene.GetCount(1, 0), 10);
    EXPECT_EQ(scene.GetSafeType(1, 0, 7), 0);
    EXPECT_EQ(scene.GetD(1, 0, 9), 2.5);
    scene.Accept("set");
    scene.UndoStep();
    EXPECT_EQ(scene.GetCount(1, 0), 4);
}

TEST_F(ScenePaths, ShortValuesOverwriteOnlyTheirBytesOfAnElement) {
    const int16_t small = 1;
    scene.Set(DT_INT, &small, 2, 1, 0, 1, 0);
    // In little-endian memory 10 is 0A 00 00 00, and writing 01 00 over its first two bytes gives
    // 1. The formula keeps the upper half and replaces the lower, so it assumes that byte order.
    const int32_t expected = (10 & ~0xFFFF) | 1;
    EXPECT_EQ(scene.GetI(1, 0, 1, 0), expected);
}

TEST_F(ScenePaths, DeletesClampToTheList) {
    const int32_t nine = 9;
    scene.SetList(DT_INT, &nine, 4, 1, 0, 4);
    for (int32_t i = 0; i < 10; ++i) scene.Set(DT_INT, &i, 4, 1, 0, 4, i);
    scene.Accept("fill");
    // Three elements are asked for from index 8 of ten, so just 8 and 9 go. The record's size
    // shows the clamp: 40 plus two 4-byte elements.
    scene.Delete(3, 1, 0, 4, 8);
    EXPECT_EQ(scene.GetCount(1, 0, 4), 8);
    ASSERT_EQ(scene.pending.count, 1);
    DelListUndo* record = dynamic_cast<DelListUndo*>(scene.pending.records[0]);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->Size(), 40 + 2 * 4);
    scene.Delete(3, 1, 0, 4, 10);
    EXPECT_EQ(scene.pending.count, 1);
    scene.Accept("delete");
    scene.UndoStep();
    EXPECT_EQ(scene.GetCount(1, 0, 4), 10);
    EXPECT_EQ(scene.GetI(1, 0, 4, 9), 9);
}

TEST_F(ScenePaths, TableDeletesAlwaysRecordTheirSlots) {
    // Slot 7 is past the table's four, yet a record is left; a list delete past the end leaves
    // none.
    scene.Delete(2, 1, 0, 7);
    ASSERT_EQ(scene.pending.count, 1);
    EXPECT_NE(dynamic_cast<DelNTUndo*>(scene.pending.records[0]), nullptr);
    scene.pending.DeleteAll();

    scene.Delete(2, 1, 0, 0);
    ASSERT_EQ(scene.pending.count, 3);  // two slot replacements, then the removal
    EXPECT_NE(dynamic_cast<NTabChgUndo*>(scene.pending.records[0]), nullptr);
    EXPECT_NE(dynamic_cast<DelNTUndo*>(scene.pending.records[2]), nullptr);
    EXPECT_EQ(scene.GetCount(1, 0), 2);
    EXPECT_EQ(scene.GetSafeType(1, 0, 1), 1);  // the nested table moved down to 1
    scene.Accept("delete");

    scene.UndoStep();
    EXPECT_EQ(scene.GetCount(1, 0), 4);
    EXPECT_EQ(scene.GetI(1, 0, 0), 5);
    EXPECT_EQ(scene.GetI(1, 0, 1, 1), 11);
    scene.RedoStep();
    EXPECT_EQ(scene.GetCount(1, 0), 2);
    const AcceptUnit* step =
        static_cast<const AcceptUnit*>(scene.undoStack.records[scene.undoStack.count - 1]);
    EXPECT_GT(step->records.records[0]->Size(), 40);  // the removed nodes wait inside their records
    EXPECT_GT(step->records.records[1]->Size(), 40);
}

TEST_F(ScenePaths, InsertsOpenPrototypesOrNullSlots) {
    // Two elements opened at index 1 turn 10, 11, 12 into 10, 9, 9, 11, 12. The null slot inserted
    // next shifts the datum to field 1 and the list to field 2; one undo takes back both.
    scene.Insert(2, 1, 0, 1, 1);
    EXPECT_EQ(scene.GetCount(1, 0, 1), 5);
    EXPECT_EQ(scene.GetI(1, 0, 1, 1), 9);
    EXPECT_EQ(scene.GetI(1, 0, 1, 3), 11);
    scene.Insert(1, 1, 0, 0);
    EXPECT_EQ(scene.GetSafeType(1, 0, 0), 0);
    EXPECT_EQ(scene.GetI(1, 0, 1), 5);
    scene.Accept("insert");
    scene.UndoStep();
    EXPECT_EQ(scene.GetI(1, 0, 0), 5);
    EXPECT_EQ(scene.GetCount(1, 0, 1), 3);
    EXPECT_EQ(scene.GetI(1, 0, 1, 1), 11);
}

// A node whose destruction the test sees.
class WatchedTable : public NodeTab {
  public:
    // The flag must outlive the node. The fixture's scene lives longer than a test's locals, so
    // the table has to be destroyed before the test returns.
    explicit WatchedTable(bool* gone) : gone(gone) {}
    ~WatchedTable() override { *gone = true; }
    bool* gone;
};

TEST_F(ScenePaths, SuppressedEditsKeepNoRecords) {
    bool gone = false;
    scene.SetTree(new WatchedTable(&gone), 1, 0, 8);
    scene.pending.DeleteAll();
    scene.undoSuppress = 1;
    // With recording off, no record keeps the replaced table for undo, so it is destroyed at once.
    scene.Sprout(1, 0, 8);
    EXPECT_TRUE(gone);
    const int32_t one = 1;
    scene.Set(DT_INT, &one, 4, 1, 0, 1, 7);
    scene.Insert(1, 1, 0, 1, 0);
    scene.Delete(1, 1, 0, 0);
    EXPECT_EQ(scene.pending.count, 0);
}

TEST_F(ScenePaths, EditsAlongPathsThatNameNothingDoNothing) {
    bool gone = false;
    // SetTree owns the table from the call on and must destroy it even when the path leads
    // nowhere, or it would leak.
    scene.SetTree(new WatchedTable(&gone), 1, 5, 0);  // no entity 5
    EXPECT_TRUE(gone);
    const int32_t one = 1;
    scene.Set(DT_INT, &one, 4, 1, 0, 0, 2);  // through a datum
    scene.Set(DT_NOD, &one, 4, 1, 0, 5);     // a datum may not pass for a table
    scene.Insert(1, 1, 0, 1, 4);             // past the list's count
    EXPECT_EQ(scene.pending.count, 0);
    EXPECT_EQ(scene.GetCount(1, 0), 4);
}

// -1 is the "none" of entity lookups: an edit through it must not land on the table above.
TEST_F(ScenePaths, EditsThroughANoneIndexDoNothing) {
    const int32_t one = 1;
    const struct {
        const char* name;
        void (*edit)(Scene&, const int32_t&);
    } kEdits[] = {
        {"Set", [](Scene& s, const int32_t& v) { s.Set(DT_INT, &v, 4, 1, -1, 0); }},
        {"Set element", [](Scene& s, const int32_t& v) { s.Set(DT_INT, &v, 4, 1, 0, -1, 2); }},
        {"Set of five", [](Scene& s, const int32_t& v) { s.Set(DT_INT, &v, 4, 1, -1, 3, 0, 0); }},
        {"Sprout", [](Scene& s, const int32_t&) { s.Sprout(1, -1, 3); }},
        {"SetList", [](Scene& s, const int32_t& v) { s.SetList(DT_INT, &v, 4, 1, -1, 1); }},
        {"SetTree", [](Scene& s, const int32_t&) { s.SetTree(new NodeTab, 1, -1, 0); }},
        {"Insert", [](Scene& s, const int32_t&) { s.Insert(1, 1, -1, 1, 0); }},
        {"Delete", [](Scene& s, const int32_t&) { s.Delete(4, 1, -1, 0); }},
        {"Delete root slots", [](Scene& s, const int32_t&) { s.Delete(2, -1, 0); }},
    };
    // The rows share one scene, so each edit is checked against the untouched fixture. In reads -1
    // ends the path, as in GetCount(-1); an edit that stopped there too would change the parent.
    for (const auto& c : kEdits) {
        SCOPED_TRACE(c.name);
        c.edit(scene, one);
        EXPECT_EQ(scene.pending.count, 0);
        EXPECT_EQ(scene.GetSafeType(1), DT_NOD);
        EXPECT_EQ(scene.GetCount(-1), 2);
        EXPECT_EQ(scene.GetCount(1), 1);
        EXPECT_EQ(scene.GetCount(1, 0), 4);
        EXPECT_EQ(scene.GetCount(1, 0, 1), 3);
    }
}

}  // namespace
