#pragma once
// The write-back of computed positions into placeholder members: trackers that were never tracked and
// keep a place in a constraint's shape or sequence.

#include <functional>

#include "Mave/Main/numerics/Vector.h"

class Phase;
struct CnsTrace;

// Locks each placeholder member i of trace (not solved, at most maxObservations observations) and
// stores position(i) as its solved position with solved state 1. Only when the trace's results describe
// a solved shape: it is active in this solve, or it kept what a previous solve of its kind stored; the
// results of a row never solved are no shape and write nothing.
void LockPlaceholders(Phase* phase, const CnsTrace& trace, int maxObservations,
                      const std::function<Vector(int)>& position);
