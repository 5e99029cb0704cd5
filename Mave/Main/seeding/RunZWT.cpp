// Phase::RunZWT: the 3-D point of one zero-weighted tracker from its track and its object's path, by
// linear triangulation refined by Gauss-Newton steps, or as a direction for a tracker wanted far.

#include <cmath>

#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/numerics/Matrix3.h"
#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/seeding/ZWTLock.h"
#include "Mave/Main/seeding/ZWTObservations.h"

namespace {

constexpr double kTolerance = -1e-6;
constexpr int kRefinements = 6;
constexpr double kStepFraction = 1e-8;

// The 3x3 normal equations of a point.
struct PointNormals {
    Matrix3x3 N;
    Matrix3x1 b;

    // Adds the row J·X = r.
    void AddRow(const Vector& J, double r) {
        const double j[3] = {J.x, J.y, J.z};
        for (int a = 0; a < 3; ++a) {
            for (int c = 0; c < 3; ++c) N.data[3 * a + c] += j[a] * j[c];
            b.data[a] += j[a] * r;
        }
    }
    // Axb's result; the solution in X.
    int Solve(Vector& X) const {
        Matrix3x1 x;
        const int dropped = N.Axb(x, b, kTolerance, nullptr);
        X = {x.data[0], x.data[1], x.data[2]};
        return dropped;
    }
};

Vector Column(const Transform& M, int k) { return {M.r[0][k], M.r[1][k], M.r[2][k]}; }

double Reciprocal(double x) { return x != 0 ? 1 / x : 0; }

// The world ray of a corrected position through the rotation of the object's pose.
Vector WorldRay(const Transform& pose, const QvPoint& p, double f, double aspect) {
    const double x = p.x / f, y = -p.y / (aspect * f);
    const double k = 1 / std::sqrt(x * x + y * y + 1);
    return MapNoTrans({x * k, y * k, -k}, pose);
}

Vector WithLength(const Vector& P, double length) { return vecops::Scale(vecops::Normalized(P), length); }

void WriteFailure(Phase& phase, TkInt tracker) { WriteZWT(phase, tracker, {0, 0, 0}, 0, 0, nullptr); }

void SolveFar(Phase& phase, const ZWTSetup& setup, const Tab<ZWTObservation>& observations) {
    Vector S = {0, 0, 0};
    for (int i = 0; i < observations.count; ++i) {
        const ZWTObservation& obs = observations[i];
        Transform pose;
        phase.GetObjTrans(setup.object, obs.frame, pose, nullptr);
        S = vecops::Add(S, vecops::Scale(WorldRay(pose, obs.corrected, obs.focal, setup.aspect), obs.weight));
    }
    const double worldSize = phase.GetObjWorldSize(setup.object);
    Vector P = WithLength(S, worldSize);
    const ZWTLock lock = ZWTLock::Read(phase, setup.tracker, setup.object);
    if (lock.AnyAxis()) {
        lock.Apply(P);
        P = WithLength(P, worldSize);
    }
    // A far point of length 0 is no direction: rays that cancel, or none, solve nothing.
    if (vecops::Length(P) == 0) {
        WriteFailure(phase, setup.tracker);
        return;
    }
    WriteZWT(phase, setup.tracker, P, 1, ZWTError(phase, setup, observations, P), &setup.wantFar);
}

bool Triangulate(const Tab<ZWTObservation>& observations, Vector& P) {
    PointNormals normals;
    int rows = 0;
    for (int i = 0; i < observations.count; ++i) {
        const ZWTObservation& obs = observations[i];
        const Transform& M = obs.projection;
        const double w = obs.weight, u = obs.corrected.x, v = obs.corrected.y;
        const Vector C0 = Column(M, 0), C1 = Column(M, 1), C2 = Column(M, 2);
        normals.AddRow(vecops::Scale(vecops::Sub(C0, vecops::Scale(C2, u)), w), w * (u * M.t[2] - M.t[0]));
        normals.AddRow(vecops::Scale(vecops::Sub(C1, vecops::Scale(C2, v)), w),
                       w * ((obs.anamorph + M.t[2]) * v - M.t[1]));
        rows += 2;
    }
    return rows > 3 && normals.Solve(P) == 0;
}

Vector WithoutLocked(Vector J, const ZWTLock& lock) {
    for (int k = 0; k < 3; ++k)
        if (lock.Locks(k)) vecops::At(J, k) = 0;
    return J;
}

void Refine(const ZWTSetup& setup, const Tab<ZWTObservation>& observations, const ZWTLock& lock, Vector& P) {
    for (int step = 0; step < kRefinements; ++step) {
        PointNormals normals;
        for (int i = 0; i < observations.count; ++i) {
            const ZWTObservation& obs = observations[i];
            const Transform& M = obs.projection;
            const Vector C0 = Column(M, 0), C1 = Column(M, 1), C2 = Column(M, 2);
            const double q2 = vecops::Dot(P, C2) + M.t[2];
            const double g = Reciprocal(q2);
            const double h = obs.anamorph == 0 ? g : Reciprocal(q2 + obs.anamorph);
            const double up = g * (vecops::Dot(P, C0) + M.t[0]);
            const double vp = h * (vecops::Dot(P, C1) + M.t[1]);
            const double au = obs.weight * setup.aspect * g, av = obs.weight * h;
            const Vector Ju = vecops::Scale(vecops::Sub(C0, vecops::Scale(C2, up)), au * g);
            const Vector Jv = vecops::Scale(vecops::Sub(C1, vecops::Scale(C2, vp)), av * h);
            normals.AddRow(WithoutLocked(Ju, lock), au * (obs.corrected.x - up));
            normals.AddRow(WithoutLocked(Jv, lock), av * (obs.corrected.y - vp));
        }
        Vector delta;
        const int dropped = normals.Solve(delta);
        if (dropped < 0 || dropped == 3) return;
        P = vecops::Add(P, delta);
        if (kStepFraction * setup.worldSize > vecops::Length(delta)) return;
    }
}

void SolveNear(Phase& phase, const ZWTSetup& setup, const Tab<ZWTObservation>& observations) {
    Vector P;
    if (!Triangulate(observations, P)) {
        WriteFailure(phase, setup.tracker);
        return;
    }
    const ZWTLock lock = ZWTLock::Read(phase, setup.tracker, setup.object);
    lock.Apply(P);
    Refine(setup, observations, lock, P);
    WriteZWT(phase, setup.tracker, P, 1, ZWTError(phase, setup, observations, P), &setup.wantFar);
}

}  // namespace

void Phase::RunZWT(TkInt tracker) {
    ZWTSetup setup;
    if (!ReadZWTRelations(*this, tracker, setup)) return;
    const TkInt partner = owner->OppiTracker(tracker);
    if (partner >= 0) {
        RunStereoZWT(tracker, partner);
        return;
    }
    if (!GetObjHasHistory(setup.object, 1)) return;
    if (IsVRShot(*this, setup.shot)) {
        RunVRZWT(tracker);
        return;
    }
    ReadZWTShot(*this, setup);
    Tab<ZWTObservation> observations;
    CollectZWTObservations(*this, setup, observations);
    if (setup.wantFar)
        SolveFar(*this, setup, observations);
    else
        SolveNear(*this, setup, observations);
}
