#pragma once
// The geometry of one prepared frame (or one field of it): the size of the final image (padding,
// decimation, an explicit output size), its region of interest and the mapping of each final pixel back
// into the source image through the camera reprojection (stabiliser rotations, the user's pan, tilt, roll
// and zoom under a virtual field of view), the shot's lens map and the padding. 360VR shots reproject an
// equirectangular source into an equirectangular or rectilinear view instead.
//
// Conventions of the family:
// - Pixel positions are pixel centres, x to the right, y down. Normalised coordinates of a position in a
//   W x H image are u = (2x + 1) / W - 1, v = (2y + 1) / H - 1, each -1 to +1 across the image.
// - Padded normalised coordinates run from -1 to +1 across the padded extent, which holds the un-padded
//   image inside; the lens map works in them (times lensNorm).
// - An aspect is width over height in physical units. Rays are x right, y down, z forwards.
// - Rectangles are left, top inclusive, right, bottom exclusive.
//
// Two variants, by applyMode: 0 (normal) maps the corrected, padded output back to the camera footage;
// nonzero (apply) makes camera footage from a corrected, padded input, the exact inverse.
//
// Built and queried on one thread; afterwards the mapping operations only read the object and may run on
// several threads at once. Holds one reference on each of frameLensMap and lensMap; the owner releases
// both (ReleaseMaps) before freeing the object.

#include <cstdint>

#include "Mave/Main/numerics/QvPoint.h"
#include "Mave/Main/numerics/QvRect.h"

class CaliMap;
class FrameDesc;

// Option bits of the caller.
enum : int {
    kRoiQuick = 1,     // decimation 1 and the whole final image as region
    kRoiLensOnly = 2,  // the whole padded image through the lens alone, no reprojection
};

// 360VR mode bit: a rectilinear view (otherwise an equirectangular image).
constexpr int kVrRectilinear = 2;

class ROIalyzer {
  public:
    // The geometry of field (0 or 1) of the frame for a source buffer of srcWid x srcHei pixels.
    // Takes a reference on each lens map it keeps.
    ROIalyzer(const FrameDesc& desc, int field, int srcWid, int srcHei, int options);
    ROIalyzer(const ROIalyzer&) = delete;
    ROIalyzer& operator=(const ROIalyzer&) = delete;

    // Gives back the references on frameLensMap and lensMap and clears them.
    void ReleaseMaps();

    // Computes roiRect, cropRect and workRect. Returns 1 when there is nothing to compute (an empty region
    // or source rectangle), else 0. Called once, right after construction.
    int NeedsROI();

    // Source pixel of a final-image pixel. 0 when it has none (its ray points backwards), else 1.
    int WarpFinImgToSrcImg(const QvPoint& fin, QvPoint* src) const;
    // The 360VR form of WarpFinImgToSrcImg; always succeeds.
    void WarpFinImgToSrcImg360(const QvPoint& fin, QvPoint* src) const;
    // Apply variant, 360VR: input-view position of an output pixel of the equirectangular image. 0 when
    // the direction lies behind a rectilinear view, else 1.
    int WarpSrcImgToFinImg360(const QvPoint& p, QvPoint* src) const;
    // Apply variant, flat: input pixel of an output pixel of the un-padded camera image through lens
    // removal and lensToFin. 0 when the lens cannot invert the point or the ray points backwards.
    int WarpApplyFlat(const QvPoint& p, QvPoint* src) const;
    // Lens-only option: source pixel of a pixel of the padded image through the lens alone.
    void WarpLensOnly(const QvPoint& p, QvPoint* src) const;

    int32_t options;
    int32_t filterKind;  // 0 bilinear, 1 Lanczos-2, 2 Lanczos-3, 3 Mitchell
    int32_t applyMode;
    int32_t needsWarp;  // 1 when the frame must be resampled, 0 when a crop suffices
    int32_t stabilized;
    int32_t wantAlpha;
    int32_t finWid, finHei;  // the un-padded image
    double srcAspect, pixelAspect;
    int32_t decimation, decimShift;  // 0 or 1 (none), 2 or 4; shift = decimation >> 1
    int32_t workWid, workHei;
    // Left, top, right, bottom fractions, at least 0, scaled down where needed so that no padded side
    // exceeds 65536 pixels.
    double pad[4];
    // Padding in pixels; in the apply variant right and bottom hold the inner image's right and bottom
    // edges inside the padded one.
    int32_t padLeftPix, padTopPix, padRightPix, padBottomPix;
    int32_t paddedWid, paddedHei;
    double paddedAspect;
    CaliMap* frameLensMap;  // the frame's own lens-file map, or null
    double lensDistort, lensCubic, lensQuartic, lensVertScale, lensEccentricity, lensScale, lensInvScale;
    CaliMap* lensMap;      // the frame's lens map, or null
    int32_t lensIdentity;  // 1 when no lens correction applies
    double lensNorm, lensNormInv;
    // Stabiliser record: stabRotA (3), stabRotB (3), adjPan, adjTilt, adjRoll (radians), adjZoom,
    // stabFov (radians), one unused value.
    double stab[12];
    int32_t homographyFinal;  // 1: homography gives source pixels directly
    double homography[9];     // 3 x 3, column-major: final pixel to padded normalised lens coordinates
    double finToLens[9], lensToFin[9];
    double srcNormScale[2], srcNormOffset[2], srcNormInvScale[2], srcNormInvOffset[2];
    int32_t outWid, outHei;  // the image the final pixel coordinates refer to; an explicit size 1 .. 65536
    double outAspect, outPixelAspect;
    double preROI[4];  // centre u, centre v, half-width, half-height, normalised in the final image
    QvRect cropRect, workRect, roiRect;
    int32_t vrMode;
    double vrTan, vrTanY, vrFocal, vrFocalY;
    double vrToSource[9], vrFromSource[9];  // 3 x 3 rotations, column-major

  private:
    // Source pixel of a padded normalised position.
    QvPoint SourcePixel(QvPoint u) const;
    // Normalised source position through the lens map, in and out in padded normalised coordinates.
    QvPoint ApplyLens(QvPoint u) const;
};
