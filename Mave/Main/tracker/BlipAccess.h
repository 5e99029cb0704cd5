#pragma once
// The blip facet: settings of the automatic feature detection, kept in the sub-table at shot field 11.
// Like the other facets it is a part of the application object and works on that object's scene; it runs
// on the thread that owns the scene.

#include "Mave/Main/tracker/TrackerRecord.h"

class Scene;

class BlipAccess {
  public:
    explicit BlipAccess(Scene* scene) : scene(scene) {}

    // Writes the default detection settings into slots of shot field 11 (which must be a table): bit 0 of
    // flags the first group (slots 0, 1, 4 to 9), bit 1 the second (slots 10 to 20). Each write is an
    // undoable edit. A new shot gets both (-1) right after its field-11 table is made.
    void ResetBlipSettings(ShInt shot, int flags);

    Scene* scene;
};
