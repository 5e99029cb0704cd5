#pragma once
// A scene with only the roto facet: the seventeen empty root tables and one shot (0) of image aspect
// 16/9 with an empty spline list, made without undo.

#include "Mave/Main/scene/RotoAccess.h"
#include "Mave/Main/scene/Scene.h"

class RotoScene : public Scene, public RotoAccess {
  public:
    RotoScene() {
        ++undoSuppress;
        for (int slot = 0; slot < 17; ++slot) Sprout(slot);
        Sprout(1, 0);
        const double aspect = 16.0 / 9.0;
        Set(DT_DBL, &aspect, sizeof aspect, 1, 0, 1);
        const int none = -1;
        SetList(DT_INT, &none, sizeof none, 1, 0, 9);
        --undoSuppress;
    }

    const Scene* GetScene() const override { return this; }
    Scene* GetScene() override { return this; }
};
