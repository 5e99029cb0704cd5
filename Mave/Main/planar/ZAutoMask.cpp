/*
 * Builds a mask that shuts out the parts of a tracked plane that have changed since a reference
 * frame. The quad is cut out at the reference frame and at the last good frame, and both cuts are
 * warped to the same w x h so that equal pixels show the same spot on the plane. Their difference
 * becomes a change mark, which is smoothed, thresholded, smoothed again and inverted, all in place
 * in one image, so the order of these steps matters. The per-pixel work is split by rows among
 * pool tasks. Null at any stage means that there is no automatic mask.
 */
#include "Mave/Main/planar/ZAutoMask.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "Mave/Base/ParallelServer.h"
#include "Mave/Main/image/ImgBuffer.h"
#include "Mave/Main/planar/ZBiLinSampler.h"
#include "Mave/Main/planar/ZGaussFilter.h"
#include "Mave/Main/planar/ZMaskOps.h"
#include "Mave/Main/planar/ZParInPlaceFilter.h"
#include "Mave/Main/planar/ZSampleImage.h"
#include "Mave/Main/planar/ZSizer.h"
#include "Mave/Main/planar/ZWarper.h"
#include "Mave/Main/scene/Scene.h"
#include "Mave/Main/tracker/TrackerAccess.h"
#include "Mave/Main/tracker/TrackerFrameSource.h"

namespace {

constexpr int kShotAspect = 1;
constexpr int kDiffChunk = 4;
constexpr int kThresholdChunk = 6;
constexpr int kSampleMargin = 4;
constexpr float kPrefilterRatio = 1.2f;
constexpr double kPrefilterWidth = 0.65;
constexpr int kColourMode = 2;
// The clean-up kernel (centre, +-1, +-2); its taps sum to 1.3083, not 1.
float kCleanUp[3] = {0.31235221f, 0.28491139f, 0.21307038f};

struct KernelDeleter {
    void operator()(float* k) const { delete[] k; }
};
using Kernel = std::unique_ptr<float[], KernelDeleter>;

// Pitch and stride count floats, not bytes, and each plane's run of a row lies stride floats after
// the one before. Widening to 64 bits before multiplying avoids overflow on large images.
float* MaskRow(ZPImage* image, int y) { return image->data + static_cast<int64_t>(y) * image->rowPitch; }
const float* PlaneRow(const ZPImage* image, int y, int plane) {
    return image->data + static_cast<int64_t>(y) * image->rowPitch +
           static_cast<int64_t>(plane) * image->stride;
}

// The change mark: a0 x b0 where the interiors differ by the threshold, else 0.
class ZDiffThresTask : public ParallelTask {
  public:
    ZDiffThresTask(const ZPImage* a, const ZPImage* b, ZPImage* out, float threshold)
        : a_(a), b_(b), out_(out), threshold_(threshold) {}
    // A task writes only its own rows of the output and reads the inputs, so chunks need no
    // locking.
    void Run(int first, int count, int) override {
        const int planes = a_->channels, width = out_->width;
        // Colour differences are summed over three planes, so the limit is tripled: at threshold
        // 0.12 it is 0.36, and differences of 0.2, 0.1 and 0.1 add up to a change.
        const float limit = planes == 4 ? 3 * threshold_ : threshold_;
        for (int y = first; y < first + count; ++y) {
            float* out = MaskRow(out_, y);
            const float *wa = PlaneRow(a_, y, 0), *wb = PlaneRow(b_, y, 0);
            for (int x = 0; x < width; ++x) {
                float difference = 0.0f;
                // Plane 0 holds the weights, so the comparison starts at plane 1.
                for (int p = 1; p < planes; ++p)
                    difference += std::fabs(PlaneRow(a_, y, p)[x] - PlaneRow(b_, y, p)[x]);
                out[x] = difference >= limit ? wa[x] * wb[x] : 0.0f;
            }
            // The padding up to the stride is cleared so that no leftover values remain beside the
            // image.
            std::fill(out + width, out + out_->stride, 0.0f);
        }
    }

  private:
    const ZPImage* a_;
    const ZPImage* b_;
    ZPImage* out_;
    float threshold_;
};

// x <- 1 where x >= threshold (over) or x < threshold (under), else 0.
class ZThresholdTask : public ParallelTask {
  public:
    ZThresholdTask(ZPImage* image, float threshold, bool over)
        : image_(image), threshold_(threshold), over_(over) {}
    void Run(int first, int count, int) override {
        for (int y = first; y < first + count; ++y) {
            float* row = MaskRow(image_, y);
            for (int x = 0; x < image_->width; ++x)
                row[x] = (over_ ? row[x] >= threshold_ : row[x] < threshold_) ? 1.0f : 0.0f;
            std::fill(row + image_->width, row + image_->stride, 0.0f);
        }
    }

  private:
    ZPImage* image_;
    float threshold_;
    bool over_;
};

void Threshold(ZPImage* image, float threshold, bool over) {
    ZThresholdTask task(image, threshold, over);
    RunParallelTask(&task, 0, image->height, kThresholdChunk);
}

// The smoothed level of a mark's edge at distance sigma: the tail of the half kernel beyond sigma.
float GrowthLevel(const float* k, int n, double sigma) {
    if (!(sigma >= 0)) return 1.0f;  // no growth: every unchanged pixel stays trusted
    // From n + 1 on, m would index past the last tap k[n]. No smoothed value is below 0, so this
    // level leaves no pixel trusted.
    if (sigma >= n + 1) return 0.0f;
    const int m = static_cast<int>(std::floor(sigma));
    float tail = 0.0f;
    // A pixel d steps outside a straight edge collects taps d to n. For sigma 2.25 the level is
    // 0.75 k[2] + k[3] + ..., so a pixel 2 steps away still reaches it and counts as changed,
    // while one 3 steps away falls below. Adding from the small outer taps inwards loses less to
    // rounding.
    for (int i = n; i >= m; --i) tail += k[i];
    return tail - static_cast<float>(sigma - m) * k[m];
}

bool SameLayout(const ZPImage* a, const ZPImage* b) {
    return a->width == b->width && a->height == b->height && a->stride == b->stride &&
           a->rowPitch == b->rowPitch && a->channels == b->channels;
}

}  // namespace

ZAutoMaskLevels ZAutoMaskLevelsOf(const TrackerAccess& trackers, TkInt t) {
    const Scene* scene = trackers.scene;
    // The values fill ZAutoMaskLevels by position, so their order must follow that of its fields.
    return {scene->GetD(kTrkTrackerRoot, t, kTrkAutoMaskThreshold),
            scene->GetD(kTrkTrackerRoot, t, kTrkAutoMaskSmoothed),
            scene->GetD(kTrkTrackerRoot, t, kTrkAutoMaskGrowth)};
}

ZPImage* ZPlanarInterior(TrackerAccess& trackers, TkInt t, int g, int w, int h, int rgb) {
    if (w <= 0 || h <= 0) return nullptr;
    Vector corners[4];
    QvPoint uv[4];
    int is3D = 0;
    trackers.GetPlanarCorners(t, g, corners, &is3D, uv);
    const ShInt shot = trackers.GetTrackerShot(t);
    const uint64_t dim = trackers.GetShotDim(shot);
    const int frameWidth = static_cast<int>(dim & 0xFFFFFFFFu), frameHeight = static_cast<int>(dim >> 32);
    int naturalWidth = 0, naturalHeight = 0;
    ZSizer(frameWidth, frameHeight, trackers.scene->GetD(kTrkShotRoot, shot, kShotAspect), corners, is3D, 1,
           naturalWidth, naturalHeight);
    // The ratio tells how many frame pixels fall on one output pixel: a quad 300 pixels wide
    // warped to w = 100 gives 3, and a kernel of sigma 1.95. Without smoothing, the warp's
    // bilinear sampling would skip pixels and alias.
    const float fx = static_cast<float>(naturalWidth) / static_cast<float>(w);
    const float fy = static_cast<float>(naturalHeight) / static_cast<float>(h);
    Kernel hKernel, vKernel;
    int nx = 0, ny = 0;
    if (fx >= kPrefilterRatio || fy >= kPrefilterRatio) {
        hKernel.reset(ZGaussHCoef(kPrefilterWidth * fx, &nx));
        vKernel.reset(ZGaussHCoef(kPrefilterWidth * fy, &ny));
        // If either kernel is missing both are dropped, so nx > 0 below is enough to know that
        // both exist.
        if (nx == 0 || ny == 0) nx = ny = 0;
    }
    TrackerFrameSource* source = trackers.GetFrameSource(shot);
    ImgBuffer* frame = source ? source->BorrowImage(g) : nullptr;
    if (!frame) return nullptr;
    const QvRect box = ZQuadPixelBox(uv, frameWidth, frameHeight);
    // The cut is widened by the filter's reach, so that pixels at the quad's edge are smoothed
    // from real neighbours, and by 4 more for sampling. A left edge at 100 with nx = 5 starts at
    // 91.
    QvRect rect = {box.left - nx - kSampleMargin, box.top - ny - kSampleMargin,
                   box.right + nx + kSampleMargin, box.bottom + ny + kSampleMargin};
    const int choice = rgb ? 0 : trackers.scene->GetI(kTrkTrackerRoot, t, kTrkPlanarChannel);
    std::unique_ptr<ZPImage> sample(ZSampleImage(frame, choice, rect));
    frame->Release();
    if (!sample) return nullptr;
    if (nx > 0) {
        // The filter finishes before reset frees the old sample, so its input stays alive while it
        // is read.
        sample.reset(ZGFilter(sample.get(), hKernel.get(), nx, vKernel.get(), ny));
        if (!sample) return nullptr;
    }
    ResampleData data;
    // data refers to the sample's pixels, so the sample must live until the warp has returned.
    ZMakeResampleData(&data, sample.get());
    return ZParWarper(nullptr, &data, corners, is3D, w, h, {0, 0, w - 1, h - 1});
}

ZPImage* ZAutoMaskFromInteriors(const ZPImage* a, const ZPImage* b, const ZAutoMaskLevels& levels) {
    if (!a || !b || !a->data || !b->data || !SameLayout(a, b) || (a->channels != 2 && a->channels != 4))
        return nullptr;
    const int w = a->width, h = a->height;
    ZPImage* mark = ZNewMask(w, h, 0.0f);
    std::unique_ptr<ZPImage> scratch(ZNewMask(w, h, 0.0f));
    if (!mark || !scratch) {
        delete mark;
        return nullptr;
    }
    ZDiffThresTask difference(a, b, mark, static_cast<float>(levels.difference) * a->whiteLevel);
    RunParallelTask(&difference, 0, h, kDiffChunk);
    // A lone marked pixel of weight 1 drops to about 0.098 (0.3124 squared) at its centre, under
    // the default level 0.5, and disappears, while solid areas stay well above it.
    ZParInPlaceFilter(mark, kCleanUp, 2, kCleanUp, 2, scratch.get());
    Threshold(mark, static_cast<float>(levels.cleanUp), true);
    // Growth scales with the smaller side: 0.02 on a 200 x 100 interior gives 2 pixels.
    const double sigma = levels.growth * std::min(w, h);
    int n = 0;
    const Kernel k(ZGaussHCoef(sigma, &n));
    // When this is skipped the mark still holds only 0 and 1, and a level between them merely
    // inverts it.
    if (n > 1) ZParInPlaceFilter(mark, k.get(), n, k.get(), n, scratch.get());
    // The under comparison turns the mark into a mask: values that reach the level become 0, the
    // rest 1.
    Threshold(mark, GrowthLevel(k.get(), n, sigma), false);
    return mark;
}

ZPImage* ZPlanarAutoMask(TrackerAccess& trackers, TkInt t, int f, int w, int h) {
    const int reference = trackers.scene->GetI(kTrkTrackerRoot, t, kTrkMaskFrame);
    if (reference < 0) return nullptr;
    const int good = trackers.LastGood(t, f);
    // Comparing the reference with itself would find no change, so the work is spared.
    if (good < 0 || good == reference) return nullptr;
    const int rgb = trackers.scene->GetI(kTrkTrackerRoot, t, kTrkAutoMaskMode) == kColourMode;
    const std::unique_ptr<ZPImage> a(ZPlanarInterior(trackers, t, reference, w, h, rgb));
    if (!a) return nullptr;
    const std::unique_ptr<ZPImage> b(ZPlanarInterior(trackers, t, good, w, h, rgb));
    if (!b) return nullptr;
    return ZAutoMaskFromInteriors(a.get(), b.get(), ZAutoMaskLevelsOf(trackers, t));
}
