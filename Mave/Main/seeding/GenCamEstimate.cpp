// Crank::EstimGenCam, Crank::Orthogonalize, Crank::OrthogStep: the general linear camera estimate.
//
// Refinement state θ (14 values): a 3×3 matrix M column by column (θ[3c + r] = M[r][c]) whose rows become
// the rotation, the translation t (θ9…θ11) and the focal lengths f_x (θ12) and f_y (θ13, pulled toward
// −a·f_x). The model predicts u = (f_x·M₁·X + t₁)·τ and v = (f_y·M₂·X + t₂)·τ with τ = 1/(t₃ − M₃·X).

#include <algorithm>
#include <cmath>
#include <vector>

#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/seeding/BuildFrameLens.h"
#include "Mave/Main/seeding/EstimIndex.h"
#include "Mave/Main/seeding/IncrementalTurn.h"
#include "Mave/Main/seeding/PointSpan.h"
#include "Mave/Main/seeding/SmallAxb.h"

namespace {

constexpr int kTheta = 14;
constexpr int kMaxRefinements = 1000;
// Singular values of the linear fit up to this fraction of the largest count as zero.
constexpr double kNullTolerance = 1e-10;

// Calls visit(point, undistorted observation, tracker) for every known tracker seen at the frame, far
// ones included, their observations undistorted at focal length 1.
template <class Visit>
void ForEachObservation(const ObjTrace& o, int frame, Visit visit) {
    const SolverLensEngine engine = BuildFrameLens(*o.lens, frame);
    for (const auto& p : o.points) {
        const PtTrace& t = *p;
        if (KnownWeight(t, frame) == 0) continue;
        visit(t.cur, Undistort(engine, {t.U(frame), t.V(frame)}, 1), t);
    }
}

double MRow(const double* theta, int r, const Vector& X) {
    return theta[r] * X.x + theta[3 + r] * X.y + theta[6 + r] * X.z;
}

}  // namespace

int Crank::EstimGenCam(int obj, int frame, Matrix& P) {
    const ObjTrace* o = FrameObjectAt(*this, obj, frame);
    if (!o) return 0;
    std::vector<double> rows;
    std::vector<Vector> points;
    ForEachObservation(*o, frame, [&](const Vector& X, QvPoint p, const PtTrace&) {
        const double u = p.x, v = p.y;
        rows.insert(rows.end(), {X.x, X.y, X.z, 1, 0, 0, 0, 0, -u * X.x, -u * X.y, -u * X.z, -u});
        rows.insert(rows.end(), {0, 0, 0, 0, X.x, X.y, X.z, 1, -v * X.x, -v * X.y, -v * X.z, -v});
        points.push_back(X);
    });
    const int n = static_cast<int>(rows.size() / 12);
    if (n < 12 || !SpansAPlane(points)) return 0;
    Matrix A;
    A.SetSize(n, 12);
    std::copy(rows.begin(), rows.end(), A.data);
    // A single null vector is the camera; more (points on one plane, say) leave any mix of them as good a
    // fit, and the one picked is no camera.
    if (A.Rank(-kNullTolerance, nullptr) < 11) return 0;
    Matrix null;
    null.SetSize(12, 1);
    if (A.NullVec(null) < 0) return 0;
    double* h = null.data;
    const Vector& last = points.back();  // the sign is set by the last tracker
    if (h[8] * last.x + h[9] * last.y + h[10] * last.z + h[11] < 0)
        for (int i = 0; i < 12; ++i) h[i] = -h[i];
    P.Resize(3, 4);
    std::copy(h, h + 12, P.data);
    return 1;
}

void Crank::Orthogonalize(Matrix& P, int obj, int frame, double* focal, Rot3& rot, Vector& pos) {
    double* p = P.data;
    const double n3 = std::sqrt(p[8] * p[8] + p[9] * p[9] + p[10] * p[10]);
    if (n3 != 0)
        for (int i = 0; i < 12; ++i) p[i] /= n3;
    const double n1 = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    const double n2 = std::sqrt(p[4] * p[4] + p[5] * p[5] + p[6] * p[6]);
    const double rowScale[3] = {1 / n1, -1 / n2, -1};
    Matrix theta, step, trial, trialStep;
    for (Matrix* m : {&theta, &step, &trial, &trialStep}) m->SetSize(kTheta, 1);
    double* th = theta.data;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) th[3 * c + r] = p[4 * r + c] * rowScale[r];
    th[9] = p[3], th[10] = p[7], th[11] = p[11];
    th[12] = n1, th[13] = -n2;
    double best = OrthogStep(theta, step, obj, frame), s = 1;
    auto stepLength = [](const Matrix& m) {
        double sum = 0;
        for (int i = 0; i < kTheta; ++i) sum += m.data[i] * m.data[i];
        return std::sqrt(sum);
    };
    for (int i = 0; i < kMaxRefinements && s * stepLength(step) > 1e-6; ++i) {
        for (int k = 0; k < kTheta; ++k) trial.data[k] = th[k] + s * step.data[k];
        const double e = OrthogStep(trial, trialStep, obj, frame);
        if (e > best) {
            s *= 0.3;
            continue;
        }
        best = e;
        s = std::min(1.0, 1.8 * s);
        std::copy(trial.data, trial.data + kTheta, th);
        std::copy(trialStep.data, trialStep.data + kTheta, step.data);
    }
    *focal = th[12];
    // The rows of M, made exactly orthonormal through their angles.
    const double R12 = th[3], R11 = th[0], R13 = th[6], R23 = th[7], R33 = th[8];
    rot = IncrementalTurn(std::atan2(-R23, R33), std::atan2(R13, std::sqrt(R11 * R11 + R12 * R12)),
                          std::atan2(-R12, R11));
    pos = -(Transposed(rot) * Vector{th[9] / th[12], th[10] / th[13], -th[11]});
}

double Crank::OrthogStep(const Matrix& theta, Matrix& step, int obj, int frame) {
    step.Resize(kTheta, 1);
    std::fill(step.data, step.data + kTheta, 0.0);
    const ObjTrace* o = FrameObjectAt(*this, obj, frame);
    if (!o) return 0;
    const double* th = theta.data;
    std::vector<double> A, b;
    auto addRow = [&](double rhs) {
        A.resize(A.size() + kTheta, 0.0);
        b.push_back(rhs);
        return A.data() + A.size() - kTheta;
    };
    const double fx = th[12], fy = th[13];
    ForEachObservation(*o, frame, [&](const Vector& X, QvPoint p, const PtTrace& t) {
        const double e = t.wantFar ? 0 : 1;
        const double tau = 1 / (th[11] - MRow(th, 2, X));
        const double m1 = MRow(th, 0, X), m2 = MRow(th, 1, X);
        const double up = (fx * m1 + th[9]) * tau, vp = (fy * m2 + th[10]) * tau;
        const double up_pt[2] = {up, vp}, fpt[2] = {fx, fy}, mpt[2] = {m1, m2};
        const double residual[2] = {p.x - up, p.y - vp};
        for (int r = 0; r < 2; ++r) {
            double* row = addRow(residual[r]);
            for (int c = 0; c < 3; ++c) {
                row[3 * c + r] = fpt[r] * tau * vecops::At(X, c);
                row[3 * c + 2] = up_pt[r] * tau * vecops::At(X, c);
            }
            row[9 + r] = e * tau;
            row[11] = -e * up_pt[r] * tau;
            row[12 + r] = tau * mpt[r];
        }
    });
    for (int i = 0; i < 3; ++i) {
        double* row = addRow(0);
        double length2 = 0;
        for (int c = 0; c < 3; ++c) {
            row[3 * c + i] = 0.2 * th[3 * c + i];
            length2 += th[3 * c + i] * th[3 * c + i];
        }
        b.back() = 0.1 * (1 - length2);
    }
    static constexpr int kColumnPairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    for (const auto& pair : kColumnPairs) {
        double* row = addRow(0);
        double dot = 0;
        for (int r = 0; r < 3; ++r) {
            row[3 * pair[0] + r] = 0.1 * th[3 * pair[1] + r];
            row[3 * pair[1] + r] = 0.1 * th[3 * pair[0] + r];
            dot += th[3 * pair[0] + r] * th[3 * pair[1] + r];
        }
        b.back() = -0.1 * dot;
    }
    const double a = o->lens->aspect;
    double* aspectRow = addRow(-0.1 * (-a * fx - fy));
    aspectRow[12] = -0.1 * a;
    aspectRow[13] = -0.1;
    if (o->isTripod)
        for (int k = 9; k < 12; ++k) addRow(0)[k] = 1;
    const int rows = static_cast<int>(b.size());
    if (SmallAxb(A.data(), rows, kTheta, b.data(), step.data) < 0) {
        std::fill(step.data, step.data + kTheta, 0.0);
        return 0;
    }
    double norm = 0;
    for (double v : b) norm += v * v;
    return std::sqrt(norm);
}
