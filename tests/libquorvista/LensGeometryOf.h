#pragma once
// The lens geometry of the lens map tests from its sizes and zoom.

#include "libquorvista/LensRecords.h"

namespace QuorvistaLib {

inline LensGeometry GeometryOf(PixelSize distorted, PixelSize undistorted, PixelSize padded = {0, 0},
                               double zoom = 1) {
    LensGeometry g;
    g.distortedSize = distorted;
    g.undistortedSize = undistorted;
    g.paddedSize = padded;
    g.zoomFactor = zoom;
    return g;
}

}  // namespace QuorvistaLib
