#pragma once
// The scene tree joined with its accessor facets: one object that is at once the Scene and the facet
// through which shots, trackers, objects, meshes, roto splines and feature-detection settings are read
// and edited. Every facet's GetScene returns the enclosing application object (QvoI), so all facets see one
// tree. A new object holds an empty tree with no root tables: the new-scene set-up must run before any
// accessor. One thread at a time uses it.

#include "Mave/Main/AdvConstraints/AdvCnsAccess.h"
#include "Mave/Main/facets/ObjectAccess.h"
#include "Mave/Main/facets/SceneAccess.h"
#include "Mave/Main/facets/ShotAccess.h"
#include "Mave/Main/mesh/MeshAccess.h"
#include "Mave/Main/scene/RotoAccess.h"
#include "Mave/Main/scene/Scene.h"
#include "Mave/Main/seeding/FlexAccess.h"
#include "Mave/Main/seeding/LightAccess.h"
#include "Mave/Main/tracker/BlipAccess.h"
#include "Mave/Main/tracker/TrackerAccess.h"

// Root tables of a scene: 0 the scene record, 1 shots, 2 trackers, 3 cameras and objects, ... 16.
constexpr int kRootTables = 17;

class QvoScene : public Scene,
                 public SceneAccess,
                 public ShotAccess,
                 public TrackerAccess,
                 public ObjectAccess,
                 public MeshAccess,
                 public BlipAccess,
                 public RotoAccess,
                 public AdvCnsAccess,
                 public FlexAccess,
                 public LightAccess {
  public:
    QvoScene();
    ~QvoScene() override = default;

    // A new empty tree (undo flushed, branch name emptied) with the root tables and the defaults of the
    // scene record, the creation time in both time stamps (fields 36 and 37) among them; shots, objects
    // and presets are left to the caller.
    void InitialiseSceneData();
    // Sprouts root slots 0 to 16, in order, each an empty table.
    void CreateRootNodes();
    // Appends a shot with every default, its feature-detection settings included, rebuilds the shot
    // caches and returns its index. Undoing or redoing the step rebuilds the caches again.
    ShInt NewShot() override;

    ObjectAccess& FlexObjects() override { return *this; }
    ObjectAccess& LightObjects() override { return *this; }
    TrackerAccess& LightTrackers() override { return *this; }
    MeshAccess& LightMeshes() override { return *this; }
    int FlexShotWidth(ShInt shot) override {
        return static_cast<int>(static_cast<uint32_t>(GetShotDim(shot)));
    }
};
