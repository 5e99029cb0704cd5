/*
 * Gives indexed access to the rooms of one preset source and falls back to a built-in table when
 * the source has no Rooms preset. The constructor looks that preset up once; counting, reading and
 * searching all work from the stored pointer, with GetRoom turning a preset into a RoomSpec.
 * ReloadRoomsFromPrefs replaces the room list, and an edit it opens stays open until the manager
 * is destroyed. The table of view and dialog names at the end stands on its own.
 */
#include "Mave/Main/prefs/RoomManager.h"

#include <array>
#include <cstring>

#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/presets/WFPreset.h"
#include "Mave/Main/presets/WFPresetStore.h"
#include "Rin/Clock.h"

RString RoomManager::oldRoomName;
int64_t RoomManager::elapsed = 0;

namespace {

constexpr int kSceneSource = 3;

// Holds plain pointers and numbers so that the table can be constant data; BuiltinTable copies the
// rows into RoomSpec objects, whose strings are built at run time.
struct BuiltinRow {
    const char* name;
    const char* viewconfig;
    const char* tooltip;
    int button, panel, panel2, icon, flags;
};

// The row order is the room index, so inserting a row shifts the rooms after it. The row count
// must match kBuiltinRooms: with fewer rows the remaining ones would have null names.
const BuiltinRow kBuiltin[kBuiltinRooms] = {
    {"Summary", "Camera", "Summary Control Room : Autotracking and overall control.", 1094, 9, -2, 9, 0},
    {"Roto Masking", "Camera", "Roto Room: Mask out garbage or object areas for autotracking", 1092, 8, -2, 8,
     0},
    {"Features", "Camera", "Feature Panel: Detailed control of the auto-tracker.", 1090, 7, -2, 7, 0},
    {"Trackers", "Camera", "Tracker Control Room: Supervised tracking and edit automatic trackers.", 1085, 0,
     2, 0, 0},
    {"Planar", "Camera", "Planar Tracking Room: create and operate planar trackers.", 2147, 12, 13, 12, 0},
    {"RazATrack", "Perspective",
     "Geometric Tracking Room: create and track hierarchies of deformable meshes.", 2196, 14, 15, 14, 0},
    {"Graphs", "Graph Editor", "Graph Editor: examine trackers, camera/object paths, etc.", 1087, -2, -2, 1,
     1},
    {"Lens", "Camera",
     "Lens Room: Set up the type of lens, plus single frame alignment controls. Also in the Solver room, if "
     "it fits.",
     1095, 3, -2, 3, 0},
    {"Solver", "Solver Output", "Solver Room: Configure and run the solver.", 1068, 4, 3, 4, 0},
    {"Phases", "Phase Editor", "Phase editor: Create sophisticated multi-step solve procedures.", 2115, 11,
     -2, 11, 0},
    {"Coordinates", "Constrained Pts",
     "Coordinate System Room: control placement and alignment of the scene in 3-D space. Also in the Tracker "
     "room, "
     "if it fits.",
     1088, 2, 16, 2, 0},
    {"3-D", "Quad", "3-D Room: Controls for meshes, texturing, opacity, etc.", 1097, 5, -2, 5, 0},
    {"Lights", "Quad", "Light Room: Determine light orientation or placement.", 1099, 6, -2, 6, 0},
};

const RoomSpec* BuiltinTable() {
    // Built on the first call and kept until the program ends, so references handed out by
    // BuiltinRoom stay valid.
    static const std::array<RoomSpec, kBuiltinRooms> table = [] {
        std::array<RoomSpec, kBuiltinRooms> rooms;
        for (int i = 0; i < kBuiltinRooms; ++i) {
            const BuiltinRow& row = kBuiltin[i];
            rooms[i].name = row.name;
            rooms[i].viewconfig = row.viewconfig;
            rooms[i].tooltip = row.tooltip;
            rooms[i].button_id = row.button;
            rooms[i].panel_id = row.panel;
            rooms[i].panel_2nd = row.panel2;
            rooms[i].icon_id = row.icon;
            rooms[i].flags = row.flags;
        }
        return rooms;
    }();
    return table.data();
}

// Whether preset or an ancestor short of the store's root is locked.
bool LockedBelowRoot(const WFPreset* preset) {
    for (; preset && !preset->rootFlag; preset = preset->parent)
        if (preset->locked) return true;
    return false;
}

// The Rooms preset of a source, or null.
WFPreset* RoomsOf(int source) {
    if (!wfpresets) return nullptr;
    WFPreset* current =
        wfpresets->FindNamedOrCreate(wfpresets->Source(source), "Current", "CompletePreset", 1);
    return current ? wfpresets->FindNamedOrCreate(current, "Rooms", "Rooms", 1) : nullptr;
}

// Reads through a local string, so a missing value leaves out with the default it had. ReadNumber
// does the same for integers.
void ReadText(const WFPreset* room, const char* name, RString& out) {
    RString text;
    if (room->GetS(name, text)) out = text;
}

void ReadNumber(const WFPreset* room, const char* name, int& out) {
    int value;
    if (room->GetI(name, value)) out = value;
}

}  // namespace

const RoomSpec& BuiltinRoom(int index) {
    return BuiltinTable()[index >= 0 && index < kBuiltinRooms ? index : 0];
}

// The rooms member is initialised from the member source, with a negative index already turned
// into 3. This works because source is declared before rooms in the class; swapping the
// declarations would read it uninitialised.
RoomManager::RoomManager(QvoI* application, int sourceIndex)
    : app(application), source(sourceIndex < 0 ? kSceneSource : sourceIndex), rooms(RoomsOf(source)) {
    if (oldRoomName.Length() == 0) {
        _LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        elapsed = now.QuadPart;
        // The name also serves as the started mark: once it is set, later managers leave the timer
        // alone.
        oldRoomName = "(startup)";
    }
}

RoomManager::~RoomManager() {
    // ReloadRoomsFromPrefs sets editName only when it opened the edit itself, so an edit it merely
    // joined is left for its opener to accept.
    if (editName.Length() > 0 && wfpresets) wfpresets->Accept(editName.Text());
}

// A Rooms preset without children counts as 0 rooms; the 13 built-in ones apply only when there is
// no such preset.
int RoomManager::RoomCount() const { return rooms ? rooms->children.count : kBuiltinRooms; }

void RoomManager::GetRoom(int index, RoomSpec& out) const {
    // A negative index has no preset room either; it reads as built-in room 0.
    if (!rooms || index < 0 || index >= rooms->children.count) {
        out = BuiltinRoom(index);
        return;
    }
    // Starts from the defaults, because the searches reuse one RoomSpec and a value missing from
    // this preset would otherwise keep the previous room's.
    out = RoomSpec();
    const WFPreset* room = rooms->children[index];
    if (!room) return;
    out.name = room->name;
    ReadText(room, "viewconfig", out.viewconfig);
    ReadText(room, "tooltip", out.tooltip);
    ReadText(room, "launch", out.launch);
    ReadNumber(room, "button_id", out.button_id);
    ReadNumber(room, "panel_id", out.panel_id);
    ReadNumber(room, "panel_2nd", out.panel_2nd);
    ReadNumber(room, "flags", out.flags);
    // The view table below knows this tool as "Image Preprocessor", so the other name is
    // translated on reading. The preset itself is not changed.
    if (strcmp(out.launch.Text(), "Image Preparation") == 0) out.launch = "Image Preprocessor";
    // Derives an icon from the built-in room with the same panel and button: panel 12 with button
    // 2147 gives icon 12. Both must match, so a known panel under another button gets none. The
    // built-in Graphs room has panel -2 and cannot match this way, hence the test by name.
    if (out.panel_id >= 0) {
        for (int i = 0; i < kBuiltinRooms; ++i) {
            const RoomSpec& b = BuiltinRoom(i);
            if (b.panel_id == out.panel_id && b.button_id == out.button_id) {
                out.icon_id = b.icon_id;
                break;
            }
        }
    } else if (strcmp(out.name.Text(), "Graphs") == 0) {
        out.icon_id = 1;
    }
    // Read last so that an icon stored in the preset overrides the derived one. With neither, the
    // icon stays -1.
    ReadNumber(room, "icon_id", out.icon_id);
}

int RoomManager::FindRoom(const char* name) const {
    if (rooms && rooms->children.count == 0) return -1;
    const size_t length = strlen(name ? name : "");
    RoomSpec room;
    for (int i = 0; i < RoomCount(); ++i) {
        GetRoom(i, room);
        // Comparing lengths first keeps memcmp within both texts and rejects names that merely
        // begin alike, such as "Lens" and "Lens 2".
        if (static_cast<size_t>(room.name.Length()) == length && memcmp(room.name.Text(), name, length) == 0)
            return i;
    }
    return -1;
}

int RoomManager::FindRoomByPanel(int panel) const {
    // Negative numbers mean no panel rather than a panel; without this test, a search for -2 would
    // find the built-in Graphs room.
    if (panel < 0 || (rooms && rooms->children.count == 0)) return -1;
    RoomSpec room;
    for (int i = 0; i < RoomCount(); ++i) {
        GetRoom(i, room);
        // Only the main panel is compared. Panel 13 is the second panel of the built-in Planar
        // room, so a search for it among the built-in rooms gives -1.
        if (room.panel_id == panel) return i;
    }
    return -1;
}

void RoomManager::ActiveRoom(RString& out) const {
    out.Clear();
    // A null application counts as having no active room, and out, cleared above, stays empty.
    const int index = app ? app->roomIndex : -1;
    if (index < 0 || index >= RoomCount()) return;
    RoomSpec room;
    GetRoom(index, room);
    out = room.name;
}

void RoomManager::ReloadRoomsFromPrefs(int other) {
    WFPreset* from = RoomsOf(other < 0 ? kSceneSource : other);
    // All refusals come before OpenEdit, so a refused reload leaves no edit behind.
    if (!from || !rooms || LockedBelowRoot(rooms)) return;
    if (wfpresets->OpenEdit()) editName = "Reload rooms from preferences";
    for (int i = rooms->children.count - 1; i >= 0; --i) rooms->RemoveChild(i);
    // Cloning keeps the two sources from sharing presets. The Rooms preset itself stays and only
    // its children change, so the stored rooms pointer remains valid.
    for (int i = 0; i < from->children.count; ++i) rooms->AddChild(from->children[i]->Clone(1));
}

// The entries are not sorted by id, so a lookup by number has to scan them. Keep kViewNames equal
// to the number of entries: a larger value would leave null names at the end, a smaller one does
// not compile.
const ViewName vucnames[kViewNames] = {
    {1238, "Advanced Features"},
    {2387, "Kurves View"},
    {2296, "Solver Settings"},
    {1160, "Solver Monitor"},
    {242, "Varnel Cancellable Progress"},
    {250, "Kurves Dialog"},
    {155, "Image Preprocessor"},
    {265, "Presets Manager"},
    {113, "Preferences"},
    {40496, "Multiple-Export Configuration"},
    {40002, "Main User Interface"},
    {40292, "Scene Settings"},
    {40288, "Graph Editor Approximate Dialog"},
    {40254, "Graph Editor Value Dialog"},
    {40615, "Advanced Lens"},
    {40611, "Coordinates View"},
    {40703, "Coalesce Closest"},
    {40396, "SimulTrack View"},
    {40543, "Edit Notes"},
    {40431, "Path Filtering"},
    {40308, "Fine Tune"},
    {40268, "Graph Editor"},
    {40741, "Green Screen"},
    {40585, "Hierarchy View"},
    {40836, "Geometry Constraints"},
    {40248, "Hold Preparation Tool"},
    {40376, "Perspective View"},
    {40612, "Phase View"},
    {40243, "Solver Locking"},
    {40613, "Solver Output View"},
    {40245, "Spinal Editing"},
    {40526, "Ambrena"},
    {40348, "Texture Panel"},
    {40751, "Vertex Cache"},
    {40131, "Perspective Preview"},
    {40034, "Edit Shot"},
    {40498, "Edit Survey Shot"},
    {40147, "Image Preprocessor Holder"},
    {40722, "Image Preprocessor Presets"},
    {40661, "ViewShift"},
    {40335, "Stereo Locking"},
    {40321, "Tracker Cleanup"},
    {40232, "Coalesce Trackers"},
    {40220, "Many More Trackers"},
    {40012, "3-D Viewport"},
    {40231, "Camera View"},
    {40293, "Time Bar"},
    {40079, "Content View"},
    {40501, "Script"},
    {40319, "Script Bar"},
    {40812, "Manipulator Properties"},
    {40816, "ML Head Pose"},
    {40062, "Viewport Layout Manager"},
};
