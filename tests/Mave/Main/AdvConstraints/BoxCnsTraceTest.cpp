/*
 * Checks the box constraint against one known tilted box whose eight corners serve as tracker
 * positions. TrueCorner maps box coordinates into the world, Corners lists the corners in either
 * winding, and ShapeScene turns that list into trackers and a constraint row. The tests edit the
 * trackers or the stored results, activate the trace and compare its results: vector 0 is the
 * bottom-face centre, 1 the angles and 2 the sizes. Tests that look at the scene itself call
 * BackLoad after activation, because that step writes the solution out.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Mave/Main/AdvConstraints/AdvCnsShapes.h"
#include "Mave/Main/AdvConstraints/BoxCnsTrace.h"
#include "ShapeScene.h"

namespace {

using namespace vecops;

// A tilted box: bottom-face centre, axes and sizes, and its corners in the counter-clockwise order of
// the corner table (seen from the top).
const Vector kB{1, 2, 3};
// The three axes are unit length and right-handed, kZ being the cross product of kX and kY. An
// edit to one must keep this, or ShapeAngles could not represent the frame and the expected axes
// would be unreachable.
const Vector kX{0.6, 0.8, 0}, kY{-0.8 * 0.8, 0.6 * 0.8, 0.6}, kZ{0.8 * 0.6, -0.6 * 0.6, 0.8};
const Vector kSize{2, 1.5, 1};

// x and y run from -0.5 to 0.5 but z from 0 to 1, because kB lies in the bottom face and not at
// the middle of the box.
Vector TrueCorner(double x, double y, double z) {
    return Add(kB, Add(Scale(x * kSize.x, kX), Add(Scale(y * kSize.y, kY), Scale(z * kSize.z, kZ))));
}

// Entries 0 to 3 are the bottom face and 4 to 7 the top, each directly above its bottom partner.
// Clockwise keeps corner 0 and swaps 1 with 3 and 5 with 7, so tracker 1 then sits at (-0.5, 0.5)
// instead of (0.5, -0.5).
std::vector<Vector> Corners(bool clockwise) {
    const double xy[4][2] = {{-0.5, -0.5}, {0.5, -0.5}, {0.5, 0.5}, {-0.5, 0.5}};
    const int order[2][4] = {{0, 1, 2, 3}, {0, 3, 2, 1}};
    std::vector<Vector> corners;
    for (int z = 0; z < 2; ++z)
        for (int k : order[clockwise ? 1 : 0]) corners.push_back(TrueCorner(xy[k][0], xy[k][1], z));
    return corners;
}

TEST(BoxCnsTrace, EitherWindingGivesTheSameUprightBoxWithEveryCornerOnItsRow) {
    for (bool clockwise : {false, true}) {
        SCOPED_TRACE(clockwise ? "clockwise" : "counter-clockwise");
        ShapeScene t("B1", "Box", Corners(clockwise));
        ASSERT_EQ(t.Activate(), 1);
        CnsTrace& box = t.Trace();
        ExpectNear(box.results[0], kB);
        ExpectNear(box.results[2], kSize);
        for (int k = 0; k < 3; ++k) ExpectNear(ShapeAxis(box.results[1], k), k == 0 ? kX : k == 1 ? kY : kZ);
        EXPECT_NEAR(t.ErrorSum(), 0, 1e-20);
        EXPECT_LT(t.TextValue(), 1e-12) << t.Text();
    }
}

// The stored solution is exact, but the winding flag starts out opposite to the trackers. Reuse
// must therefore choose the flag again from the members; keeping the stale one would pair trackers
// 1 and 3 with each other's corners and leave a large error.
TEST(BoxCnsTrace, ReusedResultsTakeTheWindingThatFitsTheMembers) {
    for (bool clockwise : {false, true}) {
        SCOPED_TRACE(clockwise ? "clockwise" : "counter-clockwise");
        ShapeScene t("B1", "Box", Corners(clockwise));
        auto& box = static_cast<BoxCnsTrace&>(t.Trace());
        // A stored solution is reused when its type matches the type of the kind, so the two are
        // made equal before CheckActivation(1).
        box.previouslySolved = box.resultType;
        box.mirrored = clockwise ? 0 : 1;
        box.results[0] = kB;
        box.results[1] = ShapeAngles(kX, kY, kZ);
        box.results[2] = kSize;
        ASSERT_EQ(box.CheckActivation(1), 1);
        EXPECT_EQ(box.mirrored, clockwise ? 1 : 0);
        EXPECT_NEAR(t.ErrorSum(), 0, 1e-20);
    }
}

// Trackers 0, 1, 3 and 4 give the edges 0-1, 0-3 and 0-4, one per box axis. The whole bottom face
// has four members too but no vertical edge, so the height stays unknown and the number of members
// alone does not decide.
TEST(BoxCnsTrace, ActivationNeedsACompleteEdgeInEachDirection) {
    struct Case {
        std::vector<int> active;
        int activates;
    } kCases[] = {{{0, 1, 3, 4}, 1}, {{0, 1, 2, 3}, 0}, {{0, 1, 2}, 0}};
    for (const Case& c : kCases) {
        ShapeScene t("B1", "Box", Corners(false));
        for (int j = 0; j < 8; ++j)
            if (std::find(c.active.begin(), c.active.end(), j) == c.active.end())
                t.Point(t.trackers[j]).active = 0;
        EXPECT_EQ(t.Activate(), c.activates) << c.active.size();
        if (c.activates) ExpectNear(t.Trace().results[0], kB);
    }
}

// Trackers 0, 1, 3 and 4 stay active, which is just enough to solve the box. A placeholder has
// both active and nActive at zero, and its solved position is filled in from the box.
TEST(BoxCnsTrace, PlaceholdersOfASolvedBoxLandOnTheirCornersAndTheMeshIsMadeOnce) {
    for (bool clockwise : {false, true}) {
        SCOPED_TRACE(clockwise ? "clockwise" : "counter-clockwise");
        const std::vector<Vector> corners = Corners(clockwise);
        ShapeScene t("B1", "Box", corners);
        t.rows.SetI(t.row, kAdvCnsMakeMesh, 1);
        for (int j : {2, 6, 7}) {
            t.Point(t.trackers[j]).active = 0;
            t.Point(t.trackers[j]).nActive = 0;
        }
        t.Point(t.trackers[5]).active = 0;  // unsolved but tracked: not a placeholder
        ASSERT_EQ(t.Activate(), 1);
        // The second call repeats the same shift. Positions must end 10 above the corners, not 20,
        // and the mesh count must stay at 1.
        t.BackLoad({0, 0, 10});
        t.BackLoad({0, 0, 10});
        for (int j : {2, 6, 7}) {
            EXPECT_EQ(t.s.app.GetI(kAdvCnsTrackerRoot, t.trackers[j], kTrkSolvedState), 1) << j;
            EXPECT_EQ(t.s.app.GetI(kAdvCnsTrackerRoot, t.trackers[j], kTrkLocked), 1) << j;
            Vector solved;
            ReadDatum(&t.s.app, kAdvCnsTrackerRoot, t.trackers[j], kTrkSolvedPosition, &solved,
                      sizeof solved);
            ExpectNear(solved, Add(corners[j], {0, 0, 10}));
        }
        EXPECT_NE(t.s.app.GetI(kAdvCnsTrackerRoot, t.trackers[5], kTrkSolvedState), 1);

        ASSERT_EQ(t.MeshCount(), 1);
        EXPECT_EQ(t.MeshText(0, kMeshName), "B1Box");
        EXPECT_EQ(t.MeshText(0, kMeshKind), "Box");
        EXPECT_EQ(t.s.app.GetI(kMeshRoot, 0, kMeshPrimitive), 0);
        EXPECT_EQ(t.s.app.GetI(kMeshRoot, 0, kMeshPlacementLock), 1);
        EXPECT_EQ(t.s.app.GetI(kMeshRoot, 0, kMeshObject), -1) << "a camera's mesh stays unattached";
        EXPECT_EQ(t.s.app.GetAdvCnsMesh(t.row), 0);
        ExpectNear(t.MeshVector(0, kMeshScale), kSize);
        Transform placed;
        ReadDatum(&t.s.app, kMeshRoot, 0, kMeshTransform, &placed, sizeof placed);
        // Mesh coordinates have their origin at the bottom-face centre and are in world units, so
        // (1, 0.75, 1) is the top corner at x = y = 0.5. The shift given to BackLoad moves the
        // mesh along with the trackers.
        ExpectNear(Map({0.5 * kSize.x, 0.5 * kSize.y, kSize.z}, placed),
                   Add(TrueCorner(0.5, 0.5, 1), {0, 0, 10}));
    }
}

TEST(BoxCnsTrace, AnUnsolvedBoxLeavesItsPlaceholdersAloneAndItsTextIsNotANumber) {
    ShapeScene t("B1", "Box", Corners(false));
    for (int j = 0; j < 8; ++j) {
        t.Point(t.trackers[j]).active = 0;
        t.Point(t.trackers[j]).nActive = 0;
    }
    EXPECT_EQ(t.Activate(), 0);
    t.BackLoad();
    EXPECT_NE(t.s.app.GetI(kAdvCnsTrackerRoot, t.trackers[0], kTrkSolvedState), 1);
    EXPECT_EQ(t.Text(), "nan wcu");
}

// The descriptor works from the scene, not from the trace, so BackLoad has to store the box before
// the error is asked for.
TEST(BoxCnsTrace, PerTrackerErrorFindsTheCornerOfEitherWinding) {
    for (bool clockwise : {false, true}) {
        const std::vector<Vector> corners = Corners(clockwise);
        ShapeScene t("B1", "Box", corners);
        ASSERT_EQ(t.Activate(), 1);
        t.BackLoad();
        PassThruPhase writer(&t.s.app);
        for (int j = 0; j < 8; ++j) writer.SetTrackerSolvePos(t.trackers[j], corners[j], 1);
        // Tracker 1 is lifted 0.25 along the unit axis kZ, so its distance to its own corner is
        // 0.25. Measured against the corner of the other winding it would be about 2.51, the root
        // of 2² + 1.5² + 0.25².
        writer.SetTrackerSolvePos(t.trackers[1], Add(corners[1], Scale(0.25, kZ)), 1);
        RString text;
        gBoxCnsDesc.PerTrackerError(&t.s.app, t.row, t.trackers[1], text);
        EXPECT_STREQ(text.Text(), "0.25 wcu") << clockwise;
    }
}

}  // namespace
