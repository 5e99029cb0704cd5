// Crank::EstimPnt: a tracker's 3-D point from the poses the solve already holds.

#include <cmath>

#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/seeding/EstimIndex.h"
#include "Mave/Main/seeding/TriangulationEye.h"
#include "Mave/Main/solver/Crank.h"

namespace {

constexpr uint8_t kAllAxes = 7;

}  // namespace

int Crank::EstimPnt(int obj, int tracker, EstimPntCache* /*cache*/) {
    ObjTrace* found = ObjectAt(*this, obj);
    if (!found) return 0;
    ObjTrace& o = *found;
    if (tracker < 0 || tracker >= static_cast<int>(o.points.size()) || !o.lens) return 0;
    PtTrace& t = *o.points[tracker];
    if (t.isDisabled) return 0;
    TriangulationEye eye(o, t);
    const int nFrames = eye.FrameCount();

    // A point pegged on all three axes needs no rays: it takes its lock position and succeeds even
    // when no frame is used, with segStart then -1.
    if ((t.pegLock & kAllAxes) == kAllAxes) {
        int first = -1;
        for (int f = 0; f < nFrames && first < 0; ++f)
            if (eye.Used(f)) first = f;
        t.segStart = first;
        t.cur = t.lockPos;
        t.active = 1;
        return 1;
    }

    if (t.wantFar) {
        Vector S{0, 0, 0};
        int first = -1;
        for (int f = 0; f < nFrames; ++f) {
            if (!eye.Used(f)) continue;
            S = S + eye.WeightedRay(f);
            if (first < 0) first = f;
        }
        if (first < 0) return 0;
        // Pegging comes before the length is measured, so the stored far point lies at worldSize
        // from the origin: a sum of length 4 in a world of 100 is scaled by 25.
        PegAxes(S, t);
        const double length = vecops::Length(S);
        // A direction of length 0 is no direction.
        if (length == 0 || !std::isfinite(length)) return 0;
        t.cur = (o.worldSize / length) * S;
        t.active = 1;
        t.segStart = first;
        return 1;
    }

    if (nFrames < 1) return 0;
    TriangulationPasses passes;
    if (!passes.Run({&eye}, nFrames)) return 0;
    PegAxes(passes.X, t);
    // The point is stored after these checks, so a triangulation with rays behind a camera or a
    // result out of range leaves cur, active and segStart as they were.
    if (passes.behind != 0 || !passes.InRange(o.worldSize)) return 0;
    t.cur = passes.X;
    t.active = 1;
    t.segStart = passes.firstRow;
    return 1;
}
