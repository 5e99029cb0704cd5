// Phase::RunZWT: the 3-D point of one zero-weighted tracker from its track and its object's path, by
// linear triangulation refined by Gauss-Newton steps, or as a direction for a tracker wanted far.

#include <cmath>

#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/numerics/Matrix3.h"
#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/seeding/ZWTLock.h"
#include "Mave/Main/seeding/ZWTObservations.h"
#include "Mave/Main/seeding/ZWTSolve.h"

namespace {

// Upper bound on Gauss-Newton steps; a short step ends the refinement sooner.
constexpr int kRefinements = 6;
// Relative to the world size: with a world size of 100, a step shorter than 1e-6 ends the
// refinement.
constexpr double kStepFraction = 1e-8;

// Points multiply a Transform from the left as row vectors, so P·Column(M, k) + M.t[k] is
// coordinate k of the projected point.
Vector Column(const Transform& M, int k) { return {M.r[0][k], M.r[1][k], M.r[2][k]}; }

// A depth of exactly 0 yields 0 instead of infinity, which turns that observation's rows in Refine
// into zeros.
double Reciprocal(double x) { return x != 0 ? 1 / x : 0; }

// The world ray of a corrected position through the rotation of the object's pose.
Vector WorldRay(const Transform& pose, const QvPoint& p, double f, double aspect) {
    // Undoes the projection: y changes sign because image y runs downwards, and the camera looks
    // along -z. With f = 2, aspect = 1.5 and p = (1, 0.75), the ray before normalising is (0.5,
    // -0.25, -1).
    const double x = p.x / f, y = -p.y / (aspect * f);
    const double k = 1 / std::sqrt(x * x + y * y + 1);
    return MapNoTrans({x * k, y * k, -k}, pose);
}

void SolveFar(Phase& phase, const ZWTSetup& setup, const Tab<ZWTObservation>& observations) {
    Vector S = {0, 0, 0};
    for (int i = 0; i < observations.count; ++i) {
        const ZWTObservation& obs = observations[i];
        Transform pose;
        phase.GetObjTrans(obs.object, obs.frame, pose, nullptr);
        // The rays have unit length, so an observation's influence on the summed direction comes
        // from its weight alone.
        S = vecops::Add(S, vecops::Scale(WorldRay(pose, obs.corrected, obs.focal, obs.aspect), obs.weight));
    }
    Vector P;
    if (!FarZWTPoint(phase, setup, S, P)) {
        WriteZWTFailure(phase, setup);
        return;
    }
    WriteZWT(phase, setup, P, 1, ZWTError(phase, setup, observations, P), &setup.wantFar);
}

bool Triangulate(const Tab<ZWTObservation>& observations, Vector& P) {
    PointNormals normals;
    int rows = 0;
    for (int i = 0; i < observations.count; ++i) {
        const ZWTObservation& obs = observations[i];
        const Transform& M = obs.projection;
        const double w = obs.weight, u = obs.corrected.x, v = obs.corrected.y;
        const Vector C0 = Column(M, 0), C1 = Column(M, 1), C2 = Column(M, 2);
        // From u = (P·C0 + t0) / (P·C2 + t2), multiplying out the depth gives a row linear in P:
        // P·(C0 - u·C2) = u·t2 - t0. The v row does the same with anamorph added to the depth.
        normals.AddRow(vecops::Scale(vecops::Sub(C0, vecops::Scale(C2, u)), w), w * (u * M.t[2] - M.t[0]));
        normals.AddRow(vecops::Scale(vecops::Sub(C1, vecops::Scale(C2, v)), w),
                       w * ((obs.anamorph + M.t[2]) * v - M.t[1]));
        rows += 2;
    }
    // One observation gives two rows for three unknowns, so at least two are needed. Any dropped
    // direction, such as from parallel rays, also counts as failure.
    return rows > 3 && normals.Solve(P) == 0;
}

Vector WithoutLocked(Vector J, const ZWTLock& lock) {
    // With a zero derivative on a locked axis, the rows carry no information about moving along
    // it.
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
            // The vertical coordinate is divided by its own depth, q2 + anamorph; without an
            // anamorph term both axes share g.
            const double h = obs.anamorph == 0 ? g : Reciprocal(q2 + obs.anamorph);
            const double up = g * (vecops::Dot(P, C0) + M.t[0]);
            const double vp = h * (vecops::Dot(P, C1) + M.t[1]);
            // The aspect factor puts the horizontal residual in the vertical one's unit, and the
            // extra reciprocal depth makes distant views count for less.
            const double au = obs.weight * obs.aspect * g, av = obs.weight * h;
            const Vector Ju = vecops::Scale(vecops::Sub(C0, vecops::Scale(C2, up)), au * g);
            const Vector Jv = vecops::Scale(vecops::Sub(C1, vecops::Scale(C2, vp)), av * h);
            normals.AddRow(WithoutLocked(Ju, lock), au * (obs.corrected.x - up));
            normals.AddRow(WithoutLocked(Jv, lock), av * (obs.corrected.y - vp));
        }
        Vector delta;
        const int dropped = normals.Solve(delta);
        // A negative result is a failed solve and 3 means no direction could be determined, as
        // when all axes are locked. P then keeps its value from the step before.
        if (dropped < 0 || dropped == 3) return;
        P = vecops::Add(P, delta);
        if (kStepFraction * setup.worldSize > vecops::Length(delta)) return;
    }
}

void SolveNear(Phase& phase, const ZWTSetup& setup, const Tab<ZWTObservation>& observations) {
    Vector P;
    if (!Triangulate(observations, P)) {
        WriteZWTFailure(phase, setup);
        return;
    }
    const ZWTLock lock = ZWTLock::Read(phase, setup);
    // Locks go in before the refinement, so the free axes are fitted around the locked values
    // instead of around the triangulated ones.
    lock.Apply(P);
    Refine(setup, observations, lock, P);
    WriteZWT(phase, setup, P, 1, ZWTError(phase, setup, observations, P), &setup.wantFar);
}

}  // namespace

void SolveZWT(Phase& phase, const ZWTSetup& setup, const Tab<ZWTObservation>& observations) {
    if (setup.wantFar)
        (setup.vr ? SolveVRFarZWT : SolveFar)(phase, setup, observations);
    else
        (setup.vr ? SolveVRNearZWT : SolveNear)(phase, setup, observations);
}

void Phase::RunZWT(TkInt tracker) {
    ZWTSetup setup;
    if (!ReadZWTRelations(*this, tracker, setup)) return;
    // A tracker with a stereo partner leaves here, ahead of the history and VR tests, so neither
    // is applied to a pair in this method.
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
    SolveZWT(*this, setup, observations);
}
