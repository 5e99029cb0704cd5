// Applying a solved bundle step to the traces.

#include <algorithm>
#include <cmath>

#include "Mave/Main/solver/Crank.h"

namespace {

// Bits of hwNeeded that matter at frame hwHoldFrame alone: there 2 keeps the rotation out of the
// step and 4 the position.
constexpr int kHoldsRotation = 2;
constexpr int kHoldsPosition = 4;
// Floor of the stepped anamorphic distance, applied to the sum and not to the step: 0.05 with a
// step of -0.2 becomes 0.001, not -0.15.
constexpr double kMinSquashFactor = 0.001;

Vector Scaled(const Vector& v, double s) { return {v.x * s, v.y * s, v.z * s}; }
Vector Plus(const Vector& a, const Vector& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

// D = Rx(d0) Ry(d1) Rz(d2) for column vectors.
Rot3 SmallRotation(const double* d) {
    // A zero step gives the identity, and because full sines and cosines are used the result stays
    // a rotation for large steps too.
    const double s0 = std::sin(d[0]), c0 = std::cos(d[0]), s1 = std::sin(d[1]), c1 = std::cos(d[1]);
    const double s2 = std::sin(d[2]), c2 = std::cos(d[2]);
    return {{{c1 * c2, -c1 * s2, s1},
             {c0 * s2 + s0 * s1 * c2, c0 * c2 - s0 * s1 * s2, -s0 * c1},
             {s0 * s2 - c0 * s1 * c2, s0 * c2 + c0 * s1 * s2, c0 * c1}}};
}

// Key columns count from base, and a negative one marks a key that is not an unknown. Callers pass
// optional tracks straight in, so null is accepted.
void StepKeys(ParmTrace* track, int base, const double* x) {
    if (!track) return;
    for (ParmKey& k : track->keys)
        if (k.column >= 0) k.value += x[base + k.column];
}

// Steps the whole-shot unknowns. A negative lensBase means the lens has none in this bundle, and
// the columns below are offsets from it.
void StepLens(LensTrace& lens, const double* x) {
    const int base = lens.lensBase;
    if (base >= 0) {
        if (lens.focalColumn >= 0) lens.focalScale += x[base + lens.focalColumn];
        if (lens.advLensType == kLensClassic) {
            SolverLensModel& m = lens.model;
            // The centre has one column number for two adjacent unknowns, x then y. The explicit
            // -1 for y matters: -1 + 1 would be 0, a valid column, and centerY would take another
            // unknown's step.
            const struct {
                int column;
                double* value;
            } terms[] = {{lens.kColumn, &m.k},
                         {lens.cubicColumn, &m.cubic},
                         {lens.quarticColumn, &m.quartic},
                         {lens.centerColumn, &m.centerX},
                         {lens.centerColumn >= 0 ? lens.centerColumn + 1 : -1, &m.centerY},
                         {lens.eccentricityColumn, &m.eccentricity},
                         {lens.squeezeColumn, &m.squeeze}};
            for (const auto& t : terms)
                if (t.column >= 0) *t.value += x[base + t.column];
            if (lens.anamorphicDistanceColumn >= 0)
                m.anamorphicDistance = std::max(
                    kMinSquashFactor, m.anamorphicDistance + x[base + lens.anamorphicDistanceColumn]);
        } else {
            for (auto& track : lens.coeffs) StepKeys(track.get(), base, x);
        }
        StepKeys(lens.anamorphTrace.get(), base, x);
        StepKeys(lens.driverTrace.get(), base, x);
        if (lens.rollingColumn >= 0) lens.rollingShutter += x[base + lens.rollingColumn];
    }
}

// Steps the unknowns that differ by frame. They were eliminated with the frame blocks, so their
// steps come from blockSolution and not from the reduced vector.
void StepFrameLens(Crank& run, LensTrace& lens) {
    for (int f = 0; f < lens.nFrames; ++f) {
        if (lens.isZoom && lens.focalBlock[f] >= 0)
            lens.focal[f] += run.blockSolution[lens.focalBlock[f]].data[lens.focalBlockCol[f]];
        if (lens.nPerFrameTracks <= 0 || lens.perFrameBlock[f] < 0) continue;
        const double* y = run.blockSolution[lens.perFrameBlock[f]].data + lens.perFrameBlockCol[f];
        // Position w in perFrameTracks is also the offset into y, so a track that is skipped still
        // uses up its place.
        for (int w = 0; w < lens.nPerFrameTracks && w < static_cast<int>(lens.perFrameTracks.size()); ++w) {
            const int which = lens.perFrameTracks[w];
            ParmTrace* track = which >= 0 && which < static_cast<int>(lens.coeffs.size())
                                   ? lens.coeffs[which].get()
                               : which == -1 ? lens.anamorphTrace.get()
                               : which == -2 ? lens.driverTrace.get()
                                             : nullptr;
            if (track && f < static_cast<int>(track->perFrame.size())) track->perFrame[f].value += y[w];
        }
    }
}

void StepStereo(LensTrace& lens, const double* x) {
    // The rig unknowns are stepped once per pair, through the lens with stereoSide 1.
    if (lens.stereoSide != 1 || !lens.camTrace || !lens.camTrace->stereoSolved) return;
    // These columns index x directly, without lensBase. Channel 0 is solved in units of iodValue:
    // with iodValue 6.5 a step of 0.01 adds 0.065, while the other channels take their step as it
    // is.
    for (int n = 0; n < 6; ++n)
        if (lens.chanColumn[n] >= 0)
            lens.stereoMeans[n] += x[lens.chanColumn[n]] * (n == 0 ? lens.iodValue : 1);
    for (auto& span : lens.iodSpans)
        if (span->count != 0 && span->column >= 0) span->value += x[span->column] * lens.iodValue;
    for (auto& span : lens.vergSpans)
        if (span->count != 0 && span->column >= 0) span->value += x[span->column];
}

void StepPoses(Crank& run, ObjTrace& o) {
    for (int f = 0; f < o.nFrames; ++f) {
        const int b = o.frameBlock[f];
        if (b < 0) continue;
        const double* y = run.blockSolution[b].data + o.frameBlockCol[f];
        // The held frame keeps its rotation, but its position may still move below, since the two
        // bits are tested apart.
        if (!((o.hwNeeded & kHoldsRotation) && f == o.hwHoldFrame)) {
            // With angles present they are the unknowns, and the matrix is rebuilt from them so
            // that both agree. Otherwise the step is a small rotation multiplied on the left of
            // the matrix.
            if (!o.angles.empty()) {
                o.angles[f] = Plus(o.angles[f], {y[0], y[1], y[2]});
                RfromTPR(o.rot[f], o.angles[f], o.kind);
            } else {
                o.rot[f] = SmallRotation(y) * o.rot[f];
            }
        }
        if (o.isTripod || ((o.hwNeeded & kHoldsPosition) && f == o.hwHoldFrame)) continue;
        // A frame under a hold shares the hold's position, which must therefore have been stepped
        // already. Other frames move in units of world size: 0.002 at worldSize 50 is 0.1.
        if (!o.holdBlock.empty() && o.holdBlock[f] >= 0)
            o.pos[f] = o.holds[o.holdIndex[f]]->cur;
        else
            o.pos[f] = Plus(o.pos[f], Scaled({y[3], y[4], y[5]}, o.worldSize));
    }
}

}  // namespace

// Expects reducedSolution and blockSolution to hold the finished step. Calling it twice would add
// that step twice.
void Crank::ApplyBundleStep() {
    const double* x = reducedSolution.data;
    for (auto& o : objects) {
        if (!o->isSolved) continue;
        for (auto& p : o->points)
            if (p->active && p->pointColumn >= 0)
                p->cur = Plus(
                    p->cur,
                    Scaled({x[p->pointColumn], x[p->pointColumn + 1], x[p->pointColumn + 2]}, o->worldSize));
    }
    for (auto& lens : lenses) {
        StepLens(*lens, x);
        StepFrameLens(*this, *lens);
    }
    // Holds move before StepPoses runs, because the frames under a hold copy its new position.
    for (auto& o : objects) {
        if (!o->isSolved) continue;
        for (auto& h : o->holds)
            if (h->column >= 0)
                h->cur =
                    Plus(h->cur, Scaled({x[h->column], x[h->column + 1], x[h->column + 2]}, o->worldSize));
    }
    for (auto& lens : lenses) StepStereo(*lens, x);
    UpdateAdvConstraints(reducedSolution);
    for (auto& o : objects)
        if (o->isSolved) StepPoses(*this, *o);
}
