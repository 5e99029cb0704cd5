// Crank::VRCrossPredict: parallax between two frames of a 360VR camera.

#include <cmath>

#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/seeding/CrossPredictCache.h"
#include "Mave/Main/seeding/EstimIndex.h"
#include "Mave/Main/seeding/VRDirection.h"

// Fits the single rotation that best carries the first frame's directions onto the second's. What
// it can't explain is returned as parallax; negative values are failure codes.
double Crank::VRCrossPredict(int obj, int first, int second, CrossPredictCache* cache, int* shared) {
    *shared = 0;
    const ObjTrace* o = ObjectAt(*this, obj);
    if (!o || !cache || !HasFrame(*o, first) || !HasFrame(*o, second) || o->points.empty()) return -1;
    // Borrowing the cache's lists lets repeated calls reuse their memory.
    std::vector<Vector>& from = cache->firstDirections;
    std::vector<Vector>& to = cache->secondDirections;
    from.clear();
    to.clear();
    for (const auto& p : o->points) {
        const PtTrace& t = *p;
        if (!UsableWeight(t.Weight(first)) || !UsableWeight(t.Weight(second))) continue;
        from.push_back(VRDirection(t.U(first), t.V(first)));
        to.push_back(VRDirection(t.U(second), t.V(second)));
    }
    const int k = static_cast<int>(from.size());
    *shared = k;
    // Counts of 0 to 3 return -1 to -4, clear of the fit codes -5 and -6, and the divisor k - 3
    // below stays positive.
    if (k <= 3) return -(k + 1);
    Rot3 R;
    switch (cache->rotationFit.Fit(from.data(), to.data(), k, R)) {
        case RotationFit::kSingular:
            return -6;
        case RotationFit::kNoDecomposition:
            return -5;
        case RotationFit::kFitted:
            break;
    }
    double sum = 0;
    for (int j = 0; j < k; ++j) {
        const Vector e = to[j] - R * from[j];
        sum += vecops::Dot(e, e);
    }
    // Three is subtracted for the rotation's three degrees of freedom. Seven trackers with a sum
    // of 0.04 give 0.1 / pi, about 0.032.
    return std::sqrt(sum / (k - 3)) * M_1_PI;
}
