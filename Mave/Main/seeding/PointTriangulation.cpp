// Crank::EstimPnt: a tracker's 3-D point from the poses the solve already holds.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <optional>

#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/seeding/BuildFrameLens.h"
#include "Mave/Main/seeding/EstimIndex.h"
#include "Mave/Main/seeding/SmallAxb.h"
#include "Mave/Main/seeding/TrackerWeight.h"
#include "Mave/Main/solver/Crank.h"

namespace {

constexpr uint8_t kAllAxes = 7;

// Copies the lock point's component into every pegged axis of p.
void Peg(Vector& p, const PtTrace& t) {
    for (int i = 0; i < 3; ++i)
        if (t.pegLock & (1 << i)) vecops::At(p, i) = vecops::At(t.lockPos, i);
}

// The lens of the call: built at the first used frame, and again at every used frame while it varies.
class CallLens {
  public:
    explicit CallLens(const LensTrace& lens) : lens_(lens) {}
    const SolverLensEngine& EngineAt(int f) {
        if (!engine_ || rebuild_) {
            engine_.emplace(BuildFrameLens(lens_, f));
            rebuild_ = lens_.advLensType != kLensClassic && lens_.animatedDistortion != 0;
        }
        return *engine_;
    }

  private:
    const LensTrace& lens_;
    std::optional<SolverLensEngine> engine_;
    bool rebuild_ = false;
};

// The unit camera ray of an undistorted image position at focal length q and aspect a.
Vector CameraRay(QvPoint p, double q, double a) { return vecops::Normalized({p.x / q, -p.y / (q * a), -1}); }

struct Box {
    Vector lo{DBL_MAX, DBL_MAX, DBL_MAX}, hi{-DBL_MAX, -DBL_MAX, -DBL_MAX};
    void Add(const Vector& p) {
        for (int i = 0; i < 3; ++i) {
            vecops::At(lo, i) = std::min(vecops::At(lo, i), vecops::At(p, i));
            vecops::At(hi, i) = std::max(vecops::At(hi, i), vecops::At(p, i));
        }
    }
    double Extent() const { return std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z}); }
    Vector Centre() const { return 0.5 * (lo + hi); }
};

}  // namespace

int Crank::EstimPnt(int obj, int tracker, EstimPntCache* /*cache*/) {
    ObjTrace* found = ObjectAt(*this, obj);
    if (!found) return 0;
    ObjTrace& o = *found;
    if (tracker < 0 || tracker >= static_cast<int>(o.points.size()) || !o.lens) return 0;
    PtTrace& t = *o.points[tracker];
    if (t.isDisabled) return 0;
    const LensTrace& lens = *o.lens;
    const int nFrames = std::min(
        {o.nFrames, t.nFrames, static_cast<int>(o.frameActive.size()), static_cast<int>(lens.focal.size())});
    auto used = [&](int f) { return o.frameActive[f] && UsableWeight(t.Weight(f)); };

    if ((t.pegLock & kAllAxes) == kAllAxes) {
        int first = -1;
        for (int f = 0; f < nFrames && first < 0; ++f)
            if (used(f)) first = f;
        t.segStart = first;
        t.cur = t.lockPos;
        t.active = 1;
        return 1;
    }

    CallLens callLens(lens);
    const double a = lens.aspect;
    auto undistorted = [&](int f, double q) { return Undistort(callLens.EngineAt(f), {t.U(f), t.V(f)}, q); };

    if (t.wantFar) {
        Vector S{0, 0, 0};
        int first = -1;
        for (int f = 0; f < nFrames; ++f) {
            if (!used(f)) continue;
            const double q = lens.focalScale * lens.focal[f];
            S = S + Transposed(o.rot[f]) * (t.Weight(f) * CameraRay(undistorted(f, q), q, a));
            if (first < 0) first = f;
        }
        if (first < 0) return 0;
        Peg(S, t);
        const double length = vecops::Length(S);
        // A direction of length 0 is no direction.
        if (length == 0 || !std::isfinite(length)) return 0;
        t.cur = (o.worldSize / length) * S;
        t.active = 1;
        t.segStart = first;
        return 1;
    }

    if (nFrames < 1) return 0;
    Vector X{0, 0, 0};
    int behind = 0, firstRow = -1, observations = 0;
    Box box;
    for (int pass = 1; pass <= 3; ++pass) {
        double A[9] = {}, b[3] = {};
        int rows = 0;
        behind = 0;
        firstRow = -1;
        observations = 0;
        box = Box{};
        for (int f = 0; f < nFrames; ++f) {
            if (!used(f)) continue;
            const double af = AnamorphicDistanceAt(lens, f);
            const double q = lens.focalScale * lens.focal[f];
            const FrameMap map = FrameMapAt(o, f);
            const double scale[3] = {q, -q * a, -1};
            Vector M[3];
            for (int r = 0; r < 3; ++r)
                M[r] = {scale[r] * map.N.m[r][0], scale[r] * map.N.m[r][1], scale[r] * map.N.m[r][2]};
            box.Add(o.pos[f]);
            ++observations;
            const double w = t.Weight(f);
            double wu = w * a, wv = w;
            if (pass > 1) {
                const double depth = vecops::Dot(M[2], X) - map.t.z;
                if (depth == 0) continue;
                if (depth < 0) ++behind;
                wv = w / depth;
                wu = wv * a;
                if (af != 0) {
                    const double shifted = depth + af;
                    if (shifted == 0) continue;
                    if (shifted < 0) ++behind;
                    wv = w / shifted;
                }
            }
            const QvPoint p = undistorted(f, q);
            const Vector ru = wu * (M[0] - p.x * M[2]);
            const Vector rv = wv * (M[1] - p.y * M[2]);
            const double hu = -wu * (q * map.t.x + p.x * map.t.z);
            const double hv = wv * (q * a * map.t.y + p.y * (af - map.t.z));
            for (int i = 0; i < 3; ++i) {
                for (int j = 0; j < 3; ++j)
                    A[3 * i + j] +=
                        vecops::At(ru, i) * vecops::At(ru, j) + vecops::At(rv, i) * vecops::At(rv, j);
                b[i] += vecops::At(ru, i) * hu + vecops::At(rv, i) * hv;
            }
            rows += 2;
            if (firstRow < 0) firstRow = f;
        }
        if (rows < 4) return 0;
        double x[3];
        if (SmallAxb(A, 3, 3, b, x) < 0) return 0;
        X = {x[0], x[1], x[2]};
    }
    Peg(X, t);
    if (behind != 0) return 0;
    if (observations != 0 && box.Extent() != 0 && vecops::Length(X - box.Centre()) > 10 * o.worldSize)
        return 0;
    t.cur = X;
    t.active = 1;
    t.segStart = firstRow;
    return 1;
}
