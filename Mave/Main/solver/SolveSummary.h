#pragma once
// The texts of the summary that ends a solve.

#include <string>

struct ObjTrace;

// The solve's duration: "%.1lf sec" below a minute, "M:SS.S min:sec" below an hour, else
// "H:MM:SS.S hr:min:sec".
std::string SolveDurationText(double seconds);

// The object's unsolved solver frames (frameActive 0) as runs of consecutive solver frames, "%d" or
// "%d-%d" joined by ", ", each frame number shown plus bias. count receives their number.
std::string UnsolvedFrameList(const ObjTrace& o, int bias, int* count);
