// The net error of a 360-degree object: each tracker's weighted direction errors across the observed
// rays, the error-sum twin of the 360-degree measurement rows.

#include <cmath>

#include "Mave/Main/jacobians/VRRay.h"
#include "Mave/Main/solver/Crank.h"

namespace {

double Dot(const Vector& a, const Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

}  // namespace

void Crank::NetRMSVRCore(int first, int count, int thread, ObjTrace* object, double factor) {
    const ObjTrace& o = *object;
    RmsSlot& slot = MeasureSlot(thread);
    for (int k = first; k < first + count; ++k) {
        if (!o.frameActive[k]) continue;
        o.ForEachObserved(k, [&](int i) {
            const PtTrace& p = *o.points[i];
            // A damaged (non-finite) weight or position counts as no observation.
            if (!p.active || !p.Observed(k)) return;
            const double h = p.Weight(k) * factor;
            if (h == 0) return;
            const VRObservedRay ray = ObservedVRRay(p.U(k), p.V(k));
            const Vector q = PredictedVRRay(o, p.cur, p.wantFar != 0, k);
            const double n = std::sqrt(Dot(q, q));
            const double H = n != 0 ? h / n : 0;
            const double e1 = H * Dot(ray.T1, q), e2 = H * Dot(ray.T2, q);
            slot.Add(i, e1 * e1 + e2 * e2, h * h);
        });
    }
}
