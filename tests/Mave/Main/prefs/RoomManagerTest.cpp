/*
 * Checks how a RoomManager finds its rooms: from the Rooms preset of one source, or from a
 * built-in table when that source has none. Each fixture test builds a new global preset store,
 * fills sources through AddRooms, and then asks managers for rooms by index, name or panel.
 * Reloading copies rooms between sources inside an edit that the manager accepts when it is
 * destroyed, so those tests put managers in inner scopes and look at the undo stack afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/prefs/RoomManager.h"
#include "Mave/Main/presets/WFPreset.h"
#include "Mave/Main/presets/WFPresetStore.h"
#include "Mave/Main/presets/WFPresetVal.h"

namespace {

// These are positions in the store and follow the order in which SetUp adds the sources: Built-in
// 0, Facility 1, User 2, Scene 3.
constexpr int kUser = 2, kScene = 3;

// One named value of a room. A non-null text makes a string value and number is ignored; a null
// text makes a double.
struct Value {
    const char* name;
    const char* text;  // null: a number
    double number;
};

// Builds a room that belongs to no source yet. The caller has to attach it, as AddRooms does,
// since nothing here deletes it.
WFPreset* Room(const char* name, const std::vector<Value>& values) {
    WFPreset* room = new WFPreset;
    room->SetName(name);
    room->SetPresetType("Room");
    for (const Value& v : values) {
        WFPresetVal* val = new WFPresetVal(v.text ? kWFStr : kWFDbl, v.name);
        if (v.text)
            val->SetText(v.text);
        else
            val->number.d = v.number;
        room->AppendValue(val);
    }
    return room;
}

// A fresh process-wide preset store with the four fixed sources.
class RoomManagerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        wfpresets = new WFPresetStore;
        RString error;
        for (const char* name : {"Built-in", "Facility", "User", "Scene"})
            wfpresets->AddSource(name, "", error);
        ASSERT_EQ(error.Length(), 0);
    }
    void TearDown() override {
        delete wfpresets;
        wfpresets = nullptr;
    }
    // Gives the source a Rooms preset holding rooms, in one accepted edit.
    WFPreset* AddRooms(int source, const std::vector<WFPreset*>& rooms) {
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot
        // be used in a function that returns a pointer.
        EXPECT_EQ(wfpresets->OpenEdit(), 1);
        WFPreset* current = new WFPreset;
        current->SetName("Current");
        current->SetPresetType("CompletePreset");
        // The resulting path is source, "Current", "Rooms", room. Tests that walk the tree by hand
        // therefore go through three levels of children.
        wfpresets->Source(source)->AddChild(current);
        WFPreset* list = new WFPreset;
        list->SetName("Rooms");
        list->SetPresetType("Rooms");
        current->AddChild(list);
        for (WFPreset* room : rooms) list->AddChild(room);
        wfpresets->Accept("rooms");
        return list;
    }
};

TEST_F(RoomManagerTest, BuiltinRoomsWithoutPresets) {
    // A source of -1 resolves to the scene source. No source has a Rooms preset here, so the
    // built-in table answers.
    RoomManager rooms(nullptr, -1);
    EXPECT_EQ(rooms.source, kScene);
    EXPECT_EQ(rooms.RoomCount(), 13);
    RoomSpec room;
    rooms.GetRoom(6, room);
    EXPECT_STREQ(room.name.Text(), "Graphs");
    EXPECT_STREQ(room.viewconfig.Text(), "Graph Editor");
    EXPECT_EQ(room.icon_id, 1);
    EXPECT_EQ(room.flags, 1);
    // 13 is the first index past the table. Every index outside it falls back to room 0, Summary,
    // instead of leaving the previous room in place.
    for (int outside : {20, 13, -1}) {
        rooms.GetRoom(outside, room);
        EXPECT_STREQ(room.name.Text(), "Summary") << outside;
    }
    EXPECT_EQ(rooms.FindRoom("Lens"), 7);
    EXPECT_EQ(rooms.FindRoom("lens"), -1);
    EXPECT_EQ(rooms.FindRoomByPanel(-2),
              -1);  // built-in rooms have panel -2, but no negative panel is looked up
    EXPECT_EQ(rooms.FindRoomByPanel(3), 7);
    EXPECT_EQ(rooms.FindRoomByPanel(99), -1);
    EXPECT_STREQ(RoomManager::oldRoomName.Text(), "(startup)");
    EXPECT_STREQ(vucnames[0].name, "Advanced Features");
    EXPECT_EQ(vucnames[kViewNames - 1].id, 40062);
}

TEST_F(RoomManagerTest, PresetRooms) {
    AddRooms(
        kUser,
        {Room("Features", {{"panel_id", nullptr, 7}, {"button_id", nullptr, 1090}}),
         Room("Mine", {{"panel_id", nullptr, 7}, {"button_id", nullptr, 1}, {"flags", nullptr, 2.6}}),
         Room("Icon", {{"panel_id", nullptr, 7}, {"button_id", nullptr, 1}, {"icon_id", nullptr, 40}}),
         Room("Prep", {{"launch", "Image Preparation", 0}, {"viewconfig", "Quad", 0}, {"tooltip", "t", 0}}),
         Room("Graphs", {})});
    RoomManager rooms(nullptr, kUser);
    ASSERT_EQ(rooms.RoomCount(), 5);
    RoomSpec r;
    rooms.GetRoom(0, r);
    EXPECT_EQ(r.icon_id, 7);  // the built-in room with the same panel and button
    // "Mine" has panel 7 but button 1, a pair that gets no icon from the built-in rooms, so the
    // icon is -1. The flags value 2.6 is rounded to 3, not cut to 2, and the absent second panel
    // reads as -2.
    rooms.GetRoom(1, r);
    EXPECT_EQ(r.icon_id, -1);
    EXPECT_EQ(r.flags, 3);
    EXPECT_EQ(r.panel_2nd, -2);
    rooms.GetRoom(2, r);
    // An icon_id stored in the preset is used as it stands.
    EXPECT_EQ(r.icon_id, 40);
    rooms.GetRoom(3, r);
    // The stored launch name "Image Preparation" is translated on reading, while viewconfig comes
    // back unchanged.
    EXPECT_STREQ(r.launch.Text(), "Image Preprocessor");
    EXPECT_STREQ(r.viewconfig.Text(), "Quad");
    EXPECT_EQ(r.panel_id, -1);
    EXPECT_EQ(r.button_id, 0);
    EXPECT_EQ(r.icon_id, -1);
    rooms.GetRoom(4, r);
    EXPECT_EQ(r.icon_id, 1);  // named Graphs without a panel
    EXPECT_EQ(r.flags, 0);
    rooms.GetRoom(5, r);
    EXPECT_STREQ(r.name.Text(), "RazATrack");  // past the presets: built-in room 5
    EXPECT_EQ(rooms.FindRoom("Graphs"), 4);
    // Rooms 0, 1 and 2 all have panel 7; the lowest index wins.
    EXPECT_EQ(rooms.FindRoomByPanel(7), 0);

    // An empty Rooms preset still counts as present: the manager reports no rooms and its searches
    // do not turn to the built-in ones.
    AddRooms(kScene, {});
    RoomManager empty(nullptr, kScene);
    EXPECT_EQ(empty.RoomCount(), 0);
    EXPECT_EQ(empty.FindRoom("Summary"), -1);
    EXPECT_EQ(empty.FindRoomByPanel(9), -1);
}

TEST_F(RoomManagerTest, ReloadCopiesTheOtherSourceAndAcceptsOnce) {
    AddRooms(kUser, {Room("A", {{"panel_id", nullptr, 4}}), Room("B", {})});
    WFPreset* sceneRooms = AddRooms(kScene, {Room("Old", {})});
    const int steps = wfpresets->undoStack.count;
    {
        // The inner scope matters: the reload opens an edit that stays open while the manager
        // lives, and destroying the manager accepts it as a single undo step.
        RoomManager rooms(nullptr, -1);
        rooms.ReloadRoomsFromPrefs(kUser);
        EXPECT_EQ(wfpresets->editing, 1);
        ASSERT_EQ(sceneRooms->children.count, 2);
        EXPECT_STREQ(sceneRooms->children[0]->name.Text(), "A");
        // The rooms are cloned. Sharing one object would leave it a child of two sources.
        EXPECT_NE(sceneRooms->children[0], wfpresets->Source(kUser)->children[0]->children[0]->children[0]);
        EXPECT_EQ(rooms.FindRoomByPanel(4), 0);
    }
    EXPECT_EQ(wfpresets->editing, 0);
    EXPECT_EQ(wfpresets->undoStack.count, steps + 1);

    // Inside an open edit the manager joins it and accepts nothing.
    ASSERT_EQ(wfpresets->OpenEdit(), 1);
    {
        RoomManager rooms(nullptr, kScene);
        rooms.ReloadRoomsFromPrefs(kUser);
        // An empty edit name shows that the manager has no edit of its own to accept, so the outer
        // one is still open after its destruction.
        EXPECT_EQ(rooms.editName.Length(), 0);
    }
    EXPECT_EQ(wfpresets->editing, 1);
    wfpresets->Accept("outer");
}

TEST_F(RoomManagerTest, LockedTargetIsLeftAlone) {
    AddRooms(kUser, {Room("A", {})});
    WFPreset* sceneRooms = AddRooms(kScene, {Room("Old", {})});
    // Set directly, without an edit, so locking adds no undo step to the count taken next.
    wfpresets->Source(kScene)->locked = 1;
    const int steps = wfpresets->undoStack.count;
    {
        RoomManager rooms(nullptr, kScene);
        rooms.ReloadRoomsFromPrefs(kUser);
        RoomManager missing(nullptr, kUser);
        missing.ReloadRoomsFromPrefs(1);  // the Facility source has no rooms
    }
    ASSERT_EQ(sceneRooms->children.count, 1);
    EXPECT_STREQ(sceneRooms->children[0]->name.Text(), "Old");
    EXPECT_EQ(wfpresets->undoStack.count, steps);
    EXPECT_EQ(wfpresets->editing, 0);
}

TEST_F(RoomManagerTest, ActiveRoomIsTheApplicationsRoomIndex) {
    QvoI app(1, nullptr);
    // Resolves to the scene source, which stays without rooms, so adding user rooms below does not
    // affect this manager.
    RoomManager builtin(&app, -1);
    AddRooms(kUser, {Room("A", {}), Room("B", {})});
    RoomManager preset(&app, kUser);
    const struct {
        int index;
        const char* builtinName;
        const char* presetName;
    } kCases[] = {{-1, "", ""},        {0, "Summary", "A"}, {1, "Roto Masking", "B"},
                  {2, "Features", ""}, {12, "Lights", ""},  {13, "", ""}};
    // The same index is put to 13 built-in rooms and to two preset rooms: 12 is "Lights" in the
    // first and nothing in the second. Unlike GetRoom, ActiveRoom does not fall back to another
    // room.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.index);
        app.roomIndex = c.index;
        // Starts non-empty to prove that an index outside the rooms clears the name.
        RString name("stale");
        builtin.ActiveRoom(name);
        EXPECT_STREQ(name.Text(), c.builtinName);
        preset.ActiveRoom(name);
        EXPECT_STREQ(name.Text(), c.presetName);
    }
}

}  // namespace
