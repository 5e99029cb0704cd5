// Crank::EstimChurch: the resection driver over a Church.

#include <cmath>

#include "Mave/Main/seeding/Church.h"
#include "Mave/Main/seeding/EstimIndex.h"
#include "Mave/Main/solver/Crank.h"

namespace {

// The largest RMS image error of a pose found, in half image widths (about 19 pixels across 1920): a pose
// further off than that is a wrong reading of its points, not a noisy right one.
constexpr double kMaxPoseError = 0.02;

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
    if (!(chosen.error <= kMaxPoseError)) return 0;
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
