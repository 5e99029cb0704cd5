#pragma once
// The texture layout of the analytic box: its six faces unfolded into one cross in texture space.

#include "Mave/Main/mesh/CuMapInt.h"

// Faces of the box in the order they are built.
enum BoxFace : int { kBoxFront, kBoxBack, kBoxLeft, kBoxRight, kBoxTop, kBoxBottom, kBoxFaces };

// Fills maps (indexed by BoxFace) with the texture rectangles of a box of nx x ny x nz segments and
// returns the layout used (0 to 5): the unfolding whose longer side, in segments, is shortest, the
// first in the order 0, 1, 3, 2, 5, 4 among equals. u and v are each normalised to [0, 1]. -1, with
// maps untouched, when no layout is shorter than 3 (nx + ny + nz), which needs all counts zero.
int UnfoldBox(int nx, int ny, int nz, CuMapInt maps[kBoxFaces]);
