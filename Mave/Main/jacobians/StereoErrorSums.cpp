// The error sums of the stereo terms for the net error: the residuals and weights of exactly the rows
// that Crank::InsertStereo adds, without derivatives.

#include "Mave/Main/jacobians/StereoRows.h"

// Adds to err and wt without resetting them, so the caller must initialise both.
void Crank::IdenticalFOVError(double* err, double* wt) {
    double e = 0, w = 0;
    for (const auto& lens : lenses) {
        FovTie tie;
        if (!lens || !FovTie::Of(*this, *lens, tie)) continue;
        if (tie.Constant()) {
            const double r = tie.w * (tie.P->focalScale - tie.L->focalScale);
            e += r * r;
            w += tie.w * tie.w;
            continue;
        }
        // The m counted frames share the tie's weight: v² summed over them is w². With w = 2 and m
        // = 4, v is 1 and the weight sum is 4, as for a constant pair.
        tie.ForEachFrame([&](int k, double v) {
            const double r = v * (FovTie::Focal(*tie.P, k) - FovTie::Focal(*tie.L, k));
            e += r * r;
            w += v * v;
        });
    }
    *err += e;
    *wt += w;
}

// Only the left eye's index yields a partner, so calling this for both eyes still counts the pair
// once.
void Crank::ComputeStereoError(int obj, double* err, double* wt) {
    const ObjTrace* partner = LiveStereoPartner(*this, obj);
    if (!partner) return;
    const ObjTrace& left = *objects[obj];
    if (left.kind != kKindCamera || !left.lens) return;
    double e = 0, w = 0;
    for (int k = 0; k < left.nFrames; ++k) {
        if (!BothActive(left, *partner, k)) continue;
        const StereoRig rig = MeasureRig(left, *partner, k);
        // A tripod's rig has no distance, direction or elevation rows, so only the angular
        // channels and the holds are summed.
        ForEachRigRow(*left.lens, k, left.isTripod != 0, [&](const RigRow& row) {
            const double r = row.weight * (rig.values[row.channel] - row.target);
            e += r * r;
            w += row.weight * row.weight;
        });
    }
    *err += e;
    *wt += w;
}

void Crank::ComputeStereoObjError(int obj, double* err, double* wt) {
    const ObjTrace* partner = LiveStereoPartner(*this, obj);
    if (!partner) return;
    const ObjTrace& left = *objects[obj];
    if (left.kind == kKindCamera || partner->kind == kKindCamera) return;
    const double S = PairScale(left, *partner);
    double e = 0, w = 0;
    for (int k = 0; k < left.nFrames; ++k) {
        if (!ObjectPairLive(left, *partner, k)) continue;
        Vector xe, xf;
        Rot3 we, wf;
        WorldPose(left, k, xe, we);
        WorldPose(*partner, k, xf, wf);
        // Dividing by the pair's scale makes the offset unitless, comparable with the rotation
        // entries below: 0.2 apart at scale 10 gives 0.02 and adds 0.0004.
        const double d[3] = {(xe.x - xf.x) / S, (xe.y - xf.y) / S, (xe.z - xf.z) / S};
        for (double x : d) e += x * x;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                const double x = we.m[i][j] - wf.m[i][j];
                e += x * x;
            }
        // Three position rows and nine matrix entries, each of weight 1.
        w += 12;
    }
    *err += e;
    *wt += w;
}
