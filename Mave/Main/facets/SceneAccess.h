#pragma once
// The scene-level facet: settings and the single selection of the scene record (root table 0). Scene
// fields 2 and 3 hold the kind and index of the single selected item (-1, -1 for none). The facet holds
// nothing but its scene, so a facet made for the same scene is the same facet.

class Scene;

class SceneAccess {
  public:
    explicit SceneAccess(Scene* scene) : scene(scene) {}

    // Clears the single selection (fields 2 and 3 to -1, undoable) when field 2 is 0 or more.
    void ZapThing();

    Scene* scene;
};
