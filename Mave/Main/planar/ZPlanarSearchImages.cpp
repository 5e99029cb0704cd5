/*
 * Prepares the pixel data that search candidates are compared with: a masked, rectified reference
 * and a window of the current frame, each with a blurred coarse version when the patch is large.
 * PrepareReference must succeed first, because PrepareCurrent reuses its set-up, corners, kernels
 * and reference window. The kernel half widths are shared state: they set both the blur and the
 * margin around sampled windows. The accessors are meaningful once PrepareCurrent has returned
 * true.
 */
#include "Mave/Main/planar/ZPlanarSearchImages.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Mave/Main/planar/ZGaussFilter.h"
#include "Mave/Main/planar/ZSizer.h"
#include "Mave/Main/planar/ZWarper.h"

namespace {

constexpr int kMargin = 4;
constexpr double kCoarseSigma4 = 2.6;  // 0.65 x 4
constexpr double kCoarseSigma2 = 1.3;  // 0.65 x 2

// Pixel index of normalised coordinate v across size pixels, clamped into int range.
int PixelOf(double v, int size) {
    // For v = 0.2 and size 100 this is 59.5, which rounds to 60, as ties go to the even number in
    // the default rounding mode. The clamp keeps the cast defined and leaves room for the margins
    // added later.
    const double p = std::nearbyint((1 + v) * 0.5 * size - 0.5);
    return static_cast<int>(std::clamp(p, -1e9, 1e9));
}

// The pixel box of normalised box b widened by mx and my, right and bottom exclusive.
QvRect WidenedPixelBox(DRect const& b, int width, int height, int mx, int my) {
    return {PixelOf(b.left, width) - mx, PixelOf(b.top, height) - my, PixelOf(b.right, width) + mx + 1,
            PixelOf(b.bottom, height) + my + 1};
}

QvPoint ImagePoint(Vector const& c, int perspective) {
    if (perspective && c.z != 0) return {c.x / c.z, c.y / c.z};
    return {c.x, c.y};
}

bool IsEmpty(QvRect const& r) { return r.left >= r.right || r.top >= r.bottom; }

// Multiplies the weight plane of image by plane 0 of mask over rect's rows and its columns' blocks of 8.
void MultiplyWeights(ZPImage* image, ZPImage const* mask, QvRect const& rect) {
    const int rows = std::min({rect.bottom + 1, image->height, mask->height});
    // Rounds the inclusive right column up to the end of its block of 8: right = 10 gives 16
    // columns. The limit for image is its stride, so padding columns may be weighted too, while
    // the mask is not read past its width.
    const int cols = std::min({(rect.right | 7) + 1, image->stride, mask->width});
    for (int y = std::max(rect.top, 0); y < rows; ++y) {
        float* weight = image->data + int64_t{y} * image->rowPitch;
        const float* m = mask->data + int64_t{y} * mask->rowPitch;
        for (int x = std::max(rect.left & ~7, 0); x < cols; ++x) weight[x] *= m[x];
    }
}

}  // namespace

bool ZPlanarSearchImages::PrepareReference(ZPlanarImageSetup const& setup, int refFrame, Vector const corners[4]) {
    setup_ = setup;
    // Calling an empty std::function would throw, so the required sampler is checked here; the two
    // mask sources are optional and checked where they are used.
    if (!setup_.sampleWindow || setup_.frameWidth <= 0 || setup_.frameHeight <= 0) return false;
    DRect box = {1e30, 1e30, -1e30, -1e30};
    QvPoint points[4];
    for (int i = 0; i < 4; ++i) {
        refCorners_[i] = corners[i];
        points[i] = ImagePoint(corners[i], setup_.perspective);
        if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y)) return false;
        box = {std::min(box.left, points[i].x), std::min(box.top, points[i].y), std::max(box.right, points[i].x),
               std::max(box.bottom, points[i].y)};
    }
    // A result of -1, a nearly affine quad, is accepted.
    if (setup_.perspective && ZDeterminePose(points, setup_.aspect, &refPose_) == 0) return false;
    // The patch size, and with it the coarse factor, is not known until PrepareCurrent. The
    // reference window is therefore cut with the margin of the larger blur.
    SetKernels(kCoarseSigma4);
    QvRect rect = WidenedPixelBox(box, setup_.frameWidth, setup_.frameHeight, kMargin + hHalf_, kMargin + vHalf_);
    refWindow_.reset(setup_.sampleWindow(refFrame, rect));
    return refWindow_ != nullptr;
}

void ZPlanarSearchImages::SetKernels(double sigma) {
    const double p = setup_.pixelAspect;
    // Narrows the blur along one axis for non-square pixels. With a pixel aspect of 2, sigma 2.6
    // becomes 1.3 horizontally and stays 2.6 vertically.
    hKernel_.reset(ZGaussHCoef(p > 1 ? sigma / p : sigma, &hHalf_));
    vKernel_.reset(ZGaussHCoef(p < 1 ? sigma * p : sigma, &vHalf_));
}

bool ZPlanarSearchImages::Rectify(ZPImage const* window, int frame, int w, int h, QvRect const& rect,
                                  ZPImage* mask, std::unique_ptr<ZPImage>& out) {
    ResampleData rd;
    ZMakeResampleData(&rd, window);
    out.reset(ZParWarper(nullptr, &rd, refCorners_, setup_.perspective, w, h, rect));
    if (!out) return false;
    if (setup_.autoMask) {
        std::unique_ptr<ZPImage> automatic(setup_.autoMask(frame, w, h));
        // The automatic and planar masks multiply into the same weights, so a pixel with weight 0
        // in either of them drops to 0.
        if (automatic) MultiplyWeights(out.get(), automatic.get(), rect);
    }
    if (mask) MultiplyWeights(out.get(), mask, rect);
    return true;
}

bool ZPlanarSearchImages::PrepareCurrent(int frame, DRect const& reachable) {
    if (!refWindow_) return false;
    ZSizer(setup_.frameWidth, setup_.frameHeight, setup_.aspect, refCorners_, setup_.perspective, 1.0, w_, h_);
    if (w_ < 2 || h_ < 2) return false;
    const int m = std::min(w_, h_);
    twoLevel_ = m > 200;
    coarseW_ = w_;
    coarseH_ = h_;
    if (m >= 401) {
        // Counts every fourth column from column 0: 401 columns become 101. A shorter side of 201
        // to 400 is halved instead, and one of 200 or less has no separate coarse level.
        coarseW_ = (w_ - 1) / 4 + 1;
        coarseH_ = (h_ - 1) / 4 + 1;
    } else if (twoLevel_) {
        coarseW_ = (w_ - 1) / 2 + 1;
        coarseH_ = (h_ - 1) / 2 + 1;
        // The lighter blur suits halving. It must replace the kernels before the reference is
        // filtered and before the current window's margin is computed below, so that both frames
        // get the same blur.
        SetKernels(kCoarseSigma2);
    }
    if (twoLevel_) {
        filteredRef_.reset(ZGFilter(refWindow_.get(), hKernel_.get(), hHalf_, vKernel_.get(), vHalf_));
        if (!filteredRef_) return false;
    }
    std::unique_ptr<ZPImage> mask, coarseMask;
    // The whole patch is the default rectangle, and a mask source may change it. It is passed by
    // reference, so it has to be set before the call.
    fullRect_ = {0, 0, w_ - 1, h_ - 1};
    if (setup_.planarMask) mask.reset(setup_.planarMask(w_, h_, fullRect_));
    coarseRect_ = fullRect_;
    if (twoLevel_) {
        coarseRect_ = {0, 0, coarseW_ - 1, coarseH_ - 1};
        if (setup_.planarMask) coarseMask.reset(setup_.planarMask(coarseW_, coarseH_, coarseRect_));
    }
    if (IsEmpty(fullRect_) || IsEmpty(coarseRect_)) return false;
    if (!Rectify(refWindow_.get(), frame, w_, h_, fullRect_, mask.get(), rectified_)) return false;
    if (twoLevel_ &&
        !Rectify(filteredRef_.get(), frame, coarseW_, coarseH_, coarseRect_, coarseMask.get(), coarseRectified_))
        return false;

    // The margin gives the blur and the samplers pixels beyond the reachable box, up to the
    // frame's edges.
    QvRect rect = WidenedPixelBox(reachable, setup_.frameWidth, setup_.frameHeight, kMargin + hHalf_,
                                  kMargin + vHalf_);
    current_.reset(setup_.sampleWindow(frame, rect));
    if (!current_) return false;
    ZMakeResampleData(&currentRd_, current_.get());
    // With one level, the coarse accessor then reads the same unblurred window; with two, this is
    // replaced by the blurred one.
    coarseRd_ = currentRd_;
    if (twoLevel_) {
        coarseCurrent_.reset(ZGFilter(current_.get(), hKernel_.get(), hHalf_, vKernel_.get(), vHalf_));
        if (!coarseCurrent_) return false;
        ZMakeResampleData(&coarseRd_, coarseCurrent_.get());
    }
    return true;
}

ZPImage const* ZPlanarSearchImages::Reference(bool coarse) const {
    return coarse && twoLevel_ ? coarseRectified_.get() : rectified_.get();
}

double ZPlanarSearchImages::WhiteLevel() const {
    // Before a reference has been rectified this is also 255, so the result is positive and can be
    // divided by.
    return rectified_ && rectified_->whiteLevel > 0 ? rectified_->whiteLevel : 255.0;
}
