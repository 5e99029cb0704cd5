#pragma once
// The warp figure of merit: warps a patch as ZParWarper does, row by row, and compares each row with the
// same row of a reference patch in registers, without keeping the warped patch. Over
// the rectangle's rows and its columns in blocks of 8 from left rounded down to a multiple of 8,
// with g = reference weight x warped weight, it sums the error |g (ref - warped)| over the colour
// planes and the weight g, and returns error / (weight x colour planes): the weighted mean absolute
// difference per colour channel, lower is better. A total weight of exactly 0 gives 1000.
//
// ref is a patch with 2 or 4 planes (weight first) holding defined values in the rectangle's edge
// blocks of 8; scratch has ref's planes, stride and row pitch and takes the source's levels; its
// samples are left alone. The warp must write ref's planes (2 for sources below 3 channels, else 4).
// When weightSum is not null it receives the total weight. Null arguments, mismatched images and a
// non-empty rectangle that does not lie in the patch and in ref give 1000 with total weight 0. ref and
// source are only read.

#include "Mave/Main/planar/ZWarpMap.h"

// Rows run on task_server in chunks of several rows. Sums are kept per row and added up in row order,
// so the result equals ZSerWarpFOM's for any pool and chunking. A rectangle with top > bottom or left >
// right gives 1000. Call from outside the pool's tasks.
double ZParWarpFOM(ZPImage const* ref, ZPImage* scratch, ResampleData const* source, Vector const corners[4],
                   int perspective, int w, int h, QvRect const& rect, double* weightSum);

// ZParWarpFOM of count quads (four corners each, one after another) side by side on task_server: out[k] is
// ZParWarpFOM's value for corners + 4 * k, whatever the pool. Call from outside the pool's tasks.
void ZParWarpFOMs(ZPImage const* ref, ZPImage* scratch, ResampleData const* source, Vector const* corners,
                  int count, int perspective, int w, int h, QvRect const& rect, double* out);

// The same on the calling thread; scratchRow names a row of scratch (a search task passes its worker
// index). A rectangle with left >= right or top >= bottom, or a scratchRow outside scratch,
// gives 1000. Safe from several threads.
double ZSerWarpFOM(ZPImage const* ref, ZPImage* scratch, ResampleData const* source, Vector const corners[4],
                   int perspective, int w, int h, int scratchRow, QvRect const& rect, double* weightSum);

// The most total weight a comparison of ref over rect can reach against source: the sum of ref's weights
// over the rectangle times the largest weight source gives, widened a little beyond any rounding of the
// sums. 0 (no bound) when a weight of either is negative or not finite, or rect is empty or outside ref.
double ZWarpFOMWeightBound(ZPImage const* ref, ResampleData const* source, QvRect const& rect);

// ZSerWarpFOM without the total weight, which gives up once the figure of merit is certain to lie above
// cutoff and then returns +infinity: the error summed over the rows so far, over weightBound (from
// ZWarpFOMWeightBound) times the colour planes, already exceeds cutoff. A finished comparison gives
// ZSerWarpFOM's value; a weightBound of 0 or a cutoff of 1e300 or more never gives up.
double ZSerWarpFOMBelow(ZPImage const* ref, ZPImage* scratch, ResampleData const* source,
                        Vector const corners[4], int perspective, int w, int h, int scratchRow,
                        QvRect const& rect, double weightBound, double cutoff);
