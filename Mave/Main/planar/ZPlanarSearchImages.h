#pragma once
// The images a planar search works on: the reference pattern rectified to an upright patch at full and at
// a coarse size, weighted by the planar masks, and a window of the current frame covering every position
// the search can reach, unblurred and blurred for the coarse level.
//
// Frame points are normalised (x and y from -1 to 1 across the frame); point (x, y) lies in pixel column
// rint((1 + x) * width / 2 - 0.5) and row rint((1 + y) * height / 2 - 0.5). Window rectangles are frame
// pixels with right and bottom exclusive; comparison rectangles are patch pixels, inclusive on all sides.

#include <functional>
#include <memory>

#include "Mave/Main/facets/DRect.h"
#include "Mave/Main/numerics/QvPoint.h"
#include "Mave/Main/numerics/QvRect.h"
#include "Mave/Main/numerics/Vector.h"
#include "Mave/Main/planar/ZBiLinSampler.h"
#include "Mave/Main/planar/ZPlanarCandidateFOM.h"
#include "Mave/Main/planar/ZPlanarPose.h"

// Cuts the window rect of a frame (clipping rect in place), with the tracker's channel choice, alpha
// merge, occlusion and garbage weights already applied; a new image the caller owns, null on failure.
using ZPlanarWindowSampler = std::function<ZPImage*(int frame, QvRect& rect)>;
// A planar mask for a w x h patch: a new 1-channel w x h image (or null for none) and its comparison
// rectangle in rect. Without a mask source the mask is none and the rectangle the whole patch.
using ZPlanarMaskSource = std::function<ZPImage*(int w, int h, QvRect& rect)>;
// The automatic mask of the reference at the current frame for a w x h patch: a new 1-channel image or null.
using ZPlanarAutoMaskSource = std::function<ZPImage*(int frame, int w, int h)>;

// What the images are made from. corners are the reference frame's (homogeneous when perspective).
struct ZPlanarImageSetup {
    int frameWidth = 0, frameHeight = 0;
    double aspect = 1;       // image aspect, width over height in display units
    double pixelAspect = 1;  // shapes the coarse-level blur
    int perspective = 0;     // 3D tracker: corners are homogeneous
    ZPlanarWindowSampler sampleWindow;
    ZPlanarMaskSource planarMask;       // may be empty
    ZPlanarAutoMaskSource autoMask;     // may be empty: no automatic mask
};

class ZPlanarSearchImages {
  public:
    // Takes the reference frame and corners: makes the pose (3D only), the coarse-level kernels and
    // samples the reference window. False when the pose or the window cannot be had.
    bool PrepareReference(ZPlanarImageSetup const& setup, int refFrame, Vector const corners[4]);

    // After the search set-up: sizes the patches, makes the rectified references at both levels (masked)
    // and samples the current window over reachable (a normalised box) at frame. False on any failure.
    bool PrepareCurrent(int frame, DRect const& reachable);

    // Rectified patch sizes and comparison rectangles, per level.
    int Width(bool coarse) const { return coarse ? coarseW_ : w_; }
    int Height(bool coarse) const { return coarse ? coarseH_ : h_; }
    QvRect const& Rect(bool coarse) const { return coarse ? coarseRect_ : fullRect_; }
    ZPImage const* Reference(bool coarse) const;
    // The current window as a sampling source (blurred for the coarse level when there are two levels).
    ResampleData const* Current(bool coarse) const { return coarse ? &coarseRd_ : &currentRd_; }
    bool TwoLevel() const { return twoLevel_; }
    int Perspective() const { return setup_.perspective; }
    double Aspect() const { return setup_.aspect; }
    int FrameWidth() const { return setup_.frameWidth; }
    int FrameHeight() const { return setup_.frameHeight; }
    Vector const* RefCorners() const { return refCorners_; }
    // The reference frame's pose (3D only).
    ZPlanarPose const& RefPose() const { return refPose_; }
    // The white level of the full-size rectified reference, 255 when it has none.
    double WhiteLevel() const;

  private:
    void SetKernels(double sigma);
    bool Rectify(ZPImage const* window, int frame, int w, int h, QvRect const& rect, ZPImage* mask,
                 std::unique_ptr<ZPImage>& out);

    ZPlanarImageSetup setup_;
    Vector refCorners_[4] = {};
    ZPlanarPose refPose_ = {};
    std::unique_ptr<float[]> hKernel_, vKernel_;
    int hHalf_ = 0, vHalf_ = 0;
    std::unique_ptr<ZPImage> refWindow_, filteredRef_, rectified_, coarseRectified_, current_, coarseCurrent_;
    int w_ = 0, h_ = 0, coarseW_ = 0, coarseH_ = 0;
    bool twoLevel_ = false;
    QvRect fullRect_ = {}, coarseRect_ = {};
    ResampleData currentRd_ = {}, coarseRd_ = {};
};

// What the candidates of one level are compared with, for match method method.
inline ZPlanarMatch ZPlanarLevelMatch(ZPlanarSearchImages const& images, bool coarse, int method) {
    return {images.Reference(coarse), images.Current(coarse), images.Rect(coarse), images.Perspective(), method};
}
