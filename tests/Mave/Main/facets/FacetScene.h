#pragma once
// A scene joined with the shot and object facets, standing in for the application object: it answers
// the facets' questions about the active shot and object and records the calls they make into
// sibling facets.

#include <vector>

#include "Mave/Main/facets/ObjectAccess.h"
#include "Mave/Main/facets/ShotAccess.h"
#include "Mave/Main/prefs/ConfigBin.h"
#include "Mave/Main/prefs/ConfigDB.h"
#include "Mave/Main/scene/Scene.h"

class FacetScene : public Scene, public ShotAccess, public ObjectAccess {
  public:
    struct Call {
        char what;  // 'z' zero-weighted trackers re-solved, 'r' roto spline
        int a, b, c;
    };

    // The seventeen empty root tables, made without undo; the built-in configuration is loaded.
    FacetScene() {
        if (config.Count() == 0) config.LoadBlob(config_bin, config_bin_size);
        ++undoSuppress;
        for (int slot = 0; slot < 17; ++slot) Sprout(slot);
        --undoSuppress;
    }

    const Scene* GetScene() const override { return this; }
    Scene* GetScene() override { return this; }
    ShInt GetActiveShot() const override { return activeShot; }
    Pint GetActiveObject() const override { return activeObject; }
    ShInt NewShot() override { return ShotAccess::NewShot(); }
    const ObjectAccess& GetObjectFacet() const override { return *this; }
    void UpdateZWT(Pint object) override { calls.push_back({'z', object, 0, 0}); }
    void AddCameraSpline(ShInt shot, Pint camera) override { calls.push_back({'r', shot, camera, 0}); }

    ShInt activeShot = 0;
    Pint activeObject = 0;
    std::vector<Call> calls;
};
