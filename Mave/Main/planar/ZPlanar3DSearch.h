#pragma once
// The 3D planar search: the tracker's rectangle moved in space as a ZPlanarPose. A grid over the pose's
// centre, in-image rotation and size around the last good frame's pose on the coarse level, the best
// refined by the quasi-Newton minimiser over centre, tilts, rotation, size and, with flags bit 4, the
// perspective.

#include "Mave/Main/planar/ZPlanarSearchImages.h"
#include "Mave/Main/planar/ZPlanarSearchResult.h"

// Searches frame: input.corners are the last good frame's homogeneous corners and images must have been
// prepared from a perspective reference. 1 on success; 0 when the last good quad has no pose, a set-up or
// image step fails or no candidate could be compared. Uses task_server; call from outside the pool's tasks.
int ZRunPlanar3D(ZPlanarSearchInput const& input, ZPlanarSearchImages& images, int frame,
                 ZPlanarSearchResult* result);
