#pragma once
// Rooms: named working layouts of the application (viewport configuration, tooltip, panel, button). A
// source's rooms are the children of the "Rooms" preset below its "Current" preset in the workflow-preset
// store (wfpresets); a source without one has the thirteen built-in rooms. A RoomManager gives indexed access
// to one source's rooms for one operation and can replace them by another source's. Main thread, inside the
// preset store's edit discipline; no lock of its own.

#include <cstdint>

#include "Mave/Base/RString.h"

class QvoI;
class WFPreset;

struct RoomSpec {
    RString name;        // shown on the room bar
    RString viewconfig;  // viewport configuration the room shows
    RString tooltip;
    RString launch;      // panel or tool opened with the room; empty for the built-in rooms
    int button_id = 0;   // command number of the room's button
    int panel_id = -1;   // panel shown: -2 none, -1 not given
    int panel_2nd = -2;  // second panel: -2 none
    int icon_id = -1;    // -1 none
    int flags = 0;       // 1 for the built-in Graphs room
};

constexpr int kBuiltinRooms = 13;

// The built-in rooms, in index order.
const RoomSpec& BuiltinRoom(int index);

class RoomManager {
  public:
    // The rooms of source (a negative source: the Scene source, 3). The first manager made while
    // oldRoomName is empty starts the room timer (elapsed) and names the old room "(startup)".
    RoomManager(QvoI* application, int source);
    RoomManager(const RoomManager&) = delete;
    RoomManager& operator=(const RoomManager&) = delete;
    // Accepts the preset-store edit this manager opened, under its name.
    ~RoomManager();

    // The number of rooms: the Rooms preset's children, or 13 without one.
    int RoomCount() const;
    // The description of room index; without that preset room (no Rooms preset, index out of range)
    // the built-in room index, or built-in room 0 outside 0 to 12.
    void GetRoom(int index, RoomSpec& out) const;
    // The first room whose name equals name byte for byte; -1 when none.
    int FindRoom(const char* name) const;
    // The first room showing panel (−1 for a negative panel); -1 when none.
    int FindRoomByPanel(int panel) const;
    // The name of the application's active room (its roomIndex) among these rooms; empty when that
    // index is negative or beyond the rooms.
    void ActiveRoom(RString& out) const;
    // Replaces this source's rooms by deep copies of source other's, unless either has no Rooms preset or
    // this one (or an ancestor below the store's root) is locked. Opens a preset-store edit, accepted by
    // the destructor, when none is open; joins an open one otherwise.
    void ReloadRoomsFromPrefs(int other);

    QvoI* app;
    int source;
    WFPreset* rooms;   // the source's Rooms preset, or null
    RString editName;  // the edit this manager opened; empty when none

    static RString oldRoomName;  // the previously active room
    static int64_t elapsed;      // performance-counter reading when the room timer started
};

// The numbered view and dialog names.
struct ViewName {
    int id;
    const char* name;
};
constexpr int kViewNames = 53;
extern const ViewName vucnames[kViewNames];
