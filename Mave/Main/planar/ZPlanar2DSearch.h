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

// The kind-6 run, which has no matcher here: sets *outside when the quad of the last good frame (input
// corners) placed at the predicted point (input.searchPos) with the aspect stretch 1 + input.aspectRange
// comes within 3 / width (3 / height) of the shot's region of interest roi (normalised). Without a last
// good frame or a prediction (hasLastGood false) the quad is taken as the box (0, 0, 0, 0). Never
// succeeds: returns 0, so the frame is not recorded as tracked at the origin.
int ZRunPlanarTulmo(ZPlanarSearchInput const& input, bool hasLastGood, DRect const& roi, int width, int height,
                    double aspect, bool* outside);
