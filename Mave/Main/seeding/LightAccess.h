#pragma once
// The light facet of the scene: places a light of root table 6 from the tracker pairs it lists. The
// application object supplies its object, tracker and mesh facets over the same scene, and its active
// object and shot. Runs on the calling thread; changes nothing in the scene.

#include "Mave/Main/facets/ISceneAccessor.h"

class MeshAccess;
class ObjectAccess;
class TrackerAccess;
struct Vector;

class LightAccess : public ISceneAccessor {
  public:
    virtual ObjectAccess& LightObjects() = 0;
    virtual TrackerAccess& LightTrackers() = 0;
    virtual MeshAccess& LightMeshes() = 0;

    // The position of a point light, or the world-size direction of a distant light (kind 1), fitted by
    // least squares to the constraints of its pairs at the frame, or at every frame of the active shot
    // for a negative frame. 1 with the result; 0, result untouched, when the light lists no usable pair,
    // the constraints are too few or do not fix the result, or the solve fails.
    int CalculateLight(int light, int frame, Vector& result);

  protected:
    ~LightAccess() = default;
};
