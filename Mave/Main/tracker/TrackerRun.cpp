// The tracking run of one tracker at one frame.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "Mave/Main/facets/DRect.h"
#include "Mave/Main/image/ImgBuffer.h"
#include "Mave/Main/scene/Scene.h"
#include "Mave/Main/tracker/TrackerAccess.h"
#include "Mave/Main/tracker/TrackerCache.h"
#include "Mave/Main/tracker/TrackerFrameSource.h"
#include "Mave/Main/tracker/TrackerImpArgs.h"
#include "Mave/Main/tracker/ZeroWeightedResolve.h"

namespace {

// History statuses of the run: bits 1 processed, 2 enabled, 4 valid position, 8 key, 16 on the border.
constexpr int kDisabled = 1, kLost = 3, kTracked = 7, kKeyed = 15, kOnBorder = 23;
constexpr int kShotMagnification = 7, kShotFilter = 67, kShotLightInvariant = 135;
constexpr double kEdgeMarginPixels = 1.5;

// Runs write while holding the section, so that several tracking threads can change the scene in
// turn. The searches themselves run outside it.
template <class Write>
void InCritical(CRITICAL_SECTION* section, Write write) {
    EnterCriticalSection(section);
    write();
    LeaveCriticalSection(section);
}

bool IsFinite(const QvPoint& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

}  // namespace

QvoI* TrackerAccess::GetApplication() { return nullptr; }

// The region runs between the centres of the outermost pixels: column 0 lies at 1/w - 1 and column
// w - 1 at 1 - 1/w, about 0.9995 for w = 1920. The dimension word holds the width in its low 32
// bits and the height in its high 32.
void TrackerAccess::GetShotROI(ShInt shot, int, DRect& region) {
    const uint64_t dim = GetShotDim(shot);
    const double w = static_cast<double>(dim & 0xffffffffu), h = static_cast<double>(dim >> 32);
    region = {1 / w - 1, 1 / h - 1, 1 - 1 / w, 1 - 1 / h};
}

// Returns the history status of t at f after tracking it there. A locked tracker is not run and
// reports what is stored; planar and kind 6 trackers take their own path and return from it
// directly.
int TrackerAccess::RunTracker(TkInt t, int f, int* keyCounter, BulkTrackCache* cache, int depth) {
    if (IsLocked(t)) {
        QvPoint uv;
        double fom;
        return GetTrackerHistory(t, f, uv, fom, 1);
    }
    const int kind = scene->GetI(kTrkTrackerRoot, t, kTrkKind);
    if (kind == kTrackerPlanar || kind == kTrackerTulmo)
        return RunPlanarTracker(t, f, keyCounter, cache, depth);

    const int status = TrackAtFrame(t, f, kind, keyCounter, cache, depth);
    // Runs after TrackAtFrame, so that the new position is already in the history.
    if (scene->GetI(kTrkTrackerRoot, t, kTrkZeroWeighted) != 0) ResolveZeroWeighted(GetApplication(), t);
    return status;
}

// Hand animation is decided first, then the disabled state, then an existing key; only a frame
// that is none of these is searched. Each outcome writes the history entry at f before its status
// is returned.
int TrackerAccess::TrackAtFrame(TkInt t, int f, int kind, int* keyCounter, BulkTrackCache* cache, int depth) {
    if (GetTrackerHandAnim(t, f)) {
        InCritical(&critical, [&] { TrackerHandInterp(t, f, 1); });
        QvPoint uv;
        double fom;
        return GetTrackerHistory(t, f, uv, fom, 1);
    }
    TrackerCache* trackerCache = CacheOf(t);
    // The frame gets a fresh attempt, so an earlier mark is dropped; it is set again below if the
    // frame still cannot be read.
    if (trackerCache) trackerCache->unreadableFrames.erase(f);
    const int keyIndex = FindTrackerKey(t, f);
    if (!GetTrackerEnable(t, f)) {
        InCritical(&critical, [&] { WriteHistory(t, f, {kDisabled, 0, 0, 0}); });
        return kDisabled;
    }
    // A key needs no search: its raw position becomes the history entry. The enable test comes
    // first, so a key on a disabled frame is recorded as disabled.
    if (keyIndex >= 0) {
        const QvPoint key = GetTrackerKeyFromIdx(t, keyIndex, 1);
        InCritical(&critical, [&] {
            WriteHistory(t, f, {kKeyed, static_cast<float>(key.x), static_cast<float>(key.y), 0});
        });
        return kKeyed;
    }

    TrackerImpArgs a = {};
    a.tracker = t;
    a.kind = kind;
    a.shot = GetTrackerShot(t);
    a.lightInvariant = scene->GetI(kTrkShotRoot, a.shot, kShotLightInvariant);
    a.filter = scene->GetI(kTrkShotRoot, a.shot, kShotFilter);
    a.magnification = scene->GetI(kTrkShotRoot, a.shot, kShotMagnification);
    a.frame = f;
    a.size = GetTrackerSizeUV(t, f);
    a.search = GetTrackerSearch(t, f);
    a.depth = depth;
    a.channel = scene->GetI(kTrkTrackerRoot, t, kTrkPlanarChannel);
    a.cache = cache;
    a.seedFrame = TrackerSeedFrame(t, f, 0);
    // The herd prediction reads other trackers' histories, which other threads write: it runs under the
    // lock of those writes.
    int predicted = 0;
    InCritical(&critical, [&] { predicted = SearchPos(t, f, a.predicted); });
    if (!predicted || a.seedFrame < 0 || !IsFinite(a.predicted)) return RecordLost(t, f);
    a.seedPos = SeedPosition(t, a.seedFrame);
    // Taking off the offset turns the prediction into a raw position like seedPos, so the search
    // and its result stay in stored coordinates. That is why the results below are written with
    // raw set to 1.
    const int offsetActive = GetTrackerOffsetActive(t, f);
    if (offsetActive) {
        const QvPoint offset = GetTrackerOffset(t, f);
        a.predicted.x -= offset.x;
        a.predicted.y -= offset.y;
    }
    DRect region;
    FrameOf(a.shot, f, cache, &a.width, &a.height, &region);
    if (a.width <= 0 || a.height <= 0) return RecordLost(t, f);

    // With edge rule 0 the pattern box must stay 1.5 pixels inside the region. The frame spans 2
    // units, so the margin is 3 / width, or 0.0015625 at 1920 pixels. Only the box counts, not the
    // search margin around it.
    if (scene->GetI(kTrkTrackerRoot, t, kTrkEdgeRule) == 0) {
        const double mu = 2 * kEdgeMarginPixels / a.width, mv = 2 * kEdgeMarginPixels / a.height;
        if (a.predicted.x - a.size.x < region.left + mu || a.predicted.x + a.size.x > region.right - mu ||
            a.predicted.y - a.size.y < region.top + mv || a.predicted.y + a.size.y > region.bottom - mv) {
            // Leaving the image switches the tracker off from f in its enable bins as well, unlike
            // a lost frame, which stays enabled. Both writes share one lock.
            InCritical(&critical, [&] {
                SetTrackerEnable(t, f, 0);
                SetTrackerHistory(t, f, kDisabled, {0, 0}, 0, 0);
            });
            return kDisabled;
        }
    }

    QvPoint q;
    double m = 0;
    const int found = RunMulti(a, q, m);
    // Kind 5 has no matcher and answers -99 with no position: lost, like a failed search.
    if (found <= 0) {
        // Tells a frame that could not be had from a search that merely failed; only the former is
        // noted in the cache.
        if (trackerCache && !FrameReadable(a.shot, f)) trackerCache->unreadableFrames.insert(f);
        return RecordLost(t, f);
    }
    BlendWithKeyAhead(a, found, offsetActive, q, m);

    // Once the distance from the seed reaches the interval, the result becomes a key itself. With
    // seed 100 and interval 12, frame 112 is keyed and can seed later frames. The distance is
    // absolute, so this works in both directions.
    const int interval = scene->GetI(kTrkTrackerRoot, t, kTrkKeyInterval);
    if (interval != 0 && std::abs(f - a.seedFrame) >= interval) {
        InCritical(&critical, [&] {
            SetTrackerHistory(t, f, kKeyed, q, 0, 1);
            SetTrackerKey(t, f, q, 1);
        });
        if (keyCounter) ++*keyCounter;
        return kKeyed;
    }
    const int status = (found & 2) ? kOnBorder : kTracked;
    InCritical(&critical, [&] { SetTrackerHistory(t, f, status, q, m, 1); });
    return status;
}

// The raw position at the seed frame: the history if it has a valid one, else the key. If neither
// exists, the u and v of the history entry are returned as read.
QvPoint TrackerAccess::SeedPosition(TkInt t, int seed) const {
    QvPoint uv;
    double fom;
    const int status = GetTrackerHistory(t, seed, uv, fom, 1);
    // A key not yet tracked over has no history there; its pattern lies at the key.
    const int key = (status & 4) ? -1 : FindTrackerKey(t, seed);
    return key >= 0 ? GetTrackerKeyFromIdx(t, key, 1) : uv;
}

int TrackerAccess::RecordLost(TkInt t, int f) {
    InCritical(&critical, [&] { SetTrackerHistory(t, f, kLost, {0, 0}, 0, 0); });
    return kLost;
}

// BorrowImage takes a reference for the caller, so the image is released as soon as it proves to
// exist.
bool TrackerAccess::FrameReadable(ShInt shot, int f) {
    TrackerFrameSource* frames = GetFrameSource(shot);
    ImgBuffer* image = frames ? frames->BorrowImage(f) : nullptr;
    if (!image) return false;
    image->Release();
    return true;
}

// Without a cache both size and region come from the shot. With one, the tracked frame's size and
// region are taken from it, but for otherShot it holds only the region, so the size is still asked
// for.
void TrackerAccess::FrameOf(ShInt shot, int f, const BulkTrackCache* cache, int* width, int* height,
                            DRect* region) {
    uint64_t dim;
    if (cache && shot == cache->otherShot) {
        dim = GetShotDim(shot);
        *region = cache->otherRegion;
    } else if (cache) {
        // Packed as GetShotDim does, height in the high half. The width goes through an unsigned
        // 32-bit type so that its sign cannot spread into the height.
        dim = static_cast<uint64_t>(cache->height) << 32 | static_cast<uint32_t>(cache->width);
        *region = cache->region;
    } else {
        dim = GetShotDim(shot);
        GetShotROI(shot, f, *region);
    }
    *width = static_cast<int>(dim & 0xffffffffu);
    *height = static_cast<int>(dim >> 32);
}

// Searches again with the pattern of the key ahead and mixes both results, so the track runs
// smoothly into that key instead of jumping at it. On every early return q and m keep the first
// search's result.
void TrackerAccess::BlendWithKeyAhead(const TrackerImpArgs& a, int found, int offsetActive, QvPoint& q,
                                      double& m) {
    // Frame distances and the span in 64 bits: a span from the file may be INT_MAX.
    const int64_t span = scene->GetI(kTrkTrackerRoot, a.tracker, kTrkBlendSpan);
    if (a.kind != kTrackerPattern || span == 0) return;
    const int ahead = TrackerSeedFrame(a.tracker, a.frame, 1);
    const int64_t toAhead = std::abs(int64_t{a.frame} - ahead),
                  seedToAhead = std::abs(int64_t{ahead} - a.seedFrame);
    // The key ahead must exist and lie within the span. The offset must be in the same state at
    // both frames, because raw positions are mixed directly.
    if (ahead < 0 || toAhead > span || GetTrackerOffsetActive(a.tracker, ahead) != offsetActive) return;
    TrackerImpArgs fromAhead = a;
    fromAhead.seedFrame = ahead;
    fromAhead.seedPos = SeedPosition(a.tracker, ahead);
    // The next cache slot keeps this search apart from the first one of the frame.
    fromAhead.depth = a.depth + 1;
    QvPoint q2;
    double m2 = 0;
    // Only a plain match is accepted; a failure or a match on the search border leaves the first
    // result as it is.
    if (RunMulti(fromAhead, q2, m2) != 1) return;
    // Near the key ahead the result is mostly the one seeded from it.
    const double w = found == 2 ? 0 : double(toAhead) / double(std::min(seedToAhead, span + 1));
    q = {q2.x + w * (q.x - q2.x), q2.y + w * (q.y - q2.y)};
    m = m2 + w * (m - m2);
}
