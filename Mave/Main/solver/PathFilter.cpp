// Low-pass filtering of an object's solved path, distance and field of view over time.

#include "Mave/Main/solver/Phase.h"

void Phase::FilterPathTrack(Pint, int, int) {}
void Phase::FilterDistanceTrack(Pint, int, int) {}
void Phase::FilterFOVTrack(Pint, int, int) {}
