#pragma once
// What a finished solve found, judged before it is called a success: every object that took part has
// solved frames and, when it has trackers, solved trackers, and an Auto solve has something that fixes
// the trackers' depth.

class Crank;

// 1 when every object that took part came out solved; otherwise 0 after a message per object that says
// why. Call after the write-back (its dropped trackers count as unsolved).
int CheckSolveOutcome(Crank& run);
