#pragma once
// The scene-level facet: settings and the single selection of the scene record (root table 0). Scene
// fields 2 and 3 hold the kind and index of the single selected item (-1, -1 for none). The facet holds
// nothing but its scene and, when it has one, the tracker facet of the same scene, so a facet made for
// the same scene is the same facet. Every write is an undoable scene edit; none closes an undo step.
// Main thread.

struct Transform;
class Scene;
class Thing;
class TrackerAccess;

// Scene record fields the facet and its callers name.
namespace scenef {
enum : int {
    kSelectedKind = 2,
    kSelectedIndex = 3,
    kAxes = 4,  // 0 Z up, 1 Y up, 2 Y up left-handed
    kSceneInfo = 35,
    kCreated = 36,
    kModified = 37,
    kSelectionList = 63,
};
}

class SceneAccess {
  public:
    explicit SceneAccess(Scene* scene, TrackerAccess* trackers = nullptr)
        : scene(scene), trackers(trackers) {}

    // Field 35 = "[[QUORVISTA_SCENE_INFO]]: " followed by text (null: nothing follows).
    void SetSceneInfo(const char* text);
    // The current time, local and then UTC ("2024-05-01T12:00:00 (2024-05-01T10:00:00GMT)"), into
    // field 36 when which is non-zero, else field 37.
    void SetSceneTime(int which);
    // Fine-tune settings 54 to 59 from preferences 54 to 59.
    void ResetFineTune();
    // Perspective sizes 14 to 21 zero, 22 and 108 from preferences 42 and 491, 60 = 0.2, 61 = 10.
    void ResetPerspSizes();
    // From preferences, by bits: 1 fields 14 to 22 (preferences 34 to 42), 2 fields 60 and 61
    // (preferences 68 and 69), 4 field 108 (preference 491); -1 all.
    void LoadPerspFromPrefs(int bits);
    // Hold-tool settings 27 to 33 to their defaults.
    void ResetHoldTool();

    // The rotations between the scene's axis setting (setting -1: field 4) and the core's Z-up
    // axes, zero translation, into each transform given. A setting other than 0 to 2 leaves both as
    // they were. Returns the setting used.
    int GetAxes(Transform* toAxes, Transform* fromAxes, int setting) const;

    // Selects the item. Items belong to the user interface, which this system does not have: every
    // caller passes null, which clears every selection (the trackers', scene list 63 and the single
    // selection), and an item is treated the same way.
    void SelectThing(Thing* item);
    // Clears the single selection (fields 2 and 3 to -1) when field 2 is 0 or more.
    void ZapThing();

    Scene* scene;
    TrackerAccess* trackers;  // null: the scene's trackers are not consulted
};
