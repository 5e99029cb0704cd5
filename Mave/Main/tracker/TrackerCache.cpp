/*
 * Sets up and tears down one tracker's pattern slots and disc kernel; the destructor runs the same
 * release routines that empty a slot during use.
 */
#include "Mave/Main/tracker/TrackerCache.h"

#include <cstdlib>

#include "Mave/Main/image/SubImage.h"
#include "Mave/Main/scene/Scene.h"
#include "Mave/Main/tracker/MFImage.h"

TrackerCache::TrackerCache(Scene* owner, TkInt tracker)
    : owner(owner), tracker(tracker), id(owner->GetRUID(kTrkTrackerRoot, tracker, kTrkId)) {
    for (int d = 0; d < kTrackerCacheDepths; ++d) {
        // A frame of -1 marks the slot empty, since 0 could be a real frame.
        coarseFrame[d] = coarseChannel[d] = -1;
        coarsePattern[d] = nullptr;
        coarseFloatPattern[d] = nullptr;
        fineFrame[d] = fineChannel[d] = -1;
        finePattern[d] = nullptr;
        fineFloatPattern[d] = nullptr;
    }
    discWidth = discHeight = discStride = -1;
    disc = nullptr;
    discSum = 0;
}

TrackerCache::~TrackerCache() {
    for (int d = 0; d < kTrackerCacheDepths; ++d) {
        ReleaseCoarse(d);
        ReleaseFine(d);
    }
    ReleaseDisc();
}

void TrackerCache::ReleaseCoarse(int depth) {
    ReleaseLowImage(coarsePattern[depth]);
    ReleaseMFImage(coarseFloatPattern[depth]);
    // Nulling the pointers keeps a later release, such as the destructor's, from freeing the same
    // image twice.
    coarsePattern[depth] = nullptr;
    coarseFloatPattern[depth] = nullptr;
    // The light-invariant search reuses sums already made for its step, so they must go with their
    // pattern.
    coarseFloatSums[depth].Clear();
    coarseFrame[depth] = coarseChannel[depth] = -1;
}

void TrackerCache::ReleaseFine(int depth) {
    ReleaseSubImage(finePattern[depth]);
    ReleaseMFImage(fineFloatPattern[depth]);
    finePattern[depth] = nullptr;
    fineFloatPattern[depth] = nullptr;
    fineFloatSums[depth].Clear();
    fineFrame[depth] = fineChannel[depth] = -1;
}

void TrackerCache::ReleaseDisc() {
    // Freeing null does nothing, so a disc never built needs no check.
    std::free(disc);
    disc = nullptr;
    discWidth = discHeight = discStride = -1;
}
