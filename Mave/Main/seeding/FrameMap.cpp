/*
 * Turns an object's stored pose at a frame into one rotation and offset, passing through the
 * camera trace's pose for a world-locked object, so callers can map points without regard to the
 * object's kind.
 */
#include "Mave/Main/seeding/FrameMap.h"

#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/solver/LensTrace.h"

void CameraPoseAt(const ObjTrace& o, int f, Rot3& rc, Vector& pc) {
    const ObjTrace* cam = o.lens ? o.lens->camTrace : nullptr;
    // An object that is its own camera trace gets the identity pose, as does a frame the camera
    // lacks.
    if (cam && cam != &o && HasFrame(*cam, f)) {
        rc = cam->rot[f];
        pc = cam->pos[f];
        return;
    }
    rc = Rot3Identity();
    pc = {0, 0, 0};
}

FrameMap FrameMapAt(const ObjTrace& o, int f) {
    const Rot3& R = o.rot[f];
    const Vector& P = o.pos[f];
    if (o.kind == kKindObjInCam) return {R, P, false};
    if (o.kind == kKindObjInWorld) {
        Rot3 rc;
        Vector pc;
        CameraPoseAt(o, f, rc, pc);
        return {rc * R, rc * (P - pc), false};
    }
    return {R, -(R * P), true};
}

Vector FrameMap::Apply(const Vector& X, bool farTracker) const {
    const Vector n = N * X;
    return isCamera && farTracker ? n : n + t;
}
