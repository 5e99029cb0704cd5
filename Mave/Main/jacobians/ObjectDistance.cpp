// Crank::ApplyObjectDistanceConstraints: per-frame pulls of an object's distance from the world origin
// (from its camera, for a world-locked object) toward a keyed target. In units of the world size n is
// the offset and the row J = w·n, ρ = (t − |n|)/2 lands on the same fixed point as the exact
// linearisation. At a held frame the row acts on the hold's shared position.

#include "Mave/Main/jacobians/PoseColumns.h"
#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/solver/Crank.h"

using namespace vecops;

namespace {

struct DistanceSums {
    bool insert;
    double err = 0;
    double wt = 0;
};

void ObjectDistances(Crank& crank, const ObjTrace& t, DistanceSums& sums) {
    const size_t n = t.nFrames > 0 ? static_cast<size_t>(t.nFrames) : 0;
    if (!t.isSolved || t.isTripod || n == 0 || t.distanceTarget.size() < n || t.distanceWeight.size() < n ||
        t.frameActive.size() < n)
        return;
    const ObjTrace* camera = t.kind == kKindObjInWorld && t.lens ? t.lens->camTrace : nullptr;
    for (size_t k = 0; k < n; ++k) {
        const double w = t.distanceScale * t.distanceWeight[k];
        if (!t.frameActive[k] || w == 0) continue;
        const PoseColumns at = PositionColumns(crank, t, static_cast<int>(k));
        if (!at.Exists()) continue;
        Vector p = *at.current;
        if (t.kind == kKindObjInWorld) {
            if (!camera || camera == &t || k >= camera->pos.size()) continue;
            p = Sub(p, camera->pos[k]);
        }
        const Vector offset = Scale(p, 1 / t.worldSize);
        const double rho = (t.distanceTarget[k] / t.worldSize - Length(offset)) / 2;
        if (!sums.insert) {
            sums.err += rho * rho * w * w;
            sums.wt += w * w;
            continue;
        }
        const Vector J = Scale(offset, w);
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) at.AddMatrix(i, j, At(J, i) * At(J, j));
            at.AddRhs(i, At(J, i) * w * rho);
        }
    }
}

}  // namespace

void Crank::ApplyObjectDistanceConstraints(double* err, double* wt) {
    if (!wantConstraints) return;
    DistanceSums sums{wt == nullptr};
    for (const auto& t : objects)
        if (t) ObjectDistances(*this, *t, sums);
    if (sums.insert) return;
    if (err) *err += sums.err;
    *wt += sums.wt;
}
