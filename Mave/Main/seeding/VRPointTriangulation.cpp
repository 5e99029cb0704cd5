// Crank::EstimVRPnt: a tracker's 3-D point from the poses of a 360VR camera.

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/seeding/EstimIndex.h"
#include "Mave/Main/seeding/SmallAxb.h"
#include "Mave/Main/seeding/TrackerWeight.h"
#include "Mave/Main/seeding/VRDirection.h"
#include "Mave/Main/solver/Crank.h"

namespace {

// The viewing ray (origin o, unit direction r) of camera direction d at frame f, in object coordinates.
void ViewingRay(const ObjTrace& o, int f, const Vector& d, Vector& origin, Vector& ray) {
    // Transposed(R) undoes the object's rotation, which turns a camera-space direction into object
    // coordinates; the transpose serves as the inverse because R is a rotation.
    const Rot3 Rt = Transposed(o.rot[f]);
    const Vector& P = o.pos[f];
    // Here a point X is seen at rc·(R·X + P − pc). Setting that to zero gives the origin Rᵀ·(pc −
    // P), and undoing both rotations gives the ray.
    if (o.kind == kKindObjInWorld) {
        Rot3 rc;
        Vector pc;
        CameraPoseAt(o, f, rc, pc);
        ray = Transposed(rc * o.rot[f]) * d;
        origin = Rt * (pc - P);
    } else {
        ray = Rt * d;
        // An object in its camera has q = R·X + P, zero at −Rᵀ·P; otherwise q = R·(X − P), zero at
        // P itself.
        origin = o.kind == kKindObjInCam ? -(Rt * P) : P;
    }
}

}  // namespace

// Returns 1 after writing the point, or 0 with the tracker left as it was, since cur, active and
// segStart are set only once every test has passed.
int Crank::EstimVRPnt(int obj, int tracker, EstimPntCache* /*cache*/) {
    ObjTrace* found = ObjectAt(*this, obj);
    if (!found) return 0;
    ObjTrace& o = *found;
    if (tracker < 0 || tracker >= static_cast<int>(o.points.size())) return 0;
    PtTrace& t = *o.points[tracker];
    if (t.isDisabled) return 0;
    const int nFrames = std::min({o.nFrames, t.nFrames, static_cast<int>(o.frameActive.size())});
    auto used = [&](int f) { return o.frameActive[f] && UsableWeight(t.Weight(f)); };
    auto direction = [&](int f) { return VRDirection(t.U(f), t.V(f)); };

    // A far point is only a direction, so camera positions play no part. With worldSize 100, equal
    // weights along x and y give (70.7, 70.7, 0).
    if (t.wantFar) {
        Vector S{0, 0, 0};
        int first = -1;
        for (int f = 0; f < nFrames; ++f) {
            if (!used(f)) continue;
            S = S + Transposed(o.rot[f]) * (t.Weight(f) * direction(f));
            if (first < 0) first = f;
        }
        const double length = vecops::Length(S);
        // Directions that cancel give no direction.
        if (first < 0 || length == 0) return 0;
        t.cur = (o.worldSize / length) * S;
        t.active = 1;
        t.segStart = first;
        return 1;
    }

    double A[9] = {}, h[3] = {};
    int rows = 0, first = -1;
    const double big = FLT_MAX;
    Vector lo{big, big, big}, hi{-big, -big, -big};
    for (int f = 0; f < nFrames; ++f) {
        if (!used(f)) continue;
        // The box around the positions of the used frames serves the distance test after the
        // solve.
        const Vector& P = o.pos[f];
        lo = {std::min(lo.x, P.x), std::min(lo.y, P.y), std::min(lo.z, P.z)};
        hi = {std::max(hi.x, P.x), std::max(hi.y, P.y), std::max(hi.z, P.z)};
        if (first < 0) first = f;
        Vector origin, ray;
        ViewingRay(o, f, direction(f), origin, ray);
        // a and b are normals of two planes that meet in the ray, so a·X = a·origin and b·X =
        // b·origin hold for points on it. The helper axis changes at |ray.z| = 0.7 to keep the
        // cross product well away from zero length.
        const Vector a = vecops::Normalized(
            vecops::Cross(ray, std::fabs(ray.z) > 0.7 ? Vector{1, 0, 0} : Vector{0, 0, 1}));
        const Vector b = vecops::Normalized(vecops::Cross(ray, a));
        const double w2 = double{t.Weight(f)} * t.Weight(f), ao = vecops::Dot(a, origin),
                     bo = vecops::Dot(b, origin);
        // Adds w²·(a·aᵀ + b·bᵀ), so the solve minimises the weighted squared distances from X to
        // the viewing lines.
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j)
                A[3 * i + j] +=
                    w2 * (vecops::At(a, i) * vecops::At(a, j) + vecops::At(b, i) * vecops::At(b, j));
            h[i] += w2 * (vecops::At(a, i) * ao + vecops::At(b, i) * bo);
        }
        rows += 2;
    }
    // Each frame adds two rows, so one frame (2) is refused and two frames (4) are enough.
    if (rows <= 3) return 0;
    double x[3];
    if (SmallAxb(A, 3, 3, h, x) != 0) return 0;
    const Vector X{x[0], x[1], x[2]};
    // The equations treat rays as whole lines, so X may come out behind the camera; the first used
    // frame decides.
    if (vecops::Dot(direction(first), FrameMapAt(o, first).Apply(X, false)) <= 0) return 0;
    // With worldSize 100, a point more than 1000 from the centre of the position box is refused.
    if (vecops::Length(X - 0.5 * (lo + hi)) > 10 * o.worldSize) return 0;
    t.cur = X;
    t.active = 1;
    t.segStart = first;
    return 1;
}
