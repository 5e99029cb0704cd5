#pragma once
// The preset sources: the children of the preset store's root, each the presets of one JSON file or
// of the open scene. Four always exist at fixed positions: 0 "Built-in" (next to the program,
// locked), 1 "Facility" (shared by a site, locked), 2 "User" (the user's presets and preferences)
// and 3 "Scene" (kept in the scene); library sources listed by the user follow from 4 on. Each
// source carries a "str" value "filename": its file path, or "<QVOI>" for the scene.
//
// The loading and saving are members of WFPresetStore (LoadAllSources, AddSource, LoadBasic,
// SaveSource, InitializeScenePresets). Loading runs once at start-up on one thread, with the
// store's recording suspended. A User file that exists is never written by the loading, whatever
// state it is in.

#include "Mave/Base/RString.h"

class Scene;
class WFPresetStore;

// The scene that keeps the Scene source: the open application object's scene while a core
// instance has one, else null, and the Scene source then loads and saves nothing.
extern Scene* direct_qvs_scene;

// The file paths of the Built-in, Facility and User sources: the folder of the program's support
// files, or QUORVISTA_FACILITY_PRESETS, or QUORVISTA_USER_PRESETS (each used whole when set and not
// empty) or the application folder. Empty when the folder is not set up.
RString BuiltinPresetsPath();
RString FacilityPresetsPath();
RString UserPresetsPath();

namespace scene {

// Writes source index of store, as preset JSON text with save times and its terminating NUL, into
// the scene's presets slot (root table 0, slot 110). The write is its own undo step "Save presets
// in scene" unless the scene has edits pending, which it joins. Returns the result of
// WFPresetStore::SaveString (the slot is written in either case); 1 without writing when there is
// no scene or its scene record has no presets slot.
int SaveSceneJSONPresets(WFPresetStore* store, int index, RString& error);

}  // namespace scene
