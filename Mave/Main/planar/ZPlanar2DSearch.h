#pragma once
// The 2D planar search: the quad of the last good frame moved by a translation and, by the planar flags,
// a rotation (bit 2), a scale (bit 1) and an aspect stretch (bit 3). A grid of candidates on the coarse
// level, the best refined by the quasi-Newton minimiser at the refinement level's size.

#include "Mave/Main/planar/ZPlanarSearchImages.h"
#include "Mave/Main/planar/ZPlanarSearchResult.h"

// Searches frame: sets up the ranges and grid from input, prepares the current images of images (whose
// reference must be prepared) and fills result. 1 on success; 0 when a set-up or image step fails or no
// candidate could be compared. Uses task_server; call from outside the pool's tasks.
int ZRunPlanar2D(ZPlanarSearchInput const& input, ZPlanarSearchImages& images, int frame,
                 ZPlanarSearchResult* result);
