#pragma once
// The solver benchmarks' synthetic shot: 1920 x 1080, a 50 degree lens with classic distortion 0.03, a
// dolly with a slow pan and some bob, tracks 20 to 80 frames long spread over the shot, 0.5 px noise.
// The run holds the observations and a perturbed start (focal factor 5 percent long, no distortion,
// jittered poses and points) with its lens set to solve the focal factor and the distortion. A shot with
// gaps misses that percentage of its observations at random inside each track (never a track's first or
// last frame); its other observations are those of the same shot without gaps.

#include <memory>
#include <vector>

#include "Mave/Main/solver/Crank.h"
#include "tests/Mave/Main/solver/SolverScene.h"

constexpr int kShotWidth = 1920;
constexpr double kShotAspect = 16.0 / 9.0;
constexpr double kShotFovDeg = 50;
constexpr double kShotK = 0.03;

struct Shot {
    SolverScene s;
    std::unique_ptr<Crank> run;
    std::vector<int> trackStart, trackEnd;  // per tracker, frames [start, end), gaps included
    int observations = 0;

    Shot(int frames, int points, unsigned seed, int gapPercent = 0);
};
