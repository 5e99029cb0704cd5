// Crank::RMSErr: the weighted RMS reprojection error of one object at one frame.

#include <cmath>
#include <optional>

#include "Mave/Main/lens/PartiaLens.h"
#include "Mave/Main/seeding/BuildFrameLens.h"
#include "Mave/Main/seeding/EstimIndex.h"
#include "Mave/Main/seeding/TrackerWeight.h"
#include "Mave/Main/solver/Crank.h"

// Returns 0 also when the object is not found or no tracker counts, so 0 alone does not prove a
// perfect fit.
double Crank::RMSErr(int obj, int frame) {
    const ObjTrace* found = FrameObjectAt(*this, obj, frame);
    if (!found) return 0;
    const ObjTrace& o = *found;
    const LensTrace& lens = *o.lens;
    if (lens.is360VR) return RMSVRErr(obj, frame);
    const PartiaLens* classic = lens.partiaLens.get();
    std::optional<SolverLensEngine> engine;
    // Built only when the lens holds no partiaLens. Polish makes one before its first call here,
    // and its repeated evaluations share it.
    if (!classic) engine.emplace(BuildFrameLens(lens, frame));
    const double delta = AnamorphicDistanceAt(lens, frame);
    const double a = lens.aspect, f = lens.focalScale * lens.focal[frame];
    const FrameMap map = FrameMapAt(o, frame);
    double E = 0, W = 0;
    ForEachSeen(o, frame, map, [&](const PtTrace& t, double w, const Vector& q) {
        // The camera looks down −z: q = (1,2,−4) with f = 2 and a = 1.5 gives s = (2,−6,4) and the
        // image point (0.5,−1.5).
        const Vector s{f * q.x, -f * a * q.y, -q.z};
        if (s.z == 0) return;
        const bool shifted = delta != 0 && !t.wantFar;
        if (shifted && s.z + delta == 0) return;
        const QvPoint undistorted{s.x / s.z, s.y / (shifted ? s.z + delta : s.z)};
        QvPoint distorted;
        if (classic) {
            double scratch[8] = {};
            MStrident<2, 2> J{scratch, 2, 2, 2};
            Strident P{scratch + 4, 2, 1, 1};
            MStrident<2, 1> G{scratch + 6, 2, 1, 1};
            classic->Eval(frame, undistorted, distorted, J, P, G, 1);
        } else {
            distorted = Distort(*engine, undistorted, f);
        }
        // Dividing by the aspect puts both residuals on the horizontal scale; 0.3 and 0.4 from a
        // single tracker give an error of 0.5.
        const double du = w * (t.U(frame) - distorted.x), dv = w * (t.V(frame) - distorted.y) / a;
        E += du * du + dv * dv;
        W += w * w;
    });
    return W > 0 ? std::sqrt(E / W) : 0;
}
