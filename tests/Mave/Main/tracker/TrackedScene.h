#pragma once
// A scene joined with its object and tracker facets, as the application object joins them, with objects
// whose tracker lists start empty. The object facet's calls into other facets do nothing.

#include <cstdint>
#include <vector>

#include "Mave/Main/facets/ObjectAccess.h"
#include "Mave/Main/scene/Scene.h"
#include "Mave/Main/tracker/TrackerAccess.h"

class TrackedScene : public Scene, public ObjectAccess, public TrackerAccess {
  public:
    // The scene, shots and objects tables, objects with empty tracker lists, no single selection. No
    // trackers table: the first new tracker makes it. Set-up edits leave no undo records.
    explicit TrackedScene(int objects = 2) : TrackerAccess(this) {
        ++undoSuppress;
        Sprout(0);
        Sprout(1);
        Sprout(3);
        const int32_t none = -1, noEntry = 0;
        Set(DT_INT, &none, 4, 0, 2);
        Set(DT_INT, &none, 4, 0, 3);
        for (int o = 0; o < objects; ++o) {
            Sprout(3, o);
            SetList(DT_INT, &noEntry, 4, 3, o, 8);
        }
        --undoSuppress;
    }

    Pint GetActiveObject() const override { return activeObject; }
    int GetCurrentFrame() const override { return currentFrame; }
    ObjectAccess& GetObjectAccess() override { return *this; }
    uint64_t GetShotDim(ShInt) override { return shotDim; }
    const Scene* GetScene() const override { return this; }
    Scene* GetScene() override { return this; }
    ShInt GetActiveShot() const override { return 0; }
    ShInt NewShot() override { return -1; }
    void UpdateZWT(Pint) override {}
    void AddCameraSpline(ShInt, Pint) override {}

    // The tracker indices in object o's list.
    std::vector<int> TrackerList(Pint o) const {
        std::vector<int> list;
        for (int i = 0; i < GetCount(3, o, 8); ++i) list.push_back(GetI(3, o, 8, i));
        return list;
    }

    Pint activeObject = 0;
    int currentFrame = 0;
    uint64_t shotDim = uint64_t{1080} << 32 | 1920;
};
