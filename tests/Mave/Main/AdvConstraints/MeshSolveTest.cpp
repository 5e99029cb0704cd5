/*
 * Solves a whole scene in which eight trackers sit on the corners of a posed box and are linked to
 * the vertices of a mesh of that box. It then checks how well the members keep the box shape and
 * where the mesh was placed. The solved world can differ from the true one by a similarity, so the
 * true place, size and axes pass through solves.Match() before they are compared.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "Mave/Main/AdvConstraints/AdvCnsOrientation.h"
#include "Mave/Main/AdvConstraints/MeshCns.h"
#include "Mave/Main/mesh/MeshRecord.h"
#include "ShapeSolve.h"

namespace {

using vecops::Length;

constexpr int kMembers = 8;

// The corners of a box of 2 x 1 x 1.5 about its centre, in mesh coordinates.
Vector Corner(int i) { return {i & 1 ? 1.0 : -1.0, i & 2 ? 0.5 : -0.5, i & 4 ? 0.75 : -0.75}; }

// The root-mean-square distance of the points from the best similarity copy of the corners.
double CopyMiss(const std::vector<Vector>& points) {
    std::vector<Vector> corners;
    for (int i = 0; i < kMembers; ++i) corners.push_back(Corner(i));
    // The match carries the corners onto the points, so a box that is moved, turned or resized as
    // a whole scores zero and what remains is distortion.
    const PointMatch match(corners, points);
    double sum = 0;
    for (int i = 0; i < kMembers; ++i) {
        const Vector d = points[i] - match.Point(corners[i]);
        sum += vecops::Dot(d, d);
    }
    return std::sqrt(sum / kMembers);
}

TEST(MeshSolve, WeightedLinkedTrackersPoseTheMeshAtTheTrueBox) {
    const Vector place{0.2, 7.5, -0.1}, angles{0.2, 0.5, -0.3};
    const double size = 1.1;
    std::vector<Vector> corners;
    for (int i = 0; i < kMembers; ++i) corners.push_back(PosedMeshPoint(Corner(i), place, angles, size));
    ShapeSolvePair solves;
    Mint mesh = -1;
    solves.Run(ShapeSceneSpec(40, corners), "meshlinked", "MeshLinked", kMembers, [&](CnsRows& rows, int row) {
        QvoI& app = rows.app;
        mesh = app.NewMesh();
        for (int i = 0; i < kMembers; ++i) {
            const Vector v = Corner(i);
            app.Set(DT_VEC, &v, sizeof v, kMeshRoot, mesh, kMeshVertices, i);
            // The same i serves as vertex and tracker index, which holds while the box members are
            // the first eight trackers of the scene.
            const int32_t link[3] = {0, i, i};  // shot, vertex, tracker
            app.Set(DT_MTLINK, link, sizeof link, kMeshRoot, mesh, kMeshLinks, i);
        }
        SetRUIDValue(&app, app.GetRUID(kMeshRoot, mesh, kMeshId), kAdvCnsRoot, row, kAdvCnsMesh);
    });
    // A fatal assertion inside a helper returns from that helper alone, so the test has to stop
    // here before it reads results that may not exist.
    if (HasFatalFailure()) return;
    solves.ExpectMembersFitBetter(kAdvResultShape, kMembers, CopyMiss);
    const ShapeSolve& held = solves.held;

    // The placed mesh against the true box carried into the solve's world.
    const PointMatch match = solves.Match();
    Transform placed;
    Vector scale;
    ReadDatum(&held.app, kMeshRoot, mesh, kMeshTransform, &placed, sizeof placed);
    ReadDatum(&held.app, kMeshRoot, mesh, kMeshScale, &scale, sizeof scale);
    EXPECT_NEAR(scale.x, size * match.scale, 0.01 * size * match.scale);
    // Exact equality is meant: one size is stored for all three axes.
    EXPECT_EQ(scale.y, scale.x);
    EXPECT_EQ(scale.z, scale.x);
    const Vector origin{placed.t[0], placed.t[1], placed.t[2]};
    EXPECT_LT(Length(origin - match.Point(place)), 0.01 * solves.truth.size * match.scale);
    double m[9];
    AdvCnsOrientation(angles, m);
    // Row k of either matrix is the direction of mesh axis k, so the rows are compared and not the
    // columns.
    for (int k = 0; k < 3; ++k) {
        const Vector trueAxis = match.Direction({m[3 * k], m[3 * k + 1], m[3 * k + 2]});
        const Vector solvedAxis{placed.r[k][0], placed.r[k][1], placed.r[k][2]};
        // Rounding can lift the dot product of two unit vectors just above 1, where acos gives NaN
        // and the comparison would fail for aligned axes. The factor turns radians into degrees.
        EXPECT_LT(std::acos(std::fmin(1.0, vecops::Dot(trueAxis, solvedAxis))) * 57.29577951308232, 0.5) << k;
    }
    solves.ExpectCameraNoWorse();
}

}  // namespace
