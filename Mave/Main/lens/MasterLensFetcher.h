#pragma once
// Feeds animated advanced lens coefficients into an engine frame by frame: one keyed channel per coefficient
// of the type, at (table, entity, firstColumn + i) of a scene (objects: table 3, first column 140).
// The scene must outlive the fetcher and not be edited while it reads. One thread at a time.

#include <memory>
#include <vector>

#include "Mave/Main/facets/KeyAccessor.h"
#include "Mave/Main/lens/SolverLensEngine.h"

class Scene;

class MasterLensFetcher {
  public:
    // count is the type's coefficient count (0 for the classic type and unknown types).
    MasterLensFetcher(Scene* scene, int type, int table, int entity, int firstColumn);

    // Sets the engine to the fetcher's type with the coefficients at the frame and sets it up again.
    void LoadFrame(SolverLensEngine& engine, int frame);

    Scene* scene;
    int type;
    int count;
    std::vector<std::unique_ptr<KeyAccessor>> accessors;
};
