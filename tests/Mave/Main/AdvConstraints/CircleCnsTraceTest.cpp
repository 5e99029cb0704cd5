/*
 * Checks the circle constraint against points generated on one known tilted circle, or on a simple
 * circle in the world x-y plane. ShapeScene makes a tracker of each point, activation estimates
 * centre, angles and radius from them, and ErrorSum evaluates the fit. ErrorSum also updates the
 * member that fixes the rotation about the normal, so the tests on that reference call it for its
 * side effect. Mesh and per-tracker error depend on BackLoad having stored the solution first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Mave/Main/AdvConstraints/AdvCnsShapes.h"
#include "Mave/Main/AdvConstraints/CircleCnsTrace.h"
#include "ShapeScene.h"

namespace {

using namespace vecops;

// A tilted circle: centre, unit axes spanning its plane, radius.
const Vector kC{1, -2, 0.5};
// kU and kV must stay perpendicular unit vectors, or OnCircle would trace an ellipse. kN is their
// cross product.
const Vector kU{0.6, 0.8, 0}, kV{-0.8 * 0.8, 0.6 * 0.8, 0.6}, kN{0.8 * 0.6, -0.6 * 0.6, 0.8};
constexpr double kR = 1.5;

Vector OnCircle(double angle) {
    return Add(kC, Add(Scale(kR * std::cos(angle), kU), Scale(kR * std::sin(angle), kV)));
}

// The sign of the normal is left open by taking the absolute dot product: the same circle can be
// described from either side, and the order of the members may decide which one comes out.
void ExpectCircle(CnsTrace& c) {
    ExpectNear(c.results[0], kC);
    EXPECT_NEAR(c.results[2].x, kR, 1e-9);
    EXPECT_NEAR(std::fabs(Dot(ShapeAxis(c.results[1], 2), kN)), 1, 1e-9);
}

TEST(CircleCnsTrace, TheEstimateIsTheCircleThroughTheMembersInAnyOrder) {
    const std::vector<std::vector<double>> kOrders = {
        {0.1, 2.0, 4.0}, {4.0, 0.1, 2.0, 5.5, 1.0}, {3.0, 0.2, 1.1, 5.0}};
    for (const auto& angles : kOrders) {
        std::vector<Vector> points;
        for (double a : angles) points.push_back(OnCircle(a));
        ShapeScene t("C1", "Circle", points);
        ASSERT_EQ(t.Activate(), 1);
        ExpectCircle(t.Trace());
        t.Trace().frozen = 1;  // the member rows only: the reference row need not start at zero
        EXPECT_NEAR(t.ErrorSum(), 0, 1e-20);
        EXPECT_LT(t.TextValue(), 1e-12) << t.Text();
    }
}

// The mean of the four points is the origin. Member 0 at (2, 0, 0) lies on local minus x when the
// local x axis is (-1, 0, 0); once it drops out, member 1 at (0, 2, 0) takes over and the axis
// becomes (0, -1, 0), with the centre unmoved.
TEST(CircleCnsTrace, TheReferenceMemberSitsOnMinusXAndMovesOnWhenItDrops) {
    // Points in the world x-y plane, the first on the +x side of their mean.
    ShapeScene t("C1", "Circle", {{2, 0, 0}, {0, 2, 0}, {-2, 0, 0}, {0, -2, 0}});
    ASSERT_EQ(t.Activate(), 1);
    auto& circle = static_cast<CircleCnsTrace&>(t.Trace());
    EXPECT_EQ(circle.zeroRefIdx, 0);
    ExpectNear(ShapeAxis(circle.results[1], 0), {-1, 0, 0});
    t.Point(t.trackers[0]).active = 0;
    t.ErrorSum();
    EXPECT_EQ(circle.zeroRefIdx, 1);
    ExpectNear(ShapeAxis(circle.results[1], 0), {0, -1, 0});
    ExpectNear(circle.results[0], {0, 0, 0});
    // The save is taken while member 1 is the reference. Bringing member 0 back moves the
    // reference to 0, so the restore has something to undo.
    circle.Save();
    t.Point(t.trackers[0]).active = 1;
    t.ErrorSum();
    EXPECT_EQ(circle.zeroRefIdx, 0);
    circle.Restore();
    EXPECT_EQ(circle.zeroRefIdx, 1) << "a rejected step restores the reference";
}

// Points on one line determine no circle, however many there are, and two active points leave it
// open as well. With no active member there is nothing to average and the text shows nan.
TEST(CircleCnsTrace, CollinearOrTooFewMembersDoNotActivate) {
    ShapeScene line("C1", "Circle", {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}});
    EXPECT_EQ(line.Activate(), 0);
    ShapeScene two("C1", "Circle", {OnCircle(0), OnCircle(1), OnCircle(2)});
    two.Point(two.trackers[2]).active = 0;
    EXPECT_EQ(two.Activate(), 0);
    for (int i = 0; i < 3; ++i) two.Point(two.trackers[i]).active = 0;
    EXPECT_EQ(two.Text(), "nan wcu");
}

TEST(CircleCnsTrace, TheDiskMeshIsMadeOnceAndCoversTheCircle) {
    ShapeScene t("C1", "Circle", {OnCircle(0), OnCircle(2), OnCircle(4)});
    t.rows.SetI(t.row, kAdvCnsMakeMesh, 1);
    ASSERT_EQ(t.Activate(), 1);
    t.BackLoad();
    t.BackLoad();
    ASSERT_EQ(t.MeshCount(), 1);
    EXPECT_EQ(t.MeshText(0, kMeshName), "C1Circle");
    EXPECT_EQ(t.MeshText(0, kMeshKind), "Disk");
    EXPECT_EQ(t.s.app.GetI(kMeshRoot, 0, kMeshPrimitive), 11);
    // The disk is scaled by the diameter, 2 * 1.5 = 3, in both directions of its plane.
    ExpectNear(t.MeshVector(0, kMeshScale), {2 * kR, 2 * kR, 5});
    EXPECT_EQ(t.s.app.GetI(kAdvCnsRoot, t.row, kAdvCnsSolveCode), 8);
    Transform placed;
    ReadDatum(&t.s.app, kMeshRoot, 0, kMeshTransform, &placed, sizeof placed);
    ExpectNear(Map({0, 0, 0}, placed), kC);
}

// A member may slide along the circle at no cost: tracker 0 moves from angle 0 to angle 1 and is
// then lifted 0.3 along the normal, and just the 0.3 counts.
TEST(CircleCnsTrace, PerTrackerErrorIsTheDistanceToTheStoredCircle) {
    ShapeScene t("C1", "Circle", {OnCircle(0), OnCircle(2), OnCircle(4)});
    ASSERT_EQ(t.Activate(), 1);
    t.BackLoad();
    PassThruPhase writer(&t.s.app);
    writer.SetTrackerSolvePos(t.trackers[0], Add(OnCircle(1), Scale(0.3, kN)), 1);
    // The text starts with content to show that the error is appended and does not replace what is
    // there.
    RString text = "x ";
    gCircleCnsDesc.PerTrackerError(&t.s.app, t.row, t.trackers[0], text);
    EXPECT_STREQ(text.Text(), "x 0.3 wcu");
    writer.SetTrackerSolvePos(t.trackers[1], OnCircle(1), 0);
    text = "";
    gCircleCnsDesc.PerTrackerError(&t.s.app, t.row, t.trackers[1], text);
    EXPECT_STREQ(text.Text(), "") << "unsolved";
}

}  // namespace
