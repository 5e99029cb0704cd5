// Which stereo pairs and frames take part in a step, the world poses of object pairs and the
// field-of-view tie of a lens.

#include "Mave/Main/jacobians/StereoRows.h"

// The result is also null when the partner's slot is empty, so callers need just one test.
const ObjTrace* LiveStereoPartner(const Crank& run, int obj) {
    if (obj < 0 || obj >= run.nObjects || !run.objects[obj]) return nullptr;
    const ObjTrace& e = *run.objects[obj];
    if (e.stereoMode != 1 || !e.stereoSolved || e.otherStereo < 0 || e.otherStereo >= run.nObjects) return nullptr;
    return run.objects[e.otherStereo].get();
}

bool ObjectPairLive(const ObjTrace& e, const ObjTrace& f, int frame) {
    if (!BothActive(e, f, frame)) return false;
    for (const ObjTrace* c : {CameraOf(e), CameraOf(f)}) {
        if (!c) return false;
        const bool active = frame < static_cast<int>(c->frameActive.size()) && c->frameActive[frame];
        // An inactive camera is accepted only when its solve mode is disabled; otherwise its pose
        // at this frame is not used.
        if (!active && c->solveMode != kSolveDisabled) return false;
    }
    return true;
}

void WorldPose(const ObjTrace& o, int frame, Vector& X, Rot3& W) {
    const ObjTrace* c = CameraOf(o);
    if (o.kind == kKindObjInWorld || !c) {
        X = o.pos[frame];
        W = o.rot[frame];
        return;
    }
    // The stored pose is relative to the camera, so the camera's rotation is undone before its
    // position is added. With no rotation, a camera at (1, 0, 0) and an object at (0, 0, 5) give
    // (1, 0, 5).
    const Rot3 back = Transposed(c->rot[frame]);
    const Vector d = back * o.pos[frame];
    const Vector& p = c->pos[frame];
    X = {d.x + p.x, d.y + p.y, d.z + p.z};
    W = back * o.rot[frame];
}

double PairScale(const ObjTrace& e, const ObjTrace& f) {
    double s = 0;
    for (const ObjTrace* t : {&e, &f, CameraOf(e), CameraOf(f)})
        if (t && t->worldSize > s) s = t->worldSize;
    // Callers divide by this scale, hence 1 when no world size is positive.
    return s > 0 ? s : 1;
}

bool FovTie::Of(const Crank& run, const LensTrace& lens, FovTie& tie) {
    const int other = lens.otherEyeLens;
    if (!lens.fovTie || lens.stereoSide != 1 || other < 0 || other >= run.nLenses || !run.lenses[other])
        return false;
    tie.L = &lens;
    tie.P = run.lenses[other].get();
    tie.w = lens.identiWeight;
    // A lens that does not zoom and has no active focal frames is not constant; Counts then asks
    // its focalActive flags.
    tie.constL = !lens.isZoom && lens.nFocalActive != 0;
    tie.constP = !tie.P->isZoom && tie.P->nFocalActive != 0;
    return true;
}
