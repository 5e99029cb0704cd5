// The runaway check after a better bundle step: trackers behind their first camera are dropped, trackers
// far outside the camera path are made far or dropped. 360-degree shots test "behind" against the observed
// ray of the first view instead of the camera's view axis.

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Mave/Main/jacobians/VRRay.h"
#include "Mave/Main/solver/Crank.h"

namespace {

constexpr double kRunawayRadius = 10;
constexpr float kFarWeightFactor = 0.25f;

// The far-conversion setting; 1 leaves far trackers alone.
enum FarConversion : int { kConvertToFar = 0, kMakeZwt = 2, kDisable = 3 };

Vector Scaled(const Vector& v, double s) { return {v.x * s, v.y * s, v.z * s}; }
Vector Plus(const Vector& a, const Vector& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vector Minus(const Vector& a, const Vector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double Dot(const double* row, const Vector& v) { return row[0] * v.x + row[1] * v.y + row[2] * v.z; }

// Depth of tracker p of object o at frame f in the camera; positive is behind it.
double CameraDepth(const ObjTrace& o, const PtTrace& p, int f) {
    const Rot3& r = o.rot[f];
    if (o.kind == kKindCamera) return Dot(r.m[2], Minus(p.cur, o.pos[f]));
    if (o.kind == kKindObjInCam || !o.lens || !o.lens->camTrace) return Dot(r.m[2], p.cur) + o.pos[f].z;
    const ObjTrace& cam = *o.lens->camTrace;
    const Vector world = Plus(r * p.cur, o.pos[f]);
    return Dot(cam.rot[f].m[2], Minus(world, cam.pos[f]));
}

// Whether tracker p of a 360-degree object o lies behind or beside the camera along the ray it was seen
// on at frame f.
bool BehindVRCamera(const ObjTrace& o, const PtTrace& p, int f) {
    const VRObservedRay ray = ObservedVRRay(p.U(f), p.V(f));
    const Vector q = PredictedVRRay(o, p.cur, false, f);
    return q.x * ray.D.x + q.y * ray.D.y + q.z * ray.D.z <= 0;
}

void Drop(ObjTrace& o, PtTrace& p, int i) {
    p.active = 0;
    p.isDisabled = 1;
    o.ModifyHardwired(i);
}

// The runaway check of one object; behind(o, p, f) tells a tracker behind the camera at its first view.
template <class Behind>
int CatchObjectRunaways(ObjTrace& o, Behind behind) {
    int n = 0;
    Vector lo{FLT_MAX, FLT_MAX, FLT_MAX}, hi{-FLT_MAX, -FLT_MAX, -FLT_MAX};
    bool anyFrame = false;
    for (int f = 0; f < o.nFrames; ++f) {
        if (!o.frameActive[f]) continue;
        anyFrame = true;
        const Vector& q = o.pos[f];
        lo = {std::min(lo.x, q.x), std::min(lo.y, q.y), std::min(lo.z, q.z)};
        hi = {std::max(hi.x, q.x), std::max(hi.y, q.y), std::max(hi.z, q.z)};
    }
    // An object without an active frame has no box either.
    const double extent = std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
    if (!anyFrame || extent == 0) return 0;
    const Vector centre = Scaled(Plus(lo, hi), 0.5);
    const double radius = kRunawayRadius * o.worldSize;
    for (int i = 0; i < o.nPoints; ++i) {
        PtTrace& p = *o.points[i];
        if (!p.active || p.wantFar) continue;
        const int f = p.segStart;
        if (f >= 0 && f < o.nFrames && o.frameActive[f] && behind(o, p, f)) {
            Drop(o, p, i);
            ++n;
            continue;
        }
        const Vector off = Minus(p.cur, centre);
        const double d = std::sqrt(off.x * off.x + off.y * off.y + off.z * off.z);
        if (!(d > radius) || (p.axisLock & 7) || p.linkTrace || o.kind != kKindCamera || p.isGolden)
            continue;
        if (o.noFarConvert == kMakeZwt || o.noFarConvert == kDisable) {
            Drop(o, p, i);
            ++n;
        } else if (o.noFarConvert == kConvertToFar) {
            p.cur = Scaled(off, o.worldSize / d);
            p.wantFar = 1;
            for (int k = 0; k < p.nFrames; ++k) p.obs[3 * k + 2] *= kFarWeightFactor;
            o.ModifyHardwired(i);
            ++n;
        }
    }
    return n;
}

}  // namespace

int Crank::CatchRunaways() {
    int n = 0;
    for (auto& o : objects)
        if (!o->isPassive && o->lens && !o->lens->is360VR)
            n += CatchObjectRunaways(*o, [](const ObjTrace& obj, const PtTrace& p, int f) {
                return CameraDepth(obj, p, f) > 0;
            });
    return n + VRCatchRunaways();
}

int Crank::VRCatchRunaways() {
    int n = 0;
    for (auto& o : objects)
        if (o->lens && o->lens->is360VR && o->solveMode != kSolveDisabled && o->solveMode != kSolveMocap)
            n += CatchObjectRunaways(*o, BehindVRCamera);
    return n;
}
