#pragma once
// Ceres Solver's bundle adjustment of a synthetic shot from its perturbed start: the solver's projection
// and classic radial term, the focal factor and distortion shared by every frame, on the given threads.

#include <cmath>
#include <vector>

#include "SyntheticShot.h"

// The RMS error in pixels after each step, with the seconds since the start.
struct Trajectory {
    std::vector<double> seconds, hpix;
    // The first time the error is at most target; -1 when it never is.
    double TimeTo(double target) const;
    double Final() const { return hpix.empty() ? INFINITY : hpix.back(); }
};

struct CeresTime {
    const char* solver = "";
    double seconds = INFINITY;
    double hpix = INFINITY;  // Ceres' final error
    double target = 0;       // the error the time is measured to
};

// Ceres with SPARSE_SCHUR and with SPARSE_NORMAL_CHOLESKY on copies of the shot's start, each timed to
// the larger of both finals and floor, plus 0.01 percent; the faster of the two.
CeresTime FastestCeres(const Shot& shot, int threads, double floor);
