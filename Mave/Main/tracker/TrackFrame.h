#pragma once
// One frame of a tracking run over a list of trackers.

#include "Mave/Base/Tab.h"
#include "Mave/Main/tracker/TrackerImpArgs.h"

class QvoI;

// Tracks the listed trackers at the frame of the active shot (other shot as for RunTrackerTask) and
// returns the number of keys the key intervals made. The trackers run as pool items, one each; when
// there are fewer of them than pool threads, the planar ones run one at a time from the calling thread
// instead, so that each one's search has the whole pool, in their place in the list (the trackers before
// them are done first, those after them wait). Call it from outside any pooled task; trackers is
// borrowed.
int TrackFrame(QvoI* app, ShInt otherShot, int frame, Tab<TkInt>& trackers);
