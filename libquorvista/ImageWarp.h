#pragma once
// The image warp: resamples a source image through a lens map into a rectangle of an output image.
// Pixel coordinates count pixel centres (column i covers i - 0.5 to i + 0.5), rows from row 0 of a view.

#include "libquorvista/LensMap.h"
#include "libquorvista/LensRecords.h"

namespace QuorvistaLib {

// Writes rows rect.y0..y1-1, columns rect.x0..x1-1 of dst, each output pixel filtered from src at the
// source position the map gives it; pixels without a source, or whose every tap lies outside src, come
// out zero. Channels are filtered alike (alpha included, no premultiplication) and stored clamped to
// [0, maxValue] (alpha [0, alphaMax]) for 8 and 16 bits, limited from above only for float.
// The rectangle is clipped to dst; an empty one returns true with nothing written. Returns false, with
// nothing written, for a view without data, size or row distance, differing or unknown depths, differing
// layouts, or a table filter whose weights are not built. Calls for disjoint rectangles of one output
// may run at once.
bool warp(const LensMap& map, LensFilter filter, const ImageView& src, const ImageView& dst,
          const PixelRect& rect);

}  // namespace QuorvistaLib
