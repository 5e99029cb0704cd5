// Crank::EstimChurch: the resection driver over a Church.

#include <algorithm>
#include <cmath>

#include "Mave/Main/seeding/Church.h"
#include "Mave/Main/seeding/EstimIndex.h"
#include "Mave/Main/solver/Crank.h"

namespace {

// The noise a tracker's position carries at the least, in pixels: trackers place features to a fraction
// of a pixel, and a lens not yet solved adds to that.
constexpr double kTrackerNoisePx = 1;
// How far past the noise a right pose's error may lie, in standard deviations.
constexpr double kNoiseSigmas = 3;

// The largest weighted RMS image error, in half image widths, that a right pose fitted to n observations
// with the given number of unknowns can show: under noise sigma the RMS residual of a least-squares fit
// is sigma·sqrt((2n − unknowns) / 2n), and a fit with no observation to spare is given one. The noise is
// the object's error of its last bundle when that is larger than a tracker's own; a pose further off is
// a wrong reading of its points (on exact data, any error above the rounding is).
double PoseErrorLimit(const ObjTrace& o, int n, int unknowns) {
    const double sigmaPx = std::max(kTrackerNoisePx, o.hpixError);
    const double spare = std::max(2 * n - unknowns, 1);
    return kNoiseSigmas * sigmaPx / (0.5 * o.lens->imgW) * std::sqrt(spare / (2.0 * n));
}

}  // namespace

int Crank::EstimChurch(int obj, int frame, int solveFocal) {
    ObjTrace* found = FrameObjectAt(*this, obj, frame);
    if (!found) return 0;
    ObjTrace& o = *found;
    Church church(this, obj, frame, solveFocal);
    if (!church.Prepare()) return 0;
    church.Search();
    Pew chosen;
    if (!church.Select(chosen)) return 0;
    if (solveFocal) church.Polish(chosen, 1);
    const int n = static_cast<int>(church.imagePoints.size());
    if (!(chosen.error <= PoseErrorLimit(o, n, solveFocal ? 7 : 6))) return 0;
    Rot3& R = o.rot[frame];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) R.m[i][j] = chosen.rotation[3 * i + j];
    o.pos[frame] = {chosen.centre[0] * church.radius + church.worldCentroid.x,
                    chosen.centre[1] * church.radius + church.worldCentroid.y,
                    chosen.centre[2] * church.radius + church.worldCentroid.z};
    ToSolvingFormat(obj, frame);
    if (solveFocal) o.lens->focal[frame] = chosen.focal / o.lens->focalScale;
    return 1;
}
