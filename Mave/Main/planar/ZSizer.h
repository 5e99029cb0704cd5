#pragma once
// The patch size of a planar region.

#include "Mave/Main/numerics/Vector.h"

// The natural size in pixels of the patch inside corners (normalised (x, y, w), order top-left,
// top-right, bottom-left, bottom-right; (x / w, y / w) in perspective mode, a corner with w = 0 taken
// as (0, 0)) on a frameWidth x frameHeight frame first brought to width-to-height ratio aspect: by
// the height when frameWidth x aspect / frameHeight < 1, else by the width. patchWidth is scale x the
// longer of the top and bottom edges + 1 and patchHeight scale x the longer of the left and right
// edges + 1, in pixels, rounded to the nearest integer (halves to even). An aspect that is not
// positive and finite leaves the frame size as it is; a size that is not finite or outside 0 .. INT_MAX
// becomes 0, as do both sizes for null corners. Returns 1. Safe from any thread.
int ZSizer(int frameWidth, int frameHeight, double aspect, Vector const corners[4], int perspective,
           double scale, int& patchWidth, int& patchHeight);
