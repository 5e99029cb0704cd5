// Crank::EstimObj and Crank::FixInitialAlignment: one frame's pose made part of the solve.

#include "Mave/Main/seeding/EstimIndex.h"

namespace {

// Whether the frame's focal factor is estimated with its pose; a Zoom lens locked at the frame takes the
// locked value instead.
bool EstimatesFocal(LensTrace& lens, int frame, int lensSettled) {
    switch (lens.lensMode) {
        case kLensKnown:
            return false;
        case kLensFixed:
        case kLensGuess:
            // Fixed and guessed lenses are estimated only until the caller reports the lens as
            // settled.
            return lensSettled == 0;
        default:
            // A lock value of 0 means unlocked. The stored focal is a factor of focalScale, so a
            // lock of 2.4 with a scale of 1.2 is stored as 2.
            if (frame < static_cast<int>(lens.fovLockData.size()) && lens.fovLockData[frame] != 0) {
                lens.focal[frame] = lens.fovLockData[frame] / lens.focalScale;
                return false;
            }
            return true;
    }
}

void SetFlag(std::vector<uint8_t>& flags, int& count, int frame) {
    // Testing the flag first keeps the count equal to the number of set flags when a frame is
    // activated twice.
    if (frame >= static_cast<int>(flags.size()) || flags[frame]) return;
    flags[frame] = 1;
    ++count;
}

}  // namespace

int Crank::EstimObj(int obj, int frame, int sourceFrame, int lensSettled) {
    ObjTrace* found = FrameObjectAt(*this, obj, frame);
    if (!found) return 0;
    ObjTrace& o = *found;
    LensTrace& L = *o.lens;
    if (sourceFrame >= 0 && !FrameObjectAt(*this, obj, sourceFrame)) return 0;
    // Called only after both frames have been checked, because it may write the frame's focal.
    const bool E = EstimatesFocal(L, frame, lensSettled);
    if (sourceFrame >= 0) {
        o.rot[frame] = o.rot[sourceFrame];
        if (!o.angles.empty()) o.angles[frame] = o.angles[sourceFrame];
        o.pos[frame] = o.pos[sourceFrame];
        if (E) L.focal[frame] = L.focal[sourceFrame];
    } else if (o.isTripod) {
        if (!(L.is360VR ? VREstimTrip(obj, frame) : EstimTrip(obj, frame, E))) return 0;
    } else if (L.is360VR) {
        // The general camera estimate is the fallback when EstimChurch fails. Its matrix is split
        // into focal, rotation and position, and the focal is kept only if it is being estimated.
        if (!VREstimChurch(obj, frame)) return 0;
    } else if (!EstimChurch(obj, frame, E)) {
        Matrix P;
        if (!EstimGenCam(obj, frame, P)) return 0;
        double focal = 0;
        Orthogonalize(P, obj, frame, &focal, o.rot[frame], o.pos[frame]);
        ToSolvingFormat(obj, frame);
        if (E) L.focal[frame] = focal / L.focalScale;
    }
    // Polish succeeds only on convergence. The frame and its lens tracks are activated afterwards,
    // so a failed frame is never counted, although its pose may have changed.
    if (!Polish(obj, frame, E)) return 0;
    SetFlag(o.frameActive, o.nActiveFrames, frame);
    SetFlag(L.focalActive, L.nFocalActive, frame);
    for (auto& track : L.coeffs) track->Activate(frame);
    if (L.anamorphTrace) L.anamorphTrace->Activate(frame);
    if (L.driverTrace) L.driverTrace->Activate(frame);
    return 1;
}

void Crank::FixInitialAlignment(int obj, int frame) {
    ObjTrace* found = FrameObjectAt(*this, obj, frame);
    if (!found) return;
    ObjTrace& o = *found;
    const double c = 6.123233995736766e-17;  // cos 90° as a double
    // A quarter turn about x. Rotation becomes R·M while centre and points are multiplied by Mᵀ,
    // so R·(X − P) is unchanged for a camera; the point (0,1,0) moves to (0,0,1) up to rounding.
    const Rot3 M{{{1, 0, 0}, {0, c, 1}, {0, -1, c}}};
    const Rot3 Mt = Transposed(M);
    o.rot[frame] = o.rot[frame] * M;
    o.pos[frame] = Mt * o.pos[frame];
    for (auto& t : o.points)
        if (t->active) t->cur = Mt * t->cur;
}
