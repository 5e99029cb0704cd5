#pragma once
// The perspective solve of a zero-weighted tracker from its observations: a far direction, or a linear
// triangulation refined by Gauss-Newton steps; the result (or the failure) is written to the setup's
// tracker and partner. On a 360VR shot the points are solved from directions on the sphere.

#include "Mave/Main/numerics/Matrix3.h"
#include "Mave/Main/seeding/ZWTObservations.h"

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
        const int dropped = N.Axb(x, b, -1e-6, nullptr);
        X = {x.data[0], x.data[1], x.data[2]};
        return dropped;
    }
};

void SolveZWT(Phase& phase, const ZWTSetup& setup, const Tab<ZWTObservation>& observations);

// The 360VR forms, which SolveZWT chooses on a 360VR setup: the raw tracked positions are
// equirectangular directions, each observation's projection is the pose it is viewed through, and the
// near solve is one linear solve in which locked axes are heavy extra rows.
void SolveVRFarZWT(Phase& phase, const ZWTSetup& setup, const Tab<ZWTObservation>& observations);
void SolveVRNearZWT(Phase& phase, const ZWTSetup& setup, const Tab<ZWTObservation>& observations);
