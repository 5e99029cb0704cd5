#pragma once
// A span [first, end) of solver frames of a stereo shot over which one rig value (interocular
// distance or vergence) is held to a single unknown. Owned by the left-eye lens trace.

struct LensTrace;

struct StereoChanTrace {
    LensTrace* lens;
    int count = 0;  // frames accumulated
    int first;
    int end;
    int column = -1;  // -1 until the bundle layout gives the span its unknown
    double value = 0;
    double savedValue = 0;
};
