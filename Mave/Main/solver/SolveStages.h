#pragma once
// The solve stages of one run: groups of cameras and moving objects seeded and grown together while
// every other object is held fixed, ordered so that refined cameras come before the objects riding on
// them and objects before the objects that link to them.

#include <vector>

class Crank;
struct ObjTrace;

struct SolveStage {
    int camerasRefined = 0;  // the cameras were solved from scratch in an earlier stage
    std::vector<ObjTrace*> members;
};

// Builds the stages of the run (messages through the run). Returns false when the link order has a
// loop; the list is then not to be run.
bool BuildSolveStages(Crank& run, std::vector<SolveStage>& stages);
