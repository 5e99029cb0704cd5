#pragma once
// One run [first, end) of consecutive hold frames of an object: over it the object's position is a
// single unknown. Owned by the object trace.

#include "Mave/Main/numerics/Vector.h"

struct ObjTrace;

struct HoldTrace {
    ObjTrace* owner;
    int count = 0;  // frames averaged by the last CheckActive
    int first;
    int end;
    int column = -1;  // column of the hold's unknowns; -1 until the bundle layout gives one
    Vector cur{0, 0, 0};
    Vector saved{0, 0, 0};

    HoldTrace(ObjTrace* o, int firstFrame, int endFrame) : owner(o), first(firstFrame), end(endFrame) {}

    // Sets the held position to the mean of the owner's positions over the run's frames whose pose
    // and focal value are both active, and moves those frames there. Returns the number averaged; 0
    // (position unchanged) when the owner is not solved or no frame counts.
    int CheckActive();
};
