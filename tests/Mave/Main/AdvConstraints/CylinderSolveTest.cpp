/*
 * Runs whole solves on a scene whose members lie on a known cylinder and checks that the
 * constraint brings them closer to one. ShapeSolvePair runs the solves, and CylinderMiss scores
 * member positions by a fit of their own, independent of the cylinder the solve wrote. That
 * written cylinder is then compared with the true one, which Match first carries into the solve's
 * position, direction and scale.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Mave/Main/AdvConstraints/AdvCnsOrientation.h"
#include "Mave/Main/AdvConstraints/CylinderEst.h"
#include "Mave/Main/numerics/VectorOps.h"
#include "ShapeSolve.h"

namespace {

using vecops::Cross;
using vecops::Dot;
using vecops::Length;

constexpr int kMembers = 24;

// The root-mean-square distance of the points from their own best-fitting cylinder.
double CylinderMiss(const std::vector<Vector>& points) {
    CylinderEstData fit;
    // A set that cannot be fitted gets a huge miss, so it can never pass as the better one.
    if (!EstimateCylinder(points, fit)) return 1e30;
    double m[9];
    AdvCnsOrientation({fit.v[3], fit.v[4], fit.v[5]}, m);
    const Vector C{fit.v[0], fit.v[1], fit.v[2]}, axis{m[6], m[7], m[8]};
    double sum = 0;
    for (const Vector& p : points) {
        const double e = Length(Cross(p - C, axis)) - fit.v[6];
        sum += e * e;
    }
    return std::sqrt(sum / points.size());
}

TEST(CylinderSolve, WeightedMembersLandOnTheTrueCylinder) {
    const Vector centre{0.1, 7.5, 0}, axis = vecops::Normalized({0.1, 0.05, 1});
    const double radius = 1.2;
    // The axis is nearly along z, so its cross product with y is well away from zero and can be
    // normalised.
    const Vector u = vecops::Normalized(Cross(axis, {0, 1, 0})), v = Cross(axis, u);
    std::vector<Vector> placed;
    for (int i = 0; i < kMembers; ++i) {
        // The half of the surface that faces the camera, at heights from -1.5 to 1.5.
        const double theta = 3.6 + 2.2 * i / (kMembers - 1.0), h = -1.5 + 3.0 * ((i * 7) % kMembers) / (kMembers - 1.0);
        // Since 7 and 24 share no factor, every height is used once and height does not climb with
        // the angle: member 1 takes step 7, which is -1.5 + 3·7/23, about -0.59.
        placed.push_back(centre + (radius * std::cos(theta)) * u + (radius * std::sin(theta)) * v + h * axis);
    }
    ShapeSolvePair solves;
    solves.Run(ShapeSceneSpec(50, placed), "cylinder", "Cylinder", kMembers);
    // A fatal failure inside Run ends only Run, so the test has to stop here itself before reading
    // results.
    if (HasFatalFailure()) return;
    solves.ExpectMembersFitBetter(kAdvResultRound, kMembers, CylinderMiss);
    const ShapeSolve& held = solves.held;
    const int row = solves.row;

    // The written cylinder against the true one carried into the solve's world.
    Vector C{0, 0, 0}, angles{0, 0, 0}, radii{0, 0, 0};
    ReadDatum(&held.app, kAdvCnsRoot, row, kAdvCnsResult0, &C, sizeof C);
    ReadDatum(&held.app, kAdvCnsRoot, row, kAdvCnsResult0 + 1, &angles, sizeof angles);
    ReadDatum(&held.app, kAdvCnsRoot, row, kAdvCnsResult0 + 2, &radii, sizeof radii);
    double m[9];
    AdvCnsOrientation(angles, m);
    const Vector solvedAxis{m[6], m[7], m[8]};
    const PointMatch match = solves.Match();
    const Vector trueAxis = match.Direction(axis);
    const double size = solves.truth.size * match.scale;
    // The absolute value ignores the axis's sense, and the cap at 1 keeps rounding from making
    // acos return NaN. The limit is half a degree.
    EXPECT_LT(std::acos(std::fmin(1.0, std::fabs(Dot(solvedAxis, trueAxis)))) * 57.29577951308232, 0.5);
    // Only the distance between the axes counts, as the written point may sit at another height.
    // Lengths are judged against one percent of the object's size in the solve's scale.
    EXPECT_LT(Length(Cross(C - match.Point(centre), trueAxis)), 0.01 * size);
    EXPECT_LT(std::fabs(radii.x - radius * match.scale), 0.01 * size);
    solves.ExpectCameraNoWorse();
}

}  // namespace
