#pragma once
// Unique identities of scene entities and presets, drawn from the current file time.

#include "Mave/Main/scene/DataType.h"

// The last identity issued in the process.
extern RUID RUID_high_water;

// A new identity: the current time as a file time (100-ns ticks since 1601) when that is larger
// than RUID_high_water, else RUID_high_water + 1; it becomes the new RUID_high_water.
// Safe from several threads.
RUID NewRUID();
