/*
 * Applies an alignment, a uniform scale s followed by the transform xf, to a solved object's
 * active points, its constraints and its camera path, and on request scales a lens track to match.
 */
#include "Mave/Main/AdvConstraints/CnsTrace.h"
#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/solver/LensTrace.h"
#include "Mave/Main/solver/ObjTrace.h"
#include "Mave/Main/solver/ParmTrace.h"

namespace {

void ScaleTrack(ParmTrace& track, double s) {
    for (ParmKey& key : track.keys) {
        key.value *= s;
        key.savedValue *= s;
    }
    for (ParmFrame& frame : track.perFrame) {
        frame.value *= s;
        frame.savedValue *= s;
    }
}

}  // namespace

void ObjTrace::ApplyAlign(double s, const Transform& xf, bool withLensTracks) {
    for (auto& p : points) {
        if (!p->active) continue;
        // A far point is only a direction: it is turned without translation and put back at
        // distance worldSize, so s does not affect it.
        p->cur = p->wantFar ? vecops::Scale(worldSize, vecops::Normalized(MapNoTrans(p->cur, xf)))
                            : vecops::Map(vecops::Scale(s, p->cur), xf);
        // Runs after the mapping, which has just moved the locked axes. One bit stands for each
        // axis: 5 restores x and z.
        if (p->pegLock && p->linkObj < 0)
            for (int axis = 0; axis < 3; ++axis)
                if (p->pegLock & (1 << axis)) vecops::At(p->cur, axis) = vecops::At(p->lockPos, axis);
    }
    for (auto& c : constraints) c->TransformAdvCns(s, xf);
    const Rot3 turn = Rot3FromTransform(xf);
    for (int k = 0; k < nFrames; ++k) {
        if (!frameActive[k]) continue;
        // A tripod position is only scaled, though its rotation still turns below.
        pos[k] = isTripod ? vecops::Scale(s, pos[k]) : vecops::Map(vecops::Scale(s, pos[k]), xf);
        rot[k] = rot[k] * turn;
    }
    if (withLensTracks && lens && lens->anamorphTrace) ScaleTrack(*lens->anamorphTrace, s);
}
