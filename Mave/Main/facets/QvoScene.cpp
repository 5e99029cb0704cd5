// The application object's scene part: the empty tree, the scene record's defaults and new shots.

#include "Mave/Main/facets/QvoScene.h"

#include "Mave/Main/facets/FacetPrefs.h"
#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/facets/UndoReloadShots.h"
#include "Mave/Main/scene/RUID.h"

namespace {

// Sets up the scene half of the application object. InitialiseSceneData replaces the tree, sprouts
// the root tables and then writes the scene record's fields through these small setters, which
// address root slot 0; the tables must exist before the fields. NewShot appends a shot to such a
// tree and keeps the shot caches in step with it.
void SceneInt(Scene* scene, int field, int value) { SetInt(scene, value, 0, field, -1); }
void SceneDouble(Scene* scene, int field, double value) { SetDouble(scene, value, 0, field, -1); }
void SceneText(Scene* scene, int field, const char* text) { SetText(scene, text, 0, field, -1); }

}  // namespace

// Scene is the first base, so it is already constructed when the facets are handed this object.
QvoScene::QvoScene() : SceneAccess(this), TrackerAccess(this), BlipAccess(this) {}

void QvoScene::CreateRootNodes() {
    for (int slot = 0; slot < kRootTables; ++slot) Sprout(slot);
}

void QvoScene::InitialiseSceneData() {
    // Undo is flushed before the old tree is deleted, since its records describe edits to that
    // tree.
    FlushUndo();
    delete root;
    root = new NodeTab;
    branchName.Clear();
    CreateRootNodes();
    SetRUIDValue(this, NewRUID(), 0, 71, -1);

    SceneInt(this, 0, 1);
    SceneInt(this, 1, 0);
    // Field 6, the active object, starts at 0, the index of a new scene's first camera; ReloadAll
    // reads it back.
    const struct { int field, value; } kInts[] = {{2, -1}, {3, -1}, {4, PrefInt(4)}, {6, 0}, {7, 0}};
    for (const auto& v : kInts) SceneInt(this, v.field, v.value);
    SceneText(this, 8, "");
    SceneText(this, 9, "");
    SceneInt(this, 10, -1);
    SceneInt(this, 11, PrefInt(17));
    SceneInt(this, 12, -1);
    SceneDouble(this, 23, PrefDouble(48));
    SceneDouble(this, 24, PrefDouble(49));
    SceneDouble(this, 25, PrefDouble(50));
    SceneInt(this, 26, PrefInt(51));

    ResetHoldTool();

    Sprout(0, 34);
    SetSceneInfo("");
    // The creation time into both time stamps.
    SetSceneTime(1);
    SetSceneTime(0);

    for (int table : {38, 40, 41}) Sprout(0, table);
    SceneInt(this, 39, 0);
    SceneText(this, 42, "Quad");
    SceneInt(this, 62, 0);
    SceneInt(this, 66, -1);
    SceneInt(this, 67, -1);
    for (int table : {68, 69}) Sprout(0, table);
    SceneInt(this, 70, -1);
    Sprout(0, 73);
    SetRUIDValue(this, 0, 0, 74, -1);
    SceneInt(this, 75, 9);
    // EnqueueMessage appends to this text, so a new scene starts with an empty solver log.
    SceneText(this, 76, "");
    Sprout(0, 77);
    SetRUIDValue(this, 0, 0, 78, -1);
    SceneInt(this, 79, -1);
    SceneInt(this, 80, 1);
    SceneInt(this, 81, InterfaceColour(298));
    SceneInt(this, 96, -1);
    SceneInt(this, 82, 0);
    SceneInt(this, 83, PrefInt(273));
    SceneDouble(this, 84, PrefDouble(274));
    SceneInt(this, 85, PrefInt(275));
    ResetPerspSizes();
}

ShInt QvoScene::NewShot() {
    // Reload records stand on both sides of the edits because undo runs through them backwards and
    // redo forwards; either way one follows the change.
    UndoReloadShots::Queue(this, 0);
    const ShInt s = ShotAccess::NewShot();
    if (GetSafeType(1, s, 11) == 1) ResetBlipSettings(s, -1);
    UndoReloadShots::Queue(this, 1);
    // The caches are rebuilt only once the shot and its detection settings are complete.
    ReloadShots();
    return s;
}
