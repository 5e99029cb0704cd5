// One tracking step's search: the coarse 8-bit stage and the dispatch to the fine stage.

#include <cstdint>
#include <memory>

#include "Mave/Main/image/SubImage.h"
#include "Mave/Main/tracker/MFImage.h"
#include "Mave/Main/tracker/SadGrid.h"
#include "Mave/Main/tracker/SearchPeak.h"
#include "Mave/Main/tracker/SearchWindow.h"
#include "Mave/Main/tracker/TrackerAccess.h"
#include "Mave/Main/tracker/TrackerCache.h"
#include "Mave/Main/tracker/TrackerFrameSource.h"
#include "Mave/Main/tracker/TrackerImpArgs.h"

namespace {

constexpr int kKindPattern = 0;
constexpr int kKindNeural = 5;
// Not zero, so a caller that only tests for zero does not see it as a failure.
constexpr int kNoMatcher = -99;
constexpr double kByteSumScale = 765;  // three bytes of 255

// The 8-bit pattern of the box at the seed frame, from the cache's slot of the request's depth or cut
// anew and stored there. Null when it cannot be had.
LowImage* CoarsePattern(const TrackerImpArgs& a, const QvRect& box, TrackerCache& cache,
                        TrackerFrameSource& frames) {
    const int d = a.depth;
    LowImage* kept = cache.coarsePattern[d];
    // Depth picks the slot, while frame, channel and box must all match; a change in one of them
    // forces a new cut.
    if (kept && cache.coarseFrame[d] == a.seedFrame && cache.coarseChannel[d] == a.channel &&
        IsCutOf(*kept, box))
        return kept;
    cache.ReleaseCoarse(d);
    LowImage* cut = TrackerAccess::LowImgChan(frames.GetLowImage(a.seedFrame, box), a.channel);
    if (!cut) return nullptr;
    cache.coarsePattern[d] = cut;
    cache.coarseFrame[d] = a.seedFrame;
    cache.coarseChannel[d] = a.channel;
    return cut;
}

}  // namespace

// With a null source RunLow and RunHigh return 0 before they fetch an image.
TrackerFrameSource* TrackerAccess::GetFrameSource(ShInt) { return nullptr; }

TrackerCache* TrackerAccess::CacheOf(TkInt t) const {
    return t >= 0 && t < caches.count ? caches[t] : nullptr;
}

// The coarse stage writes uv first, as RunFine searches around it. LIRunLow may also hand over a
// search image for LIRunHigh; it stays null after RunLow and is released here whether or not the
// fine stage ran.
int TrackerAccess::RunMulti(const TrackerImpArgs& a, QvPoint& uv, double& fom) {
    MFImage* searchImage = nullptr;
    int result = a.lightInvariant ? LIRunLow(a, uv, fom, searchImage) : RunLow(a, uv, fom);
    if (result) result = RunFine(a, uv, fom, searchImage);
    ReleaseMFImage(searchImage);
    return result;
}

int TrackerAccess::RunFine(const TrackerImpArgs& a, QvPoint& uv, double& fom, MFImage* searchImage) {
    const int f = FineMagnification(a.magnification);
    // At magnification 1 the coarse uv and fom of a pattern stand as the final answer.
    if (a.kind == kKindPattern && f == 1) return 1;
    TrackerImpArgs fine = a;
    fine.magnification = f;
    // The fine search is centred on the coarse result. For f = 4 and a width of 1920 its x extent
    // is 2 * 7 / 7680, about 0.0018.
    fine.predicted = uv;
    // About 2f - 1 magnified pixels around the coarse position.
    fine.search = {2.0 * (2 * f - 1) / (double(a.width) * f), 2.0 * (2 * f - 1) / (double(a.height) * f)};
    if (a.kind == kKindNeural) {
        uv = {0, 0};
        return kNoMatcher;
    }
    const bool lightInvariant = a.kind == kKindPattern && a.lightInvariant;
    // Locals, so that a failed fine search leaves the coarse uv and fom in place.
    QvPoint found;
    double foundFom = 0;
    int result =
        lightInvariant ? LIRunHigh(fine, found, foundFom, searchImage) : RunHigh(fine, found, foundFom);
    // Bit 2 of the result asks for a wider search. The extents are doubled once only, and the
    // second result is final even if it has the bit set again.
    if (result & 2) {
        fine.search.x *= 2;
        fine.search.y *= 2;
        result =
            lightInvariant ? LIRunHigh(fine, found, foundFom, searchImage) : RunHigh(fine, found, foundFom);
    }
    if (!result) return 0;
    uv = found;
    fom = foundFom;
    return result;
}

int TrackerAccess::RunLow(const TrackerImpArgs& a, QvPoint& uv, double& fom) {
    TrackerCache* cache = CacheOf(a.tracker);
    TrackerFrameSource* frames = GetFrameSource(a.shot);
    SearchWindow plan;
    if (!cache || !frames || a.depth < 0 || a.depth >= kTrackerCacheDepths || !PlanSearch(a, 1, 1, plan))
        return 0;
    const LowImage* pattern = CoarsePattern(a, plan.box, *cache, *frames);
    if (!pattern) return 0;
    // The search image is released on every return, whereas the pattern belongs to the cache and
    // must not be released here.
    std::unique_ptr<LowImage, void (*)(LowImage*)> search(
        LowImgChan(frames->GetLowImage(a.frame, plan.search), a.channel), ReleaseLowImage);
    if (!search) return 0;
    // A search 40 pixels wide and a pattern of 16 give nx = 24, offsets 0 to 23, so the last
    // window ends inside the image.
    const int nx = search->width - pattern->width, ny = search->height - pattern->height;
    const auto grid = NewScoreGrid<int64_t>(nx, ny);
    if (!grid) return 0;
    LowSadGrid(*search, *pattern, nx, ny, grid.get());
    QvPoint offset;
    int64_t best = 0;
    // INT64_MAX is the mark LowSadGrid leaves in cells it did not finish, so the two calls must
    // agree on it.
    if (!SearchPeak<int64_t>(grid.get(), nx, ny, INT64_MAX, offset, best)) return 0;
    // The sum is scaled to 0 for identical images and 1 when every byte differs by 255. A 16 by 16
    // pattern with a sum of 19584 gives 19584 / 195840 = 0.1.
    fom = double(best) / (double(pattern->width) * pattern->height * kByteSumScale);
    const double x = plan.search.left + (plan.seed.x - plan.box.left) + offset.x;
    const double y = plan.search.top + (plan.seed.y - plan.box.top) + offset.y;
    uv = {UnitFromPixel(x, a.width, 1), UnitFromPixel(y, a.height, 1)};
    return 1;
}
