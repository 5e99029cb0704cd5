/*
 * Checks the constraint that fits a rectangle to four corner trackers given in order round the
 * outline. Activation estimates the centre, orientation and side lengths as results 0, 1 and 2,
 * which the error sum and text use, and BackLoad writes them to the scene with an optional plane
 * mesh. Activate therefore comes before the results are read. The per-tracker text works from
 * solved positions in the scene instead.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Mave/Main/AdvConstraints/AdvCnsShapes.h"
#include "ShapeScene.h"

namespace {

using namespace vecops;

const Vector kC{1, 2, -1};
// The axes are orthonormal and right-handed, with kU x kV = (0.48, -0.36, 0.8) = kN, and none lies
// along a world axis, so a mix-up of axes would show.
const Vector kU{0.6, 0.8, 0}, kV{-0.8 * 0.8, 0.6 * 0.8, 0.6}, kN{0.8 * 0.6, -0.6 * 0.6, 0.8};
constexpr double kSx = 3, kSy = 2;

Vector Corner(double x, double y) { return Add(kC, Add(Scale(x * kSx, kU), Scale(y * kSy, kV))); }

// The corners go round the outline: edge 0-1 has length kSx and edge 1-2 has length kSy. Any other
// order would make a diagonal count as a side.
std::vector<Vector> Corners() {
    return {Corner(-0.5, -0.5), Corner(0.5, -0.5), Corner(0.5, 0.5), Corner(-0.5, 0.5)};
}

TEST(RectangularTrace, AnExactRectangleIsReproducedInEitherDirection) {
    ShapeScene t("R1", "Rectangular", Corners());
    ASSERT_EQ(t.Activate(), 1);
    CnsTrace& r = t.Trace();
    ExpectNear(r.results[0], kC);
    ExpectNear(r.results[2], {kSx, kSy, 0});
    ExpectNear(ShapeAxis(r.results[1], 0), kU);
    ExpectNear(ShapeAxis(r.results[1], 2), kN);
    EXPECT_NEAR(t.ErrorSum(), 0, 1e-20);
    EXPECT_LT(t.TextValue(), 1e-12);

    std::vector<Vector> reversed = Corners();
    // Corner 0 stays first but the walk now goes the other way. The first edge becomes the side of
    // length 2, so the sizes swap, and the normal turns over.
    std::swap(reversed[1], reversed[3]);
    ShapeScene back("R1", "Rectangular", reversed);
    ASSERT_EQ(back.Activate(), 1);
    ExpectNear(back.Trace().results[0], kC);
    ExpectNear(back.Trace().results[2], {kSy, kSx, 0});
    ExpectNear(ShapeAxis(back.Trace().results[1], 2), Scale(-1.0, kN));
    EXPECT_NEAR(back.ErrorSum(), 0, 1e-20);
}

TEST(RectangularTrace, TheTextMeasuresCornerAnglesDiagonalsAndTaper) {
    std::vector<Vector> points = {{0, 0, 0}, {3, 0, 0}, {3, 2, 0}, {0, 2, 0}};
    ShapeScene t("R1", "Rectangular", points);
    ASSERT_EQ(t.Activate(), 1);
    EXPECT_EQ(t.Text(), "RMS: 0 wcu. (0.0000 deg; Diag: 0.000%, Trap: 0.000%)");
    // Corner 2 pulled out along the diagonal: the diagonals differ and the sides taper.
    t.Point(t.trackers[2]).cur = Add(points[2], Scale(0.1, Sub(points[2], {1.5, 1, 0})));
    const std::string text = t.Text();
    EXPECT_EQ(text.rfind("RMS: ", 0), 0u) << text;
    EXPECT_EQ(text.find("(0.0000 deg"), std::string::npos) << text;
    // The pulled diagonal grows from 3.606 to 3.786 while the other stays at 3.606, which is 5
    // percent more.
    EXPECT_NE(text.find("Diag: 5.000%"), std::string::npos) << text;
    // Corners at one point: no diagonal and no taper, spelled as every kind spells not a number.
    for (TkInt k : t.trackers) t.Point(k).cur = points[0];
    const std::string atOnePoint = t.Text();
    EXPECT_NE(atOnePoint.find("Diag: nan%, Trap: nan%)"), std::string::npos) << atOnePoint;
    // A NaN from 0/0 can have its sign bit set, which some C libraries print as "-nan".
    EXPECT_EQ(atOnePoint.find("-nan"), std::string::npos) << atOnePoint;
    // The points are put back first, so that the nan values below come from the absent member
    // alone.
    for (int j = 0; j < 4; ++j) t.Point(t.trackers[j]).cur = points[j];
    t.Camera().constraints[0]->members[3] = nullptr;
    EXPECT_EQ(t.Text(), "RMS: nan wcu. (nan deg; Diag: nan%, Trap: nan%)") << "a member without a point";
}

TEST(RectangularTrace, ThreeActiveCornersDoNotActivate) {
    ShapeScene t("R1", "Rectangular", Corners());
    t.Point(t.trackers[3]).active = 0;
    EXPECT_EQ(t.Activate(), 0);
    t.BackLoad();
    EXPECT_EQ(t.s.app.GetI(kAdvCnsRoot, t.row, kAdvCnsSolveCode), 0);
}

TEST(RectangularTrace, ThePlaneMeshCoversTheRectangleAndPerTrackerErrorsReadTheScene) {
    ShapeScene t("R1", "Rectangular", Corners());
    t.rows.SetI(t.row, kAdvCnsMakeMesh, 1);
    ASSERT_EQ(t.Activate(), 1);
    t.BackLoad();
    // The repeated back-load must reuse the mesh of the first, as the count of one below shows.
    t.BackLoad();
    ASSERT_EQ(t.MeshCount(), 1);
    EXPECT_EQ(t.MeshText(0, kMeshName), "R1Plane");
    EXPECT_EQ(t.MeshText(0, kMeshKind), "Plane");
    EXPECT_EQ(t.s.app.GetI(kMeshRoot, 0, kMeshPrimitive), 2);
    ExpectNear(t.MeshVector(0, kMeshScale), {kSx, kSy, 5});
    Transform placed;
    ReadDatum(&t.s.app, kMeshRoot, 0, kMeshTransform, &placed, sizeof placed);
    // The corner is given at full size, (1.5, 1, 0), because the transform holds rotation and
    // translation while the side lengths are in kMeshScale.
    ExpectNear(Map({0.5 * kSx, 0.5 * kSy, 0}, placed), Corner(0.5, 0.5));

    PassThruPhase writer(&t.s.app);
    const std::vector<Vector> corners = Corners();
    for (int j = 0; j < 4; ++j) writer.SetTrackerSolvePos(t.trackers[j], corners[j], 1);
    RString text;
    gRectangularDesc.PerTrackerError(&t.s.app, t.row, t.trackers[1], text);
    EXPECT_STREQ(text.Text(), "0 wcu (0.0000 deg)");
    // The angle at corner 1 needs its neighbours 0 and 2. With corner 2 unsolved the distance is
    // still reported, but the angle is left out.
    writer.SetTrackerSolvePos(t.trackers[2], corners[2], 0);
    text = "";
    gRectangularDesc.PerTrackerError(&t.s.app, t.row, t.trackers[1], text);
    EXPECT_STREQ(text.Text(), "0 wcu") << "a neighbour unsolved: no angle";
}

}  // namespace
