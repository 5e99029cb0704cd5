#include "Mave/Main/solver/SolveOutcome.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Mave/Main/solver/Crank.h"
#include "Mave/Main/solver/RotationOnlyFit.h"

namespace {

// Below this fraction of the distance from the cameras to the trackers, a spread fixes no depth.
constexpr double kLeastSpread = 1e-6;
// A camera that only turns and misses the tracks by less than this many times the solve's error, plus
// this many pixels, explains them as well as the solve: nothing fixes the depth.
constexpr double kTurningMargin = 3;
constexpr double kTurningSlackPx = 0.5;

double Length(const Vector& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

Vector Mean(const std::vector<Vector>& v) {
    Vector m{0, 0, 0};
    for (const Vector& p : v) m = {m.x + p.x, m.y + p.y, m.z + p.z};
    const double n = static_cast<double>(v.size());
    return {m.x / n, m.y / n, m.z / n};
}

// The largest distance of the points from their mean.
double Spread(const std::vector<Vector>& v, const Vector& mean) {
    double spread = 0;
    for (const Vector& p : v) spread = std::max(spread, Length({p.x - mean.x, p.y - mean.y, p.z - mean.z}));
    return spread;
}

// The solved trackers of the object that were written back, and their positions when not far.
int SolvedPoints(const Crank& run, const ObjTrace& o, std::vector<Vector>* near) {
    int solved = 0;
    for (const auto& p : o.points) {
        if (p->isFiller || !p->active) continue;
        if (std::find(run.droppedTrackers.begin(), run.droppedTrackers.end(), p->tracker) !=
            run.droppedTrackers.end())
            continue;
        ++solved;
        if (!p->wantFar) near->push_back(p->cur);
    }
    return solved;
}

// Whether the camera's motion and the trackers' spread fix the trackers' depth in an Auto solve: the
// solved cameras and trackers are spread out, and a camera that only turns misses the tracks by clearly
// more than the solve does.
bool DepthIsFixed(const ObjTrace& o, const std::vector<Vector>& points) {
    const double turningMiss = RotationOnlyMiss(o);
    if (turningMiss >= 0 && turningMiss <= kTurningMargin * o.hpixError + kTurningSlackPx) return false;
    std::vector<Vector> cameras;
    for (int k = 0; k < o.nFrames; ++k)
        if (o.frameActive[k]) cameras.push_back(o.pos[k]);
    if (cameras.empty() || points.empty()) return true;
    const Vector cameraMean = Mean(cameras), pointMean = Mean(points);
    const double distance =
        Length({pointMean.x - cameraMean.x, pointMean.y - cameraMean.y, pointMean.z - cameraMean.z});
    return Spread(cameras, cameraMean) > kLeastSpread * distance && Spread(points, pointMean) > kLeastSpread * distance;
}

}  // namespace

int CheckSolveOutcome(Crank& run) {
    int result = 1;
    for (const auto& object : run.objects) {
        const ObjTrace& o = *object;
        if (o.isPassive || !o.lens) continue;
        const char* name = o.name.Text();
        std::vector<Vector> near;
        const int solvedPoints = SolvedPoints(run, o, &near);
        if (o.nActiveFrames == 0) {
            run.CrankMessage("%s: *** No frame was solved.", name);
            result = 0;
        } else if (!o.points.empty() && solvedPoints == 0) {
            run.CrankMessage("%s: *** No tracker was solved; every one was dropped.", name);
            result = 0;
        } else if (o.solveMode == kSolveAuto && o.kind == kKindCamera && !DepthIsFixed(o, near)) {
            run.CrankMessage("%s: *** Nothing fixes the trackers' depth: the camera does not move, or all trackers "
                             "are on one point. Solve a camera that only turns in Tripod mode.",
                             name);
            result = 0;
        }
    }
    return result;
}
