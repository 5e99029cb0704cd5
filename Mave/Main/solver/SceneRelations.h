#pragma once
// The scene relations the phase's own bodies read directly: an object's camera and shot, its trackers
// and a tracker's object. Indices read from the scene are checked: a relation that names no entity
// reads as -1.

#include <vector>

#include "Mave/Main/facets/SceneIndex.h"
#include "Mave/Main/tracker/TrackerRecord.h"

class Scene;

// Whether the index names an entity of the root table.
bool IsEntity(const Scene* scene, int root, int index);
// The object's camera (object field 1; a camera names itself); -1 when it names no object.
Pint CameraOf(const Scene* scene, Pint object);
// The camera reached by following camera fields until an object that is its own camera; -1 when the
// chain leaves the scene or loops.
Pint RootCameraOf(const Scene* scene, Pint object);
// The object's shot (object field 2); -1 when it names no shot.
ShInt ShotOf(const Scene* scene, Pint object);
// The trackers of the object's list (object field 8) that name trackers, in list order.
std::vector<TkInt> TrackersOf(const Scene* scene, Pint object);
// The tracker's object (tracker field 13); -1 when it names no object.
Pint ObjectOfTracker(const Scene* scene, TkInt t);
