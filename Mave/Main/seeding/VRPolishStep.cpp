// Crank::PolishVRStep and Crank::RMSVRErr: the 360VR frame polish step and frame error, measured in the
// plane tangent to each observed direction.

#include <algorithm>
#include <cmath>

#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/seeding/EstimIndex.h"
#include "Mave/Main/seeding/PoseStep.h"
#include "Mave/Main/seeding/TrackerWeight.h"
#include "Mave/Main/seeding/VRDirection.h"

int Crank::PolishVRStep(double fraction, int obj, int frame, PolishCache* cache, int reuse) {
    ObjTrace* found = FrameObjectAt(*this, obj, frame);
    if (!found || !cache) return -1;
    ObjTrace& o = *found;
    const int c = o.isTripod ? 3 : 6;
    if (!reuse) {
        const int locks = PolishLockBits(o, frame, wantConstraints);
        cache->system.Resize(c, c);
        cache->rhs.Resize(c, 1);
        cache->solution.Resize(c, 1);
        std::fill(cache->system.data, cache->system.data + c * c, 0.0);
        std::fill(cache->rhs.data, cache->rhs.data + c, 0.0);
        if (o.points.empty()) return -1;
        const FrameMap map = FrameMapAt(o, frame);
        Rot3 rc;
        Vector pc;
        CameraPoseAt(o, frame, rc, pc);
        const bool camera = o.kind == kKindCamera;
        int rows = 0;
        ForEachSeen(o, frame, map, [&](const PtTrace& t, double w, const Vector& q) {
            const double len = vecops::Length(q);
            // A point at the camera centre has no direction.
            if (len == 0) return;
            const bool nearOfCamera = camera && !t.wantFar;
            const Rot3 Grot = o.RotationPartials(frame, nearOfCamera ? t.cur - o.pos[frame] : t.cur);
            // Derivative of q by the position unknowns: −R for a camera's point, none for its far trackers,
            // the identity for an object in its camera, the camera's rotation for a world-locked object.
            Rot3 Gpos = Rot3Identity();
            if (nearOfCamera) {
                const Rot3& R = o.rot[frame];
                for (int i = 0; i < 3; ++i)
                    for (int j = 0; j < 3; ++j) Gpos.m[i][j] = -R.m[i][j];
            } else if (camera) {
                Gpos = {{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}};
            } else if (o.kind == kKindObjInWorld) {
                Gpos = rc;
            }
            Vector d = VRDirection(t.U(frame), t.V(frame)), e[2];
            VRTangentBasis(d, e[0], e[1]);
            for (const Vector& ek : e) {
                // ek·N with N = (|q|²·I − q·qᵀ)/|q|³, the derivative of q/|q|.
                const Vector eN = (1 / (len * len * len)) * (len * len * ek - vecops::Dot(ek, q) * q);
                double row[6];
                for (int k = 0; k < 3; ++k) {
                    row[k] = w * vecops::Dot(eN, {Grot.m[0][k], Grot.m[1][k], Grot.m[2][k]});
                    row[3 + k] =
                        w * o.worldSize * vecops::Dot(eN, {Gpos.m[0][k], Gpos.m[1][k], Gpos.m[2][k]});
                }
                for (int k = 0; k < c; ++k) {
                    const bool locked = k < 3 ? (locks & (8 << k)) != 0 : (locks & (1 << (k - 3))) != 0;
                    if (locked) row[k] = 0;
                }
                const double r = -w * vecops::Dot(ek, q) / len;
                for (int i = 0; i < c; ++i) {
                    for (int j = 0; j < c; ++j) cache->system.data[i * c + j] += row[i] * row[j];
                    cache->rhs.data[i] += row[i] * r;
                }
                ++rows;
            }
        });
        if (rows < c) return -1;
        if (cache->system.Axb(cache->solution, cache->rhs, -1e-6, nullptr) < 0) return -1;
    }
    const double largest = ApplyPoseStep(o, frame, cache->solution.data, c, fraction, false);
    return largest * fraction < 1e-6 ? 1 : 0;
}

double Crank::RMSVRErr(int obj, int frame) {
    const ObjTrace* found = FrameObjectAt(*this, obj, frame);
    if (!found) return 0;
    const ObjTrace& o = *found;
    const FrameMap map = FrameMapAt(o, frame);
    double sum = 0, total = 0;
    ForEachSeen(o, frame, map, [&](const PtTrace& t, double w, const Vector& q) {
        const double len = vecops::Length(q);
        const Vector d = VRDirection(t.U(frame), t.V(frame));
        total += w * w;
        if (len == 0) return;
        // A point seen from behind is as wrong as can be, not a perfect fit with zero tangent components.
        if (vecops::Dot(q, d) < 0) {
            sum += w * w;
            return;
        }
        Vector e1, e2;
        VRTangentBasis(d, e1, e2);
        const double a = w * vecops::Dot(e1, q) / len, b = w * vecops::Dot(e2, q) / len;
        sum += a * a + b * b;
    });
    return total > 0 ? std::sqrt(sum / total) : 0;
}
