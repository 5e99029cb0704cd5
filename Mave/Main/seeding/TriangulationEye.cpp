/*
 * Finds a tracker's 3-D point by linear least squares over the frames of one or two eyes. Each eye
 * decides which frames count and undistorts its observations through a lens engine it keeps
 * between calls. Run turns an observation into two rows, gathers them into a 3x3 system and solves
 * it three times, the later passes weighing rows by depths taken from the previous X. InRange
 * reads the X, box and count that Run leaves, so Run has to come first.
 */
#include "Mave/Main/seeding/TriangulationEye.h"

#include <algorithm>
#include <cmath>

#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/seeding/BuildFrameLens.h"
#include "Mave/Main/seeding/FrameMap.h"
#include "Mave/Main/seeding/SmallAxb.h"
#include "Mave/Main/seeding/TrackerWeight.h"
#include "Mave/Main/solver/LensTrace.h"

namespace {

// The unit camera ray of an undistorted image position at focal length q and aspect a.
Vector CameraRay(QvPoint p, double q, double a) { return vecops::Normalized({p.x / q, -p.y / (q * a), -1}); }

// Sums the products of the weighted rows as they arrive, so storage stays at 3x3 however many
// frames are read.
struct Normals {
    double A[9] = {};
    double b[3] = {};
    int rows = 0;

    void Add(const Vector& r, double h) {
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) A[3 * i + j] += vecops::At(r, i) * vecops::At(r, j);
            b[i] += vecops::At(r, i) * h;
        }
        ++rows;
    }
};

}  // namespace

// The smallest table sets the limit, so a frame accepted by Used can index the activity and focal
// tables. The object and tracker are held by reference and must outlive the eye.
TriangulationEye::TriangulationEye(const ObjTrace& o, const PtTrace& t)
    : object(o),
      tracker(t),
      nFrames_(std::min({o.nFrames, t.nFrames, static_cast<int>(o.frameActive.size()),
                         static_cast<int>(o.lens->focal.size())})) {}

bool TriangulationEye::Used(int f) const {
    return f >= 0 && f < nFrames_ && object.frameActive[f] && UsableWeight(tracker.Weight(f));
}

// One engine serves all frames unless a non-classic lens has animated distortion, in which case it
// is rebuilt at each call. A rebuild replaces the engine, ending the life of the reference
// returned before.
const SolverLensEngine& TriangulationEye::EngineAt(int f) {
    const LensTrace& lens = *object.lens;
    if (!engine_ || rebuild_) {
        engine_.emplace(BuildFrameLens(lens, f));
        rebuild_ = lens.advLensType != kLensClassic && lens.animatedDistortion != 0;
    }
    return *engine_;
}

QvPoint TriangulationEye::Undistorted(int f, double focal) {
    return Undistort(EngineAt(f), {tracker.U(f), tracker.V(f)}, focal);
}

Vector TriangulationEye::WeightedRay(int f) {
    const LensTrace& lens = *object.lens;
    const double q = lens.focalScale * lens.focal[f];
    return Transposed(object.rot[f]) * (tracker.Weight(f) * CameraRay(Undistorted(f, q), q, lens.aspect));
}

bool TriangulationPasses::Run(std::vector<TriangulationEye*> eyes, int frames) {
    for (int pass = 1; pass <= 3; ++pass) {
        Normals n;
        behind = 0;
        firstRow = -1;
        observations = 0;
        lo = {DBL_MAX, DBL_MAX, DBL_MAX};
        hi = {-DBL_MAX, -DBL_MAX, -DBL_MAX};
        for (int f = 0; f < frames; ++f) {
            for (TriangulationEye* eye : eyes) {
                if (!eye->Used(f)) continue;
                const ObjTrace& o = eye->object;
                const LensTrace& lens = *o.lens;
                const double a = lens.aspect;
                const double af = AnamorphicDistanceAt(lens, f);
                const double q = lens.focalScale * lens.focal[f];
                const FrameMap map = FrameMapAt(o, f);
                // The -1 makes depth positive in front of a camera that looks down -z.
                const double scale[3] = {q, -q * a, -1};
                Vector M[3];
                for (int r = 0; r < 3; ++r)
                    M[r] = {scale[r] * map.N.m[r][0], scale[r] * map.N.m[r][1], scale[r] * map.N.m[r][2]};
                for (int i = 0; i < 3; ++i) {
                    vecops::At(lo, i) = std::min(vecops::At(lo, i), vecops::At(o.pos[f], i));
                    vecops::At(hi, i) = std::max(vecops::At(hi, i), vecops::At(o.pos[f], i));
                }
                ++observations;
                const double w = eye->tracker.Weight(f);
                // The factor a brings horizontal error to the vertical scale, whose focal length
                // is q * a. The first pass has no point yet, hence no depth to divide by.
                double wu = w * a, wv = w;
                if (pass > 1) {
                    const double depth = vecops::Dot(M[2], X) - map.t.z;
                    if (depth == 0) continue;
                    if (depth < 0) ++behind;
                    // Undivided rows measure image error times depth. With weight 1 and depth 50
                    // the row weight becomes 0.02, which leaves image error.
                    wv = w / depth;
                    wu = wv * a;
                    if (af != 0) {
                        const double shifted = depth + af;
                        if (shifted == 0) continue;
                        if (shifted < 0) ++behind;
                        wv = w / shifted;
                    }
                }
                const QvPoint p = eye->Undistorted(f, q);
                // From p.x * depth = q * (N X + t).x, with the terms in X gathered on the left;
                // the next row does the same with the anamorphic shift added to its depth.
                n.Add(wu * (M[0] - p.x * M[2]), -wu * (q * map.t.x + p.x * map.t.z));
                n.Add(wv * (M[1] - p.y * M[2]), wv * (q * a * map.t.y + p.y * (af - map.t.z)));
                if (firstRow < 0) firstRow = f;
            }
        }
        // Two observations give the four rows needed, which two eyes can supply at a single frame.
        if (n.rows < 4) return false;
        double x[3];
        if (SmallAxb(n.A, 3, 3, n.b, x) < 0) return false;
        X = {x[0], x[1], x[2]};
    }
    return true;
}

bool TriangulationPasses::InRange(double worldSize) const {
    const double extent = std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
    if (observations == 0 || extent == 0) return true;
    return vecops::Length(X - 0.5 * (lo + hi)) <= 10 * worldSize;
}

// Bits 0, 1 and 2 stand for x, y and z: a pegLock of 5 replaces x and z and leaves y as solved.
void PegAxes(Vector& p, const PtTrace& t) {
    for (int i = 0; i < 3; ++i)
        if (t.pegLock & (1 << i)) vecops::At(p, i) = vecops::At(t.lockPos, i);
}
