#pragma once
// Set-up checks of the values a solve reads from the scene: every choice one of its own, every number
// finite and in its range. Run for each object that takes part, before anything is seeded.

class Crank;
struct ObjTrace;

// 1 when the object's settings can be solved; otherwise 0 after a message that says why.
int CheckSolveSettings(Crank& run, const ObjTrace& o);
