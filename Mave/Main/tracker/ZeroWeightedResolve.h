#pragma once
// The re-solve of a zero-weighted tracker's 3-D point after the tracker changed, as the tracking run and
// its re-solve task do it.

#include "Mave/Main/tracker/TrackerRecord.h"

class QvoI;

// Runs Phase::RunZWT(t) on a pass-through phase (phase -1) of app when app's zero-weighted-update switch
// is at least 1. Nothing without app.
void ResolveZeroWeighted(QvoI* app, TkInt t);
