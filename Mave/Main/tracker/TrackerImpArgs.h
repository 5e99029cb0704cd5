#pragma once
// One search request of a tracking step, and what the trackers of one frame share on one worker thread.
// Positions and extents are in normalised image units (u, v from -1 to 1 across the frame).

#include "Mave/Main/facets/DRect.h"
#include "Mave/Main/facets/SceneIndex.h"
#include "Mave/Main/image/SubImage.h"
#include "Mave/Main/numerics/QvPoint.h"
#include "Mave/Main/tracker/TrackerRecord.h"

// Per worker thread of a tracking run: the frame size and regions of interest of the frame tracked, and
// a search sub-image buffer that the fine searches of successive trackers reuse. Owns the buffer.
struct BulkTrackCache {
    BulkTrackCache() = default;
    ~BulkTrackCache() { ReleaseSubImage(spare); }
    BulkTrackCache(const BulkTrackCache&) = delete;
    BulkTrackCache& operator=(const BulkTrackCache&) = delete;

    int width = 0;
    int height = 0;
    DRect region{1e30, 1e30, -1e30, -1e30};
    ShInt otherShot = -1;
    DRect otherRegion{1e30, 1e30, -1e30, -1e30};
    SubImage* spare = nullptr;
};

struct TrackerImpArgs {
    TkInt tracker;
    int kind;            // 0 pattern, 1 black spot, 2 white spot, 3 symmetric, 5 neural
    int lightInvariant;  // non-zero: float matching with gain and offset
    int filter;          // resampling kernel: 1 Lanczos-2, 2 Lanczos-3, 3 Mitchell-2, other bilinear
    int magnification;   // f of the magnified frame of the fine search: 1, 4 or 8
    int frame;
    ShInt shot;
    int width;
    int height;
    int seedFrame;          // the frame that supplies the pattern
    QvPoint seedPos;        // the tracker's position there
    QvPoint predicted;      // where the search is centred
    QvPoint size;           // half-width and half-height of the pattern box
    QvPoint search;         // half-extents of the search margin around the box
    int depth;              // cache slot: 0 the first search of a frame, 1 the key-blend re-run
    int channel;            // 0 RGB, 1 red, 2 green, 3 blue, 4 luminance, 5 alpha
    BulkTrackCache* cache;  // the calling thread's, or null
};
