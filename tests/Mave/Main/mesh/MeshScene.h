#pragma once
// A scene joined with its shot, object, tracker and mesh facets, as the application object joins them:
// the seventeen root tables, a selected-things list, shot 0 over frames 0 to 99 and two objects, both
// cameras of themselves. The set-up leaves no undo records.

#include <cstdint>
#include <vector>

#include "Mave/Main/mesh/GMCacheList.h"
#include "Mave/Main/mesh/MeshAccess.h"
#include "Mave/Main/tracker/TrackerAccess.h"
#include "tests/Mave/Main/facets/FacetScene.h"

class MeshScene : public FacetScene, public TrackerAccess, public MeshAccess {
  public:
    MeshScene() : TrackerAccess(this) {
        ++undoSuppress;
        const int32_t none = -1, first = 0, last = 99;
        Set(DT_INT, &none, 4, 0, 2);
        Set(DT_INT, &none, 4, 0, 3);
        SetList(DT_INT, &none, 4, 0, 63);
        const double ramp[3] = {0, 1, 1};
        Set(DT_VEC, ramp, sizeof ramp, 0, 65);
        Sprout(1, 0);
        Set(DT_INT, &first, 4, 1, 0, 2);
        Set(DT_INT, &last, 4, 1, 0, 3);
        for (Pint o = 0; o < 2; ++o) {
            NewObj(0);
            Set(DT_INT, &o, 4, 3, o, 1);
        }
        --undoSuppress;
    }

    const Scene* GetScene() const override { return this; }
    Scene* GetScene() override { return this; }
    Pint GetActiveObject() const override { return activeObject; }
    int GetCurrentFrame() const override { return 0; }
    ObjectAccess& GetObjectAccess() override { return *this; }
    TrackerAccess& GetTrackerAccess() override { return *this; }
    GMCache* GetGMCache(Mint m, int frame) override { return caches.Get(*this, m, frame); }
    uint64_t GetShotDim(ShInt) override { return uint64_t{1080} << 32 | 1920; }

    // The values of int list field of mesh m.
    std::vector<int> Ints(Mint m, int field) const {
        std::vector<int> out;
        for (int i = 0; i < GetCount(4, m, field); ++i) out.push_back(GetI(4, m, field, i));
        return out;
    }
    // The selected-mesh list.
    std::vector<int> Selected() const {
        std::vector<int> out;
        for (int i = 0; i < GetCount(0, 63); ++i) out.push_back(GetI(0, 63, i));
        return out;
    }

    GMCacheList caches;
};
