#pragma once
// The mesh facet over an application scene, whose own bases do not include it: meshes are read and
// edited in the scene's tree, with the scene's object and tracker facets. Built on the stack for as
// long as the scene lives; one thread at a time, like the scene.

#include "Mave/Main/facets/QvoScene.h"
#include "Mave/Main/mesh/MeshAccess.h"

class SceneMeshes : public MeshAccess {
  public:
    explicit SceneMeshes(QvoScene& scene) : scene(scene) {}
    const Scene* GetScene() const override { return &scene; }
    Scene* GetScene() override { return &scene; }
    ObjectAccess& GetObjectAccess() override { return scene; }
    TrackerAccess& GetTrackerAccess() override { return scene; }

  private:
    QvoScene& scene;
};
