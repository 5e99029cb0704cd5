#pragma once
// Scanline rasterisers of closed outlines into one-plane masks of weights in [0, 1].
//
// Outlines are sampled 2^shift x 2^shift times per pixel: each sample inside a span of the outline
// adds value / 4^shift to its pixel, which is clamped to [0, 1] after each addition. Spans pair the
// crossings of each sample row in order (an unpaired last crossing is ignored); a segment counts the
// row at its upper end and not the one at its lower end, and a level segment lying exactly on a sample
// row adds both its ends. Value 0 clears the mask and draws with 1. Rows run on task_server in chunks
// of 2 (inline without a pool or while it is busy). A mask is only written, never replaced; it needs
// one plane. An outline of fewer than two polyline points draws nothing, nor does a segment with an end
// that is not finite; crossings are clamped to the mask's sample columns. Outlines are built by
// scene::Spline with flatness tolerance 0.001; corner flags are non-zero for corner points.

#include "Mave/Main/numerics/QvPoint.h"
#include "Mave/Main/numerics/QvRect.h"
#include "Mave/Main/numerics/Vector.h"
#include "Mave/Main/planar/ZMaskOps.h"

namespace scene {
class IRotoLayer;
class Spline;
}  // namespace scene

// Draws the outline through the n points (positions in the mask's unit square: x across its width,
// y down its height, aspect the square's width over height) and, for a positive value, widens box by
// every pixel drawn (closed bounds); value 0 also sets box empty first. Returns mask.
ZPImage* ZMaskGen(int n, const QvPoint* points, char* cornerFlags, double aspect, int value, int shift,
                  ZPImage* mask, QvRect& box);

// The same for an outline in the unit square of the quad corners (normalised frame coordinates, planar
// order; homogeneous (x, y, w) when homogeneous is set, a point with w 0 going to (0, 0)), drawn into
// mask at its origin on its frame. No box is kept.
ZPImage* ZWarpedMaskGen(double aspect, int n, const QvPoint* points, char* cornerFlags, int value,
                        const Vector* corners, int homogeneous, int shift, ZPImage* mask);

// Subtracts the coverage of a built roto spline (roto coordinates: x from -aspect to aspect, y from -1
// at the first row to 1 at the last) from mask at its origin on its frame.
ZPImage* ZGarbage(scene::Spline* spline, double aspect, int shift, ZPImage* mask);

// Subtracts 1 (clamped at 0) at every pixel whose centre the layer reports inside. Rows run on
// task_server in chunks of max(1, height / (4 threads)).
ZPImage* ZGarbageIRoto(const scene::IRotoLayer* layer, double aspect, ZPImage* mask);
