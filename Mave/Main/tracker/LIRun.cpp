// The light-invariant coarse and fine stages of a tracking step.

#include <algorithm>

#include "Mave/Main/tracker/MFImage.h"
#include "Mave/Main/tracker/MFSubImage.h"
#include "Mave/Main/tracker/SearchWindow.h"
#include "Mave/Main/tracker/TrackerAccess.h"
#include "Mave/Main/tracker/TrackerCache.h"
#include "Mave/Main/tracker/TrackerImpArgs.h"

namespace {

// The key test for a cached pattern: all four edges must match, since a pattern cut from another
// box would shift every offset measured against it.
bool SameWindow(const MFImage& image, const QvRect& rect) {
    return image.window[0] == rect.left && image.window[1] == rect.top && image.window[2] == rect.right &&
           image.window[3] == rect.bottom;
}

// Tested before any of the cache's per-depth arrays is indexed, so a depth out of range ends the
// step with 0.
bool ValidDepth(int depth) { return depth >= 0 && depth < kTrackerCacheDepths; }

}  // namespace

// Returns 1 with uv and fom set, or 0. The search image passes to the caller, even when the search
// itself fails; failures before it is cut leave searchImage untouched, so the caller should start
// it at null.
int TrackerAccess::LIRunLow(const TrackerImpArgs& a, QvPoint& uv, double& fom, MFImage*& searchImage) {
    TrackerCache* cache = CacheOf(a.tracker);
    SearchWindow plan;
    if (!cache || !ValidDepth(a.depth) || !PlanSearch(a, 1, 1, plan)) return 0;
    const int d = a.depth;
    MFImage* pattern = cache->coarseFloatPattern[d];
    // The cached pattern is reused only while seed frame, channel and box all stay the same;
    // otherwise it is cut again from the seed frame.
    if (!pattern || cache->coarseFrame[d] != a.seedFrame || cache->coarseChannel[d] != a.channel ||
        !SameWindow(*pattern, plan.box)) {
        cache->ReleaseCoarse(d);
        if (!(pattern = GetMFImage(a.shot, a.width, a.height, a.seedFrame, plan.box, a.channel))) return 0;
        cache->coarseFloatPattern[d] = pattern;
        cache->coarseFrame[d] = a.seedFrame;
        cache->coarseChannel[d] = a.channel;
    }

    // Cut with the kernel's margin, so that the fine stage magnifies from this image.
    const QvRect& r = plan.search;
    const int margin = KernelMargin(a.filter);
    const QvRect cut{std::max(r.left - margin, 0), std::max(r.top - margin, 0),
                     std::min(r.right + margin + 1, a.width), std::min(r.bottom + margin + 1, a.height)};
    searchImage = GetMFImage(a.shot, a.width, a.height, a.frame, cut, a.channel);
    if (!searchImage) return 0;
    // Narrows the image to the search rectangle without copying: data, stride and extent still
    // describe the larger cut, so window, size and offset must change together. For r from (10,
    // 20) to x = 50 and a margin of 3, the cut starts at (7, 17) and is 47 wide, the stride is 48
    // and the offset 3 + 48 * 3 = 147.
    searchImage->window[0] = r.left;
    searchImage->window[1] = r.top;
    searchImage->window[2] = r.right;
    searchImage->window[3] = r.bottom;
    searchImage->width = r.right - r.left;
    searchImage->height = r.bottom - r.top;
    searchImage->offset = (r.left - cut.left) + searchImage->stride * (r.top - cut.top);

    QvPoint offset;
    if (!LILowSearch(searchImage, pattern, offset, fom, 1, &cache->coarseFloatSums[d])) return 0;
    // The match gives the pattern's top left corner, so the seed's place inside the box is added
    // back: r.left 10, seed 105 in a box from 100 and offset 12 give 27.
    const double x = r.left + (plan.seed.x - plan.box.left) + offset.x;
    const double y = r.top + (plan.seed.y - plan.box.top) + offset.y;
    uv = {UnitFromPixel(x, a.width, 1), UnitFromPixel(y, a.height, 1)};
    return 1;
}

// Refines within the image LIRunLow cut, whose kernel margin the magnification needs. That image
// stays the caller's to release.
int TrackerAccess::LIRunHigh(const TrackerImpArgs& request, QvPoint& uv, double& fom, MFImage* searchImage) {
    TrackerImpArgs a = request;
    a.magnification = FineMagnification(request.magnification);
    const int f = a.magnification, s = MagnificationShift(f);
    TrackerCache* cache = CacheOf(a.tracker);
    SearchWindow plan;
    if (!cache || !searchImage || !ValidDepth(a.depth) || !PlanFineSearch(a, f, 1, plan)) return 0;
    const int d = a.depth;
    const QvRect& box = plan.box;
    MFImage* pattern = cache->fineFloatPattern[d];
    if (!pattern || cache->fineFrame[d] != a.seedFrame || cache->fineChannel[d] != a.channel ||
        !SameWindow(*pattern, box)) {
        cache->ReleaseFine(d);
        const int margin = KernelMargin(a.filter);
        // The box is in magnified pixels, so its edges are brought back to source pixels, the last
        // one rounded up. With f = 4, s = 2 and box.right = 42, the last pixel 41 lies between
        // source columns 10 and 11, and (4 + 42 - 2) >> 2 gives 11.
        const QvRect source{std::max((box.left >> s) - margin, 0), std::max((box.top >> s) - margin, 0),
                            std::min(((f + box.right - 2) >> s) + margin + 1, a.width),
                            std::min(((f + box.bottom - 2) >> s) + margin + 1, a.height)};
        MFImage* seedImage = GetMFImage(a.shot, a.width, a.height, a.seedFrame, source, a.channel);
        pattern = GetMFSubImage(seedImage, f, a.filter, box);
        ReleaseMFImage(seedImage);
        if (!pattern) return 0;
        cache->fineFloatPattern[d] = pattern;
        cache->fineFrame[d] = a.seedFrame;
        cache->fineChannel[d] = a.channel;
    }

    MFImage* window = GetMFSubImage(searchImage, f, a.filter, plan.search);
    QvPoint offset;
    // Screened twice per source pixel: the magnified images vary no faster than their source.
    const int result =
        LILowSearch(window, pattern, offset, fom, std::max(f / 2, 1), &cache->fineFloatSums[d]);
    // On failure uv keeps its old value, but the magnified window below is still released.
    if (result) {
        // The pattern's window is the box, less what the frame edge cut off.
        const double x = (plan.seed.x - pattern->window[0]) + window->window[0] + offset.x;
        const double y = (plan.seed.y - pattern->window[1]) + window->window[1] + offset.y;
        uv = {UnitFromPixel(x, a.width, f), UnitFromPixel(y, a.height, f)};
    }
    ReleaseMFImage(window);
    return result;
}
