// The mapping from solver to scene coordinates that puts a solution where the default constraints
// place it when the user's constraints leave its orientation or origin free.

#include "Mave/Main/solver/Crank.h"

namespace {

constexpr int kOriginFree = 4, kOrientationFree = 2;

Transform Identity() { return TransformFromRot3(Rot3Identity(), {0, 0, 0}); }

bool KeepsOwnCoordinates(int mode) {
    return mode == kSolveRefine || mode == kSolveRefTripod || mode == kSolveSeedPoints ||
           mode == kSolveSeedPath;
}

// The non-dominant eye of a stereo pair hands over to its partner.
int StereoGovernor(const Crank& run, int obj) {
    const ObjTrace& o = *run.objects[obj];
    const int partner = o.otherStereo;
    if (o.stereoMode == 0 || partner < 0 || partner >= run.nObjects) return obj;
    const ObjTrace& left = o.stereoMode == 1 ? o : *run.objects[partner];
    const int dominance = left.lens ? left.lens->dominance & ~2 : 0;
    const bool governs = o.stereoMode == 1 ? dominance == 0 : dominance == 1;
    return governs ? obj : partner;
}

// Only the heading of a camera orientation: tilt and roll cleared.
Rot3 HeadingOnly(const Rot3& r) {
    Vector a;
    TPRfromR(a, r, kKindCamera);
    a.x = a.z = 0;
    Rot3 out;
    RfromTPR(out, a, kKindCamera);
    return out;
}

void CameraMapping(const ObjTrace& g, Transform& X) {
    int j = 0;
    while (j < g.nFrames && !g.frameActive[j]) ++j;
    if (j >= g.nFrames) return;
    const Transform& S = g.seedXf;
    if (g.csNeeds & kOrientationFree) {
        Transform m;
        if (g.rollLocked)
            m = TransformFromRot3(HeadingOnly(g.rot[j]), {0, 0, 0}).Inv() *
                TransformFromRot3(HeadingOnly(Rot3FromTransform(S)), {0, 0, 0});
        else
            m = TransformFromRot3(Transposed(g.rot[j]), {0, 0, 0}) * S;
        X = TransformFromRot3(Rot3FromTransform(m), {0, 0, 0});
    }
    if ((g.csNeeds & kOriginFree) || g.isTripod) {
        const Vector p = MapNoTrans(g.pos[j], X);
        X.t[0] = S.t[0] - p.x;
        X.t[1] = S.t[1] - p.y;
        X.t[2] = S.t[2] - p.z;
    }
}

void MovingObjectMapping(const ObjTrace& g, Transform& X) {
    if (!(g.csNeeds & kOriginFree)) return;
    Vector sum{0, 0, 0};
    int n = 0;
    for (const auto& p : g.points) {
        if (!p->active || p->wantFar) continue;
        sum.x += p->cur.x;
        sum.y += p->cur.y;
        sum.z += p->cur.z;
        ++n;
    }
    if (n == 0) return;
    X.t[0] = -sum.x / n;
    X.t[1] = -sum.y / n;
    X.t[2] = -sum.z / n;
}

}  // namespace

void Crank::FinalMapping(int obj, Transform& X) {
    X = Identity();
    if (obj < 0 || obj >= nObjects) return;
    int g = obj;
    // Each step moves to a stereo partner or a link master; a damaged scene cannot make it go round.
    for (int steps = 0;; ++steps) {
        g = StereoGovernor(*this, g);
        if (KeepsOwnCoordinates(objects[g]->solveMode)) return;
        const int master = LinkMaster(g);
        if (master < 0 || steps > 2 * nObjects) break;
        g = master;
    }
    const ObjTrace& governor = *objects[g];
    if (governor.kind == kKindCamera)
        CameraMapping(governor, X);
    else
        MovingObjectMapping(governor, X);
}
