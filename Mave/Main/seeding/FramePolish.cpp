// Crank::Polish and Crank::AntiPolish: damped Gauss–Newton refinement of one frame's pose.

#include <algorithm>
#include <cmath>
#include <optional>

#include "Mave/Main/lens/PartiaLens.h"
#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/seeding/BuildFrameLens.h"
#include "Mave/Main/seeding/EstimIndex.h"
#include "Mave/Main/seeding/Inverse3.h"
#include "Mave/Main/seeding/PoseStep.h"
#include "Mave/Main/seeding/TrackerWeight.h"

namespace {

// An upper limit; normally convergence or a vanishing fraction ends the loop sooner.
constexpr int kPasses = 1000;

// The product diag(J)·m, used to fold the projection's scales into a rotation.
Rot3 ScaleRows(const Vector& J, const Rot3& m) {
    Rot3 out;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out.m[i][j] = vecops::At(J, i) * m.m[i][j];
    return out;
}

Vector Column(const Rot3& m, int k) { return {m.m[0][k], m.m[1][k], m.m[2][k]}; }

// One planar polish step: builds the normal equations at the current pose (unless reuse) into the cache,
// solves them and applies the solution scaled by fraction. Returns 1 converged, 0 go on, -1 too few rows.
class PlanarStep {
  public:
    // The unknowns are ordered as three rotations, three positions unless on a tripod, then the
    // focal factor last: seven at most.
    PlanarStep(Crank& run, ObjTrace& o, int frame, bool withFocal)
        : run_(run),
          o_(o),
          lens_(*o.lens),
          frame_(frame),
          withFocal_(withFocal),
          n_(3 + (o.isTripod ? 0 : 3) + (withFocal ? 1 : 0)) {}

    // With reuse the cached solution is applied again at another fraction. That is valid only if
    // the pose has been put back to the one it was built for, as Polish does before asking for it.
    int Run(double fraction, bool reuse) {
        PolishCache& cache = run_.polishCache;
        if (!reuse) {
            const int status = Build(cache);
            if (status <= 0) return status;
        }
        const double largest = ApplyPoseStep(o_, frame_, cache.solution.data, n_, fraction, withFocal_);
        // The step has already been applied when convergence is reported. The test uses the
        // shortened step, so a small fraction helps to meet it.
        return fraction * largest < 1e-6 ? 1 : 0;
    }

  private:
    // 1 with a solution in the cache; 0 when the solve failed (nothing to apply); -1 with too few rows.
    int Build(PolishCache& cache) {
        const int locks = PolishLockBits(o_, frame_, run_.wantConstraints);
        // At least one column, so the work matrix is never empty for a lens without columns.
        const int k = std::max(lens_.lensColumnCount, 1);
        cache.system.Resize(n_, n_);
        cache.rhs.Resize(n_, 1);
        cache.solution.Resize(n_, 1);
        cache.work.Resize(2, k);
        std::fill(cache.system.data, cache.system.data + n_ * n_, 0.0);
        std::fill(cache.rhs.data, cache.rhs.data + n_, 0.0);
        const PartiaLens* classic = lens_.partiaLens.get();
        std::optional<SolverLensEngine> engine;
        if (!classic) engine.emplace(BuildFrameLens(lens_, frame_));
        std::vector<double> enginePartials(2 * std::max(lens_.nCoeffs, 1));
        // Points, translation and the anamorphic distance are all divided by worldSize. The image
        // point does not change, but the position unknowns are then in units of worldSize.
        const double delta = AnamorphicDistanceAt(lens_, frame_), sw = o_.worldSize;
        const double a = lens_.aspect, q = lens_.focal[frame_], f = lens_.focalScale * q;
        // The same projection as in RMSErr, with focal, aspect and the −z view direction folded
        // into three row scales; the image point is then a plain division by m.z.
        const Vector J{f, -f * a, -1};
        Rot3 rc = Rot3Identity();
        Vector pc{0, 0, 0};
        if (o_.kind == kKindObjInWorld) CameraPoseAt(o_, frame_, rc, pc);
        const Rot3 K =
            o_.kind == kKindObjInWorld ? ScaleRows(J, rc) * o_.rot[frame_] : ScaleRows(J, o_.rot[frame_]);
        // Stays zero for a camera, whose centre is subtracted from the point before the rotation
        // instead.
        Vector t{0, 0, 0};
        if (o_.kind == kKindObjInCam)
            t = (1 / sw) * Vector{J.x * o_.pos[frame_].x, J.y * o_.pos[frame_].y, J.z * o_.pos[frame_].z};
        if (o_.kind == kKindObjInWorld) t = (1 / sw) * (ScaleRows(J, rc) * (o_.pos[frame_] - pc));
        int rows = 0;
        for (const auto& p : o_.points) {
            const PtTrace& tr = *p;
            const double w = KnownWeight(tr, frame_);
            if (w == 0) continue;
            const bool farOfCamera = o_.kind == kKindCamera && tr.wantFar;
            const bool pointOfCamera = o_.kind == kKindCamera && !tr.wantFar;
            const Vector d = (1 / sw) * (pointOfCamera ? tr.cur - o_.pos[frame_] : tr.cur);
            const Vector m = K * d + t;
            if (m.z == 0) continue;
            // The anamorphic distance changes the depth used for the vertical coordinate only, and
            // not for far trackers.
            const double zu = m.z, zv = delta != 0 && !tr.wantFar ? m.z + delta / sw : m.z;
            if (zv == 0) continue;
            const QvPoint undistorted{m.x / zu, m.y / zv};
            // Derivatives of m by the unknowns, column by column.
            const Rot3 G = ScaleRows(J, o_.RotationPartials(frame_, d));
            Vector dm[6];
            for (int c = 0; c < 3; ++c) dm[c] = Column(G, c);
            if (!o_.isTripod) {
                for (int c = 0; c < 3; ++c) {
                    Vector e{0, 0, 0};
                    vecops::At(e, c) = 1;
                    // Moving the camera centre moves the point the opposite way, hence the minus
                    // sign. A far tracker does not respond to position at all.
                    if (pointOfCamera)
                        dm[3 + c] = -Column(K, c);
                    else if (farOfCamera)
                        dm[3 + c] = {0, 0, 0};
                    else if (o_.kind == kKindObjInCam)
                        dm[3 + c] = {J.x * e.x, J.y * e.y, J.z * e.z};
                    else
                        dm[3 + c] = Column(ScaleRows(J, rc), c);
                }
            }
            double ru[7] = {}, rv[7] = {};
            const int poseColumns = o_.isTripod ? 3 : 6;
            for (int c = 0; c < poseColumns; ++c) {
                // Bits 8, 16 and 32 lock the rotation columns and 1, 2 and 4 the position columns.
                // A locked column stays zero, so it contributes nothing to the matrix or the
                // right-hand side.
                const bool locked = c < 3 ? (locks & (8 << c)) != 0 : (locks & (1 << (c - 3))) != 0;
                if (locked) continue;
                // The quotient rule on m.x / zu: with m.x = 2, zu = 4 and derivatives 1 and 2 the
                // result is (1 − 0.5·2) / 4 = 0, a move along the sight line.
                ru[c] = (dm[c].x - undistorted.x * dm[c].z) / zu;
                rv[c] = (dm[c].y - undistorted.y * dm[c].z) / zv;
            }
            // Lens: the distorted point, its derivative D by the undistorted point, the focal column.
            double Dstore[4] = {1, 0, 0, 1}, Gstore[2] = {0, 0};
            MStrident<2, 2> D{Dstore, 2, 2, 2};
            MStrident<2, 1> Gz{Gstore, 2, 1, 1};
            QvPoint distorted = undistorted;
            double focalU = 0, focalV = 0;
            bool focalNamed = false;
            if (classic) {
                Strident P{cache.work.data, 2, k, k};
                // Cleared for each tracker so that no partial carries over from the one before.
                // Row u comes first and row v starts at k.
                std::fill(cache.work.data, cache.work.data + 2 * k, 0.0);
                classic->Eval(frame_, undistorted, distorted, D, P, Gz, 0);
                if (lens_.focalColumn >= 0) {
                    focalU = P.data[lens_.focalColumn];
                    focalV = P.data[k + lens_.focalColumn];
                    focalNamed = true;
                } else if (lens_.solveFrameFocal &&
                           frame_ < static_cast<int>(lens_.frameFocalColumn.size()) &&
                           lens_.frameFocalColumn[frame_] >= 0) {
                    focalU = Gstore[0];
                    focalV = Gstore[1];
                    focalNamed = true;
                }
            } else if (!engine->identity) {
                Strident P{enginePartials.data(), 2, static_cast<int64_t>(enginePartials.size() / 2),
                           static_cast<int64_t>(enginePartials.size() / 2)};
                engine->Eval(frame_, undistorted, distorted, f, D, P);
            }
            // Without a named focal column the classic object gives no focal derivative; the point's own
            // scaling with the focal factor, through D, is then used, as for the engine, so that a focal
            // factor asked for is estimated.
            if (!focalNamed) {
                // For q = 2, an undistorted point (0.5,−1) and no distortion, the focal column is
                // (0.25,−0.5).
                focalU = (Dstore[0] * undistorted.x + Dstore[1] * undistorted.y) / q;
                focalV = (Dstore[2] * undistorted.x + Dstore[3] * undistorted.y) / q;
            }
            // The chain rule carries the pose columns through the lens. The focal column is stored
            // only afterwards because it already refers to the distorted point.
            for (int c = 0; c < poseColumns; ++c) {
                const double x = ru[c], y = rv[c];
                ru[c] = Dstore[0] * x + Dstore[1] * y;
                rv[c] = Dstore[2] * x + Dstore[3] * y;
            }
            if (withFocal_) {
                ru[n_ - 1] = focalU;
                rv[n_ - 1] = focalV;
            }
            // Weighting u by the aspect and v by 1 is RMSErr's measure times the aspect, so the
            // step lowers the same error that Polish checks.
            const double resU = w * a * (tr.U(frame_) - distorted.x), resV = w * (tr.V(frame_) - distorted.y);
            for (int c = 0; c < n_; ++c) {
                ru[c] *= w * a;
                rv[c] *= w;
            }
            double* A = cache.system.data;
            // Each tracker's two rows are summed straight into the normal equations, so the full
            // Jacobian is never stored.
            for (int i = 0; i < n_; ++i) {
                for (int j = 0; j < n_; ++j) A[i * n_ + j] += ru[i] * ru[j] + rv[i] * rv[j];
                cache.rhs.data[i] += ru[i] * resU + rv[i] * resV;
            }
            rows += 2;
        }
        // Each usable tracker gives two rows: six unknowns need three trackers and seven need
        // four. Locked columns still count as unknowns here.
        if (rows < n_) return -1;
        return cache.system.Axb(cache.solution, cache.rhs, -1e-6, nullptr) < 0 ? 0 : 1;
    }

    Crank& run_;
    ObjTrace& o_;
    const LensTrace& lens_;
    int frame_;
    bool withFocal_;
    int n_;
};

// Prepares the frame's locks: with a locked roll, every active frame loses its roll; otherwise the frame
// takes its lock values. The frame counts as active meanwhile.
void PrepareLocks(Crank& run, ObjTrace& o, int frame) {
    // A locked roll is applied even when constraints are not wanted; the other locks need both
    // lock bits and wantConstraints.
    if (!((!o.lockBits.empty() && run.wantConstraints) || o.rollLocked)) return;
    const uint8_t wasActive = o.frameActive[frame];
    if (!wasActive) ++o.nActiveFrames;
    // The roll loop skips inactive frames, so the frame is marked active, with the count kept in
    // step, until both are restored below.
    o.frameActive[frame] = 1;
    if (o.rollLocked) {
        for (int g = 0; g < o.nFrames && g < static_cast<int>(o.frameActive.size()); ++g) {
            if (!o.frameActive[g]) continue;
            Vector angles;
            // The rotation is split into angles, its third angle set to zero, and rebuilt; the
            // stored angles are updated with it so the two agree.
            TPRfromR(angles, o.rot[g], o.kind);
            angles.z = 0;
            RfromTPR(o.rot[g], angles, o.kind);
            if (g < static_cast<int>(o.angles.size())) o.angles[g] = angles;
        }
    } else {
        o.EnforceObjLocks(frame);
    }
    o.frameActive[frame] = wasActive;
    if (!wasActive) --o.nActiveFrames;
}

}  // namespace

int Crank::Polish(int obj, int frame, int estimateFocal) {
    ObjTrace* found = FrameObjectAt(*this, obj, frame);
    if (!found) return 0;
    ObjTrace& o = *found;
    LensTrace& lens = *o.lens;
    // The locks come before the snapshot, so a rejected step returns to a pose that already
    // respects them.
    PrepareLocks(*this, o, frame);
    FramePose start = FramePose::Of(o, frame);
    // Made before the first RMSErr so that the error and the steps use the same lens object; it is
    // released once the loop ends.
    lens.MakePartiaLens();
    PlanarStep planar(*this, o, frame, estimateFocal != 0);
    double best = RMSErr(obj, frame), fraction = 1;
    bool reuse = false;
    int result = 0;
    for (int pass = 0; pass < kPasses; ++pass) {
        const int status = lens.is360VR ? PolishVRStep(fraction, obj, frame, &polishCache, reuse)
                                        : planar.Run(fraction, reuse);
        // Convergence gives 1 and too few rows give 0. Running out of passes or fraction also
        // leaves the result at 0.
        if (status != 0) {
            result = status == 1;
            break;
        }
        const double e = RMSErr(obj, frame);
        if (e > best) {
            // From 1 the fraction falls to 0.3, 0.09 and so on; the tenth rejection in a row takes
            // it to about 5.9e-6 and ends the loop.
            fraction *= 0.3;
            if (fraction < 1e-5) break;
            start.Restore(o, frame);
            // The restored pose is the one the cached solution was built for, so only the length
            // of the step changes.
            reuse = true;
        } else {
            start = FramePose::Of(o, frame);
            // An accepted step, ties included, doubles the fraction up to a full step and has the
            // equations rebuilt at the new pose.
            fraction = std::min(1.0, 2 * fraction);
            best = e;
            reuse = false;
        }
    }
    lens.partiaLens.reset();
    return result;
}

namespace {

// R with every entry rounded to −1, 0 or +1, when that is a rotation (a signed permutation with
// determinant +1); R itself otherwise, so that the seed is moved rigidly either way.
Rot3 AxisAligned(const Rot3& R) {
    Rot3 Q;
    // A 20° turn about an axis rounds to the identity (0.94 and 0.34), while a 45° turn has two
    // entries of about 0.71 in a row and fails the test below.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) Q.m[i][j] = R.m[i][j] > 0.5 ? 1 : R.m[i][j] < -0.5 ? -1 : 0;
    // Q holds only −1, 0 and 1, so these products are exact and can be compared without a
    // tolerance.
    const Rot3 QQt = Q * Transposed(Q);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (QQt.m[i][j] != (i == j ? 1 : 0)) return R;
    return Det3(&Q.m[0][0]) == 1 ? Q : R;
}

}  // namespace

int Crank::AntiPolish(int obj, int frame) {
    ObjTrace* found = FrameObjectAt(*this, obj, frame);
    if (!found) return 0;
    ObjTrace& o = *found;
    ToSolvingFormat(obj, frame);
    // The focal factor is held fixed here. The format is converted back before the result is
    // tested, so a failed polish also leaves the frame in estimate format.
    const int ok = Polish(obj, frame, 0);
    ToEstimateFormat(obj, frame);
    if (!ok) return 0;
    const Rot3 R = o.rot[frame];
    const Vector p = o.pos[frame];
    const Rot3 Q = AxisAligned(R);
    // A point becomes X' = QᵀR·(X − p), so Q·X' = R·(X − p): the new pose, Q at the origin, sees
    // it where R and centre p did. If Q is R itself, only the translation is removed.
    const Rot3 QtR = Transposed(Q) * R;
    // A far tracker is a direction: it turns and keeps its length.
    for (auto& t : o.points)
        if (t->active) t->cur = QtR * (t->wantFar ? t->cur : t->cur - p);
    o.rot[frame] = Q;
    o.pos[frame] = {0, 0, 0};
    return 1;
}
