// The new-scene set-up of the application object: a fresh tree with the scene record, its scene
// presets, its rooms and a first camera, none of it undoable.

#include "Mave/Base/RString.h"
#include "Mave/Main/facets/FacetPrefs.h"
#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/prefs/RoomManager.h"
#include "Mave/Main/presets/WFPresetStore.h"
#include "Mave/Main/scene/CleanupParams.h"
#include "Mave/Main/scene/CreatorID.h"
#include "Mave/Main/scene/RUID.h"

namespace {

enum SourceIndex { kUserSource = 2, kSceneSource = 3 };

void SceneInt(Scene* scene, int field, int value) { SetInt(scene, value, 0, field, -1); }
void SceneDouble(Scene* scene, int field, double value) { SetDouble(scene, value, 0, field, -1); }
void SceneText(Scene* scene, int field, const char* text) { SetText(scene, text, 0, field, -1); }

// The scene source's "Current" preset takes copies of the children of the user source's.
void CopyCurrentPresets(WFPresetStore* store) {
    WFPreset* scenePresets =
        store->FindNamedOrCreate(store->Source(kSceneSource), "Current", "CompletePreset", 0);
    if (!scenePresets) return;
    // Runs from the last child to the first so that the indexes still to be visited stay valid;
    // three children go as 2, 1, 0.
    for (int i = scenePresets->children.count - 1; i >= 0; --i) scenePresets->RemoveChild(i);
    const WFPreset* user =
        store->FindNamedOrCreate(store->Source(kUserSource), "Current", "CompletePreset", 1);
    // The scene preset is already emptied here, so without a user preset it stays empty.
    if (!user) return;
    // Clones, because the user source keeps its own children; adding them in ascending order keeps
    // their sequence.
    for (int i = 0; i < user->children.count; ++i) scenePresets->AddChild(user->children[i]->Clone(1));
}

// The tracker clean-up settings of the preferences into scene fields 86 to 92; field 93 = 1.
void SaveCleanupParams(Scene* scene) {
    CleanupParams cleanup;
    cleanup.LoadFromPrefs();
    SceneDouble(scene, 86, cleanup.badFrameThreshold);
    SceneDouble(scene, 87, cleanup.badFramePercent);
    SceneDouble(scene, 88, cleanup.totalErrorThreshold);
    SceneInt(scene, 89, cleanup.minimumFrames);
    SceneDouble(scene, 90, cleanup.minimumShift);
    SceneInt(scene, 91, cleanup.itemsFixed);
    SceneInt(scene, 92, cleanup.itemsShown);
    SceneInt(scene, 93, 1);
}

}  // namespace

// Replaces the current scene and returns the index of its first camera. Undo recording and the
// preset store are held off by counters, raised at the start and lowered at the end, so an early
// return added in between must lower both. The preset store may be null, and each use of it is
// guarded.
Pint QvoI::NewScene() {
    // Recorded steps describe the tree about to be replaced, so they are dropped before it goes.
    FlushUndo();
    ++undoSuppress;
    WFPresetStore* store = wfpresets;
    if (store) {
        store->FlushUndo();
        ++store->suspension;
    }
    meshCaches.Clear();
    // Solved trees are kept under identities from the old scene and must not answer for the new
    // one.
    ClearLiveSolves();
    // The selection is reset before the rebuild, as the old indexes need not exist in the new
    // tree.
    activeObject = 0;
    currentFrame = 0;
    activeShot = 0;

    // Has to come before the field writes below, which fill the record it sets up.
    InitialiseSceneData();
    SceneDouble(this, 13, 2026.12);
    SetRUIDValue(this, RUID_high_water, 0, 72, -1);
    if (store) CopyCurrentPresets(store);
    SaveCleanupParams(this);

    SceneInt(this, 94, PrefInt(284));
    SceneInt(this, 95, PrefInt(81));
    Sprout(0, 97);
    SceneInt(this, 98, -1);
    SetRUIDValue(this, static_cast<RUID>(CreatorID()), 0, 99, -1);
    SetRUIDValue(this, static_cast<RUID>(CreatorID()), 0, 100, -1);
    SceneInt(this, 101, InterfaceColour(84));
    SceneInt(this, 102, PrefInt(374));
    SceneInt(this, 103, PrefInt(375));
    SceneDouble(this, 104, PrefDouble(376));
    SceneInt(this, 105, PrefInt(377));
    SceneText(this, 106, "");
    SceneInt(this, 107, 1);
    SceneInt(this, 109, PrefInt(492));
    SceneText(this, 110, "");
    SceneInt(this, 111, PrefInt(6));
    SceneText(this, 112, "");
    SceneInt(this, 113, 0);
    SceneText(this, 114, "");
    SceneInt(this, 115, 1);
    SceneDouble(this, 116, 1.0);
    const int noEntry = -1;
    MakeList(this, DT_INT, &noEntry, sizeof noEntry, 0, 63, -1);
    const double up[3] = {0, 1, 1};
    Set(DT_VEC, up, sizeof up, 0, 65);
    LoadPerspFromPrefs(-1);
    ResetFineTune();

    // Made after the scene fields. If object table 3 is empty here, the camera becomes object 0
    // and takes its world size from the preferences instead of from a preceding object.
    const Pint camera = NewCamera();
    defaultCameraName = "Camera";

    {
        RoomManager rooms(this, -1);
        RString active;
        // The active room's name is taken before the reload, because the reload can change the
        // room list and with it the indexes; the name is then used to find the room again.
        rooms.ActiveRoom(active);
        rooms.ReloadRoomsFromPrefs(kUserSource);
        roomIndex = rooms.FindRoom(active.Text());
        // Falls back in steps: the room by name, then the room by panel, then room 0, so field 70
        // does not receive a negative index.
        if (roomIndex < 0) roomIndex = rooms.FindRoomByPanel(panelIndex);
        if (roomIndex < 0) roomIndex = 0;
        SceneInt(this, 70, roomIndex);
    }

    if (store) {
        const int opened = store->OpenEdit();
        store->InitializeScenePresets();
        // Accept is paired with a successful OpenEdit; when that returned 0 there is no edit of
        // this method's own to close.
        if (opened) store->Accept("Presets for New Scene");
        RString error;
        store->SaveSource(kSceneSource, error);
        --store->suspension;
    }
    --undoSuppress;
    // The reloads come after the tree is complete and undo suppression has been lowered again.
    ReloadShots();
    ReloadTrackers();
    return camera;
}
