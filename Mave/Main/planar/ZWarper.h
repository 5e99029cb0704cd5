#pragma once
// Warpers: resample the region inside four corners of a source into an upright w x h patch (the
// mapping and rectangle rules of ZWarpMap.h). Each patch pixel gets the source's bilinear sample at
// its mapped point: plane 0 the weight (0 outside the source), then the value planes.

#include "Mave/Main/planar/ZWarpMap.h"

// Warps rows rect.top .. rect.bottom, columns rect.left .. rect.right, into out, or into a new w x h
// image (2 planes for sources below 3 channels, else 4; samples uninitialised, both levels 1, origin and
// frame size 0) when out is null; the new image belongs to the caller. Only the rectangle's columns
// and the rest of its two edge blocks of 8 (set to 0) are written. A rectangle with left >= right or
// top >= bottom leaves the image unwritten, levels included; otherwise the levels become the
// source's. Returns the image, or null when source or corners are null, out has other planes than
// the warp writes, a non-empty rectangle does not lie in the patch and in out, or memory runs out.
// Rows run on task_server in chunks of 2 (inline without a pool or while it is busy): call from
// outside the pool's tasks.
ZPImage* ZParWarper(ZPImage* out, ResampleData const* source, Vector const corners[4], int perspective, int w,
                    int h, QvRect const& rect);

// The same on the calling thread, with the levels set first and no emptiness test: rows top ..
// bottom, columns left .. right, none when top > bottom or left > right; the rectangle must lie in
// the patch and in out whenever top <= bottom. Safe from several threads on different outputs.
ZPImage* ZSerWarper(ZPImage* out, ResampleData const* source, Vector const corners[4], int perspective, int w,
                    int h, QvRect const& rect);
