#pragma once
// The automatic mask of a planar tracker: 1 where the rectified plane looks as it did at the reference
// frame, 0 near the parts whose appearance changed (typically something passing in front of it).

#include "Mave/Main/planar/ZPImage.h"
#include "Mave/Main/tracker/TrackerRecord.h"

class TrackerAccess;

// How changes are found and grown: the difference threshold (a fraction of full white), the level above
// which the smoothed change mark counts as a change, and the growth radius as a fraction of the interior's
// smaller side (tracker fields 69, 70 and 71).
struct ZAutoMaskLevels {
    double difference = 0.12;
    double cleanUp = 0.5;
    double growth = 0.02;
};

// The levels stored with tracker t.
ZAutoMaskLevels ZAutoMaskLevelsOf(const TrackerAccess& trackers, TkInt t);

// The w x h interior of t's quad at frame g, rectified by the warper (a weight plane first), from the
// frame cut around the quad (Gaussian-prefiltered when the quad is 1.2 times or more larger than w x h
// along an axis). rgb non-zero samples the colour planes whatever t's channel choice (field 42). Null
// when the frame cannot be had, the quad misses it or memory runs out. Call from outside pool tasks or
// while the pool is busy; the result does not depend on the thread count.
ZPImage* ZPlanarInterior(TrackerAccess& trackers, TkInt t, int g, int w, int h, int rgb);

// The mask comparing interiors a (reference) and b (one layout, 2 or 4 planes): a pixel changed where
// |a - b| reaches difference x a's white level (for colour the three differences summed reach three
// times it) and both weights are non-zero; the change mark, weighted by a0 x b0, is smoothed and
// thresholded at cleanUp, so isolated changed pixels vanish, and then grown by about growth x min(w, h)
// pixels. New one-plane mask of a's size (1 trusted, 0 changed or near a change), or null when the
// layouts differ or memory runs out. Rows run on task_server; the result does not depend on the thread
// count.
ZPImage* ZAutoMaskFromInteriors(const ZPImage* a, const ZPImage* b, const ZAutoMaskLevels& levels);

// The automatic mask of t at f (size w x h): its interior at the reference frame (field 66) compared with
// its interior at LastGood(t, f), in colour when the automatic-mask mode (field 68) is 2. Null when there
// is no reference frame, no good frame or the good frame is the reference, or an interior fails.
ZPImage* ZPlanarAutoMask(TrackerAccess& trackers, TkInt t, int f, int w, int h);
