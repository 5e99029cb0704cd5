#pragma once
// The pre-alignment of a seeded object to its coordinate-system constraints.

class Crank;

// Carries object obj (the dominant camera of its stereo pair) with what depends on it into the
// coordinate system its constraints ask for: closed-form starts from fully locked trackers, a search
// over candidate orientations refined by the alignment group, the best similarity applied. freeBits
// are what the constraints leave open (Crank::MustNail: 4 position, 2 orientation, 1 scale); with
// nothing constrained only the world size is brought back to its start. Reports through
// Crank::CrankMessage and sets the run's preAlignError. Returns 1 on success, 0 when every candidate
// broke the polarity hints or obj is no object of the run (nothing applied).
int PreAlignObject(Crank& run, int obj, int freeBits);
