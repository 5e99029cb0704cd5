#include "Mave/Main/facets/SceneAccess.h"

#include "Mave/Main/scene/Scene.h"

void SceneAccess::ZapThing() {
    if (scene->GetI(0, 2) < 0) return;
    const int none = -1;
    scene->Set(DT_INT, &none, 4, 0, 2);
    scene->Set(DT_INT, &none, 4, 0, 3);
}
