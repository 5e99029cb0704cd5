#pragma once
// The usable keys of one tracker: its keys (stored positions) at frames where it is enabled, in key
// order. Built for one call; it does not follow later edits.

#include "Mave/Base/Tab.h"
#include "Mave/Main/numerics/QvPoint.h"
#include "Mave/Main/tracker/TrackerRecord.h"

class TrackerAccess;

class MaskedKeyFrames {
  public:
    MaskedKeyFrames(const TrackerAccess* app, TkInt t);

    // The index of the usable key at frame, or -1.
    int Find(int frame) const;

    const TrackerAccess* app;
    TkInt tracker;
    Tab<int> frames;  // ascending
    Tab<QvPoint> positions;
};
