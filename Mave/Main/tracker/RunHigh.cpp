// The fine stage of a tracking step on the magnified 16-bit frame.

#include "Mave/Main/image/SubImage.h"
#include "Mave/Main/tracker/SearchWindow.h"
#include "Mave/Main/tracker/TrackerAccess.h"
#include "Mave/Main/tracker/TrackerCache.h"
#include "Mave/Main/tracker/TrackerFrameSource.h"
#include "Mave/Main/tracker/TrackerImpArgs.h"

namespace {

// The values of a request's kind that RunHigh tells apart. kPattern has to stay equal to RunFine's
// kKindPattern, which picks the requests that skip this stage at magnification 1.
enum Kind { kPattern = 0, kBlackSpot = 1, kWhiteSpot = 2, kSymmetric = 3 };

// Spot trackers look at the middle of their box.
constexpr double kSpotBoxFactor = 0.6;

// The magnified pattern of the box at the seed frame, from the cache's slot of the request's depth or
// fetched anew into the old slot's buffer and stored there. Null when it cannot be had.
SubImage* FinePattern(const TrackerImpArgs& a, const QvRect& box, TrackerCache& cache,
                      TrackerFrameSource& frames) {
    const int d = a.depth;
    SubImage* kept = cache.finePattern[d];
    if (kept && cache.fineFrame[d] == a.seedFrame && cache.fineChannel[d] == a.channel && IsCutOf(*kept, box))
        return kept;
    // The slot is emptied before ReleaseFine because the old image is still needed as the buffer
    // handed to GetRezImage below. If that fetch fails, the slot stays null and the next call
    // fetches again.
    cache.finePattern[d] = nullptr;
    cache.ReleaseFine(d);
    SubImage* fetched = frames.GetRezImage(a.seedFrame, box, a.magnification, a.filter, kept);
    if (!fetched) return nullptr;
    cache.finePattern[d] = TrackerAccess::SubImgChan(fetched, a.channel);
    cache.fineFrame[d] = a.seedFrame;
    cache.fineChannel[d] = a.channel;
    return fetched;
}

}  // namespace

int TrackerAccess::RunHigh(const TrackerImpArgs& request, QvPoint& uv, double& fom) {
    TrackerImpArgs a = request;
    a.magnification = FineMagnification(request.magnification);
    const bool spot = a.kind == kBlackSpot || a.kind == kWhiteSpot;
    TrackerCache* cache = CacheOf(a.tracker);
    TrackerFrameSource* frames = GetFrameSource(a.shot);
    SearchWindow plan;
    // The depth is checked here because FinePattern uses it as an array index without a check of
    // its own.
    if (!cache || !frames || a.depth < 0 || a.depth >= kTrackerCacheDepths ||
        !PlanFineSearch(a, a.magnification, spot ? kSpotBoxFactor : 1, plan))
        return 0;
    SubImage* pattern = nullptr;
    if (a.kind == kPattern && !(pattern = FinePattern(a, plan.box, *cache, *frames))) return 0;

    SubImage* spare = nullptr;
    // The spare buffer leaves the cache while it is in use, so it has one holder at a time; the
    // search image takes its place at the end.
    if (a.cache) {
        spare = a.cache->spare;
        a.cache->spare = nullptr;
    }
    SubImage* search =
        SubImgChan(frames->GetRezImage(a.frame, plan.search, a.magnification, a.filter, spare), a.channel);
    if (!search) return 0;

    QvPoint offset{0, 0};
    int result = 1;
    // The two spot kinds share one matcher and differ in the sign passed to it. A kind not listed
    // keeps result 1 and a zero offset, and fom is not written.
    switch (a.kind) {
        case kPattern:
            result = HighSearch(search, pattern, offset, fom);
            break;
        case kBlackSpot:
            result = HighSearchBW(search, plan.box, offset, fom, 1, cache);
            break;
        case kWhiteSpot:
            result = HighSearchBW(search, plan.box, offset, fom, -1, cache);
            break;
        case kSymmetric:
            result = HighSearchSym(search, plan.box, offset, fom);
            break;
        default:
            break;
    }
    // A pattern match gives the place of the box's corner, so the seed's position within the box
    // is added; the other kinds count from (hx, hy). With search.left 100, seed.x 30.5, box.left
    // 20 and offset.x 4.25, x is 100 + 10.5 + 4.25 = 114.75 magnified pixels.
    if (result) {
        const QvPoint base = a.kind == kPattern
                                 ? QvPoint{plan.seed.x - plan.box.left, plan.seed.y - plan.box.top}
                                 : QvPoint{double(plan.hx), double(plan.hy)};
        const double x = plan.search.left + base.x + offset.x, y = plan.search.top + base.y + offset.y;
        uv = {UnitFromPixel(x, a.width, a.magnification), UnitFromPixel(y, a.height, a.magnification)};
    }
    if (a.cache)
        a.cache->spare = search;
    else
        ReleaseSubImage(search);
    return result;
}
