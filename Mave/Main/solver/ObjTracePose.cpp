// Pose operations of an object trace: locks, roll lock and the path transform.

#include "Mave/Main/solver/LensTrace.h"
#include "Mave/Main/solver/ObjTrace.h"

// Locked values replace the current ones outright, and softLockWeight plays no part here. Position
// locks and angle locks are applied independently, each only when its array exists.
void ObjTrace::EnforceObjLocks(int frame) {
    if (lockBits.empty()) return;
    // A single frame becomes the range [frame, frame + 1) clipped to nFrames: with 10 frames, 4
    // covers only frame 4 and 10 covers nothing.
    const int first = frame < 0 ? 0 : frame, last = frame < 0 ? nFrames : std::min(frame + 1, nFrames);
    for (int f = first; f < last; ++f) {
        const int bits = lockBits[f];
        if (!frameActive[f] || bits == 0) continue;
        if (!lockPos.empty()) {
            if (bits & kLockX) pos[f].x = lockPos[f].x;
            if (bits & kLockY) pos[f].y = lockPos[f].y;
            if (bits & kLockZ) pos[f].z = lockPos[f].z;
        }
        if (!lockAng.empty()) {
            Vector a;
            // The angles are read back from rot, so the unlocked ones keep the current rotation
            // while rot is rebuilt with the locked ones replaced.
            TPRfromR(a, rot[f], kind);
            if (bits & kLockTilt) a.x = lockAng[f].x;
            if (bits & kLockPan) a.y = lockAng[f].y;
            if (bits & kLockRoll) a.z = lockAng[f].z;
            if (!angles.empty()) angles[f] = a;
            RfromTPR(rot[f], a, kind);
        }
    }
}

void ObjTrace::LockRoll() {
    rollLocked = 1;
    WorldLock();
    // A non-empty angles array is what makes SetPathFromTransform keep angles in step with rot.
    if (angles.empty() && savedAngles.empty()) {
        angles.assign(nFrames, Vector{0, 0, 0});
        savedAngles.assign(nFrames, Vector{0, 0, 0});
    }
}

Transform ObjTrace::CameraPath(int frame) const {
    const ObjTrace* cam = lens ? lens->camTrace : nullptr;
    // Identity for the camera itself also stops PathTransform and CameraPath from calling each
    // other forever.
    if (!cam || cam == this) return TransformFromRot3(Rot3Identity(), {0, 0, 0});
    return cam->PathTransform(frame);
}

Transform ObjTrace::PathTransform(int frame) const {
    if (kind == kKindCamera) return TransformFromRot3(rot[frame], pos[frame]);
    const Transform inWorldOrCamera = TransformFromRot3(Transposed(rot[frame]), pos[frame]);
    if (kind == kKindObjInWorld) return inWorldOrCamera;
    return inWorldOrCamera * CameraPath(frame);
}

void ObjTrace::SetPathFromTransform(int frame, const Transform& x) {
    // Solves x = y * CameraPath for y, so the camera's pose at this frame must be set before the
    // object's.
    const Transform y = kind == kKindObjInCam ? x * CameraPath(frame).Inv() : x;
    const Rot3 m = Rot3FromTransform(y);
    rot[frame] = kind == kKindCamera ? m : Transposed(m);
    pos[frame] = {y.t[0], y.t[1], y.t[2]};
    if (!angles.empty()) TPRfromR(angles[frame], rot[frame], kind);
}
