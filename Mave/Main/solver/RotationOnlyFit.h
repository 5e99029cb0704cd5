#pragma once
// Whether a camera's tracks show any parallax: how well a camera that only turns (and a free field of view
// and classic distortion) explains the 2-D tracks of its solved, near trackers between frames far apart.

struct ObjTrace;

// The largest, over a few pairs of frames far apart, of the smallest root-mean-square pixel distance
// (in the shot's pixels) by which a camera that only turns misses the tracks; -1 when no pair of frames
// shares enough solved near trackers to tell.
double RotationOnlyMiss(const ObjTrace& o);
