#pragma once
// The pattern images one tracker's searches cut from the seed frame, kept so that frames tracked from the
// same seed reuse them, and the spot searches' disc kernel. Slots come in four depths: 0 serves the
// ordinary search, 1 the key-blend re-run; 2 and 3 have no user. A cached pattern serves a request only
// when its frame, rectangle and channel all match; otherwise the search releases and rebuilds it.
//
// The tracker facet (TrackerAccess) owns one cache per tracker and matches caches to trackers by identity
// when the tracker table changes. A tracker is searched by one thread at a time, so a cache has no lock.

#include <cstdint>
#include <set>

#include "Mave/Main/scene/DataType.h"
#include "Mave/Main/tracker/LIPatternSums.h"
#include "Mave/Main/tracker/TrackerRecord.h"

class Scene;
struct LowImage;
struct SubImage;
struct MFImage;

constexpr int kTrackerCacheDepths = 4;

class TrackerCache {
  public:
    // Every slot empty (frames and channels -1, images null, disc size -1); id from tracker field 16
    // (0 when the tracker does not exist).
    TrackerCache(Scene* owner, TkInt tracker);
    // Releases every image and the disc.
    ~TrackerCache();
    TrackerCache(const TrackerCache&) = delete;
    TrackerCache& operator=(const TrackerCache&) = delete;

    // Releases the coarse patterns (8-bit and float) of a depth and marks the slot empty.
    void ReleaseCoarse(int depth);
    // The same for the fine patterns.
    void ReleaseFine(int depth);
    // Frees the disc kernel and marks its size -1.
    void ReleaseDisc();

    Scene* owner;
    TkInt tracker;
    RUID id;

    int coarseFrame[kTrackerCacheDepths];
    LowImage* coarsePattern[kTrackerCacheDepths];
    MFImage* coarseFloatPattern[kTrackerCacheDepths];
    int coarseChannel[kTrackerCacheDepths];

    LIPatternSums coarseFloatSums[kTrackerCacheDepths];  // of coarseFloatPattern, once searched

    int fineFrame[kTrackerCacheDepths];
    SubImage* finePattern[kTrackerCacheDepths];  // magnified 16-bit
    MFImage* fineFloatPattern[kTrackerCacheDepths];
    LIPatternSums fineFloatSums[kTrackerCacheDepths];  // of fineFloatPattern, once searched
    int fineChannel[kTrackerCacheDepths];

    int discWidth;
    int discHeight;
    int discStride;  // the width rounded up to a multiple of 8
    uint16_t* disc;  // discStride * discHeight weights, malloc family
    double discSum;  // sum of the weights times 65535/65536

    // Frames whose last run lost the tracker because the frame itself could not be read: the motion the
    // prediction extrapolates stops over them (the tracking run keeps it).
    std::set<int> unreadableFrames;
};
