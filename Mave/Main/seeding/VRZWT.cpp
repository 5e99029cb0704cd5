// Phase::RunVRZWT: the 3-D point of a zero-weighted tracker of a 360VR shot, from its tracked
// positions taken as directions on the sphere: the mean world direction when far, else the point
// nearest all viewing rays by one linear solve in which locked axes are heavy extra rows.

#include <cmath>
#include <initializer_list>

#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/seeding/VRDirection.h"
#include "Mave/Main/seeding/ZWTLock.h"
#include "Mave/Main/seeding/ZWTSolve.h"

namespace {

Vector Translation(const Transform& M) { return {M.t[0], M.t[1], M.t[2]}; }

// The world (or object) ray direction of an observation.
Vector RayDirection(const ZWTObservation& obs) {
    return MapNoTrans(VRDirection(obs.raw.x, obs.raw.y), obs.projection);
}

// The RMS of the sines of the angles between the observed directions and those to P, in the unit of
// the normalised image coordinates. An observation from P's own position has no angle and is left out.
double VRError(const ZWTSetup& setup, const Tab<ZWTObservation>& observations, const Vector& P) {
    double E = 0, weights = 0;
    for (int i = 0; i < observations.count; ++i) {
        const ZWTObservation& obs = observations[i];
        const Vector from = setup.wantFar ? P : vecops::Sub(P, Translation(obs.projection));
        const Vector q = MapNoTrans(from, obs.projection.Inv());
        const Vector d = VRDirection(obs.raw.x, obs.raw.y);
        const double qq = vecops::Dot(q, q) * vecops::Dot(d, d);
        if (qq == 0) continue;
        const Vector c = vecops::Cross(q, d);
        const double w2 = obs.weight * obs.weight;
        E += w2 * vecops::Dot(c, c) / qq;
        weights += w2;
    }
    return weights != 0 ? std::sqrt(E / weights) / M_PI : E;
}

}  // namespace

void SolveVRFarZWT(Phase& phase, const ZWTSetup& setup, const Tab<ZWTObservation>& observations) {
    Vector S = {0, 0, 0};
    for (int i = 0; i < observations.count; ++i)
        S = vecops::Add(S, vecops::Scale(RayDirection(observations[i]), observations[i].weight));
    Vector P;
    if (!FarZWTPoint(phase, setup, S, P)) {
        WriteZWTFailure(phase, setup);
        return;
    }
    WriteZWT(phase, setup, P, 1, VRError(setup, observations, P), &setup.wantFar);
}

void SolveVRNearZWT(Phase& phase, const ZWTSetup& setup, const Tab<ZWTObservation>& observations) {
    PointNormals normals;
    int rows = 0;
    for (int i = 0; i < observations.count; ++i) {
        const ZWTObservation& obs = observations[i];
        const Vector D = RayDirection(obs), c = Translation(obs.projection);
        Vector e1, e2;
        VRTangentBasis(D, e1, e2);
        for (const Vector& e : {e1, e2})
            normals.AddRow(vecops::Scale(e, obs.weight), obs.weight * vecops::Dot(e, c));
        rows += 2;
    }
    // A locked axis is pulled to its value by a row as heavy as all the rows before it.
    const ZWTLock lock = ZWTLock::Read(phase, setup);
    Vector value = {0, 0, 0};
    lock.Apply(value);
    for (int k = 0; k < 3; ++k) {
        if (!lock.Locks(k)) continue;
        Vector axis = {0, 0, 0};
        vecops::At(axis, k) = rows;
        normals.AddRow(axis, rows * vecops::At(value, k));
        ++rows;
    }
    Vector P;
    if (rows <= 3 || normals.Solve(P) != 0) {
        WriteZWTFailure(phase, setup);
        return;
    }
    WriteZWT(phase, setup, P, 1, VRError(setup, observations, P), &setup.wantFar);
}

void Phase::RunVRZWT(TkInt tracker) {
    ZWTSetup setup;
    if (!ReadZWTRelations(*this, tracker, setup) || !GetObjHasHistory(setup.object, 1)) return;
    ReadZWTShot(*this, setup);
    setup.vr = 1;
    Tab<ZWTObservation> observations;
    CollectZWTObservations(*this, setup, observations);
    SolveZWT(*this, setup, observations);
}
