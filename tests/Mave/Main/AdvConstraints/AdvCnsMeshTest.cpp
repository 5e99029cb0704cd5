/*
 * Checks the mesh that a constraint row can get for its solved shape. BackLoadCnsMesh is tested as
 * a whole, with its make-mesh switch; then FindOrMakeAdvCnsMesh and PlaceAdvCnsMesh are called in
 * that order, since the second needs the mesh index that the first returns. The row keeps the link
 * to its mesh, which is what prevents a second one.
 */
#include <gtest/gtest.h>

#include "CnsRows.h"
#include "Mave/Main/AdvConstraints/AdvCnsMesh.h"
#include "Mave/Main/mesh/MeshRecord.h"
#include "Mave/Main/numerics/Transform.h"
#include "TraceScene.h"
#include "tests/Mave/Main/solver/SolverScene.h"

namespace {

TEST(AdvCnsMesh, TheMeshIsMadeOnlyWhenAskedAndAttachedOnlyToAMovingObject) {
    struct Case {
        bool onObject;
        int makeMesh;
    } kCases[] = {{false, 1}, {true, 1}, {true, 0}};
    for (const Case& c : kCases) {
        SolverScene s;
        const Pint object = c.onObject ? s.AddObject() : 0;
        CnsRows rows(s.app);
        const int row = rows.Add("R1", "Rectangular", {}, {}, object);
        rows.SetI(row, kAdvCnsMakeMesh, c.makeMesh);
        const AdvCnsMeshKind plane{"Plane", 2, "Plane"};
        const Transform shift{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 5, 0}};
        // The second pass has to find the first one's mesh through the row, so the count below
        // stays 1.
        for (int pass = 0; pass < 2; ++pass)
            BackLoadCnsMesh(&s.phase, row, plane, {1, 2, 3}, {0, 0, 0}, {4, 3, 5}, shift);
        if (!c.makeMesh) {
            EXPECT_EQ(s.app.GetCount(kMeshRoot), 0);
            continue;
        }
        ASSERT_EQ(s.app.GetCount(kMeshRoot), 1);
        EXPECT_EQ(s.app.GetAdvCnsMesh(row), 0);
        // Without a moving object the mesh is attached to nothing, -1; otherwise it takes the
        // object's index.
        EXPECT_EQ(s.app.GetI(kMeshRoot, 0, kMeshObject), c.onObject ? object : -1);
        EXPECT_EQ(s.app.GetI(kMeshRoot, 0, kMeshColour) & ~0xffffff, 0);
        EXPECT_EQ(s.app.GetI(kMeshRoot, 0, kMeshTwoSided), 1);
        RString name;
        s.app.GetRS(name, kMeshRoot, 0, kMeshName);
        EXPECT_STREQ(name.Text(), "R1Plane");
        Transform placed;
        ReadDatum(&s.app, kMeshRoot, 0, kMeshTransform, &placed, sizeof placed);
        EXPECT_EQ(placed.t[0], 1);
        // The shift moves the position: 2 + 5 = 7 in y, with x and z as given.
        EXPECT_EQ(placed.t[1], 7);
        EXPECT_EQ(placed.t[2], 3);
    }
}

// The three values end up as the suffix of the mesh name ("A" + "Circle"), the primitive number
// and the kind text.
constexpr AdvCnsMeshKind kDisk{"Circle", 11, "Disk"};

TEST(AdvCnsMesh, MadeOnceNamedByTheKindAndAttachedOnlyToAMovingObject) {
    TraceScene t;
    const Pint object = t.s.AddObject();
    const TkInt moving = t.s.AddTracker(object, kEveryFrame);
    const int onCamera = t.rows.Add("A", "Circle", t.First(3));
    const int onObject = t.rows.Add("B", "Circle", t.rows.Trackers({moving}), {}, object);
    QvoI& app = t.s.app;
    const Mint first = FindOrMakeAdvCnsMesh(&app, onCamera, kDisk);
    ASSERT_GE(first, 0);
    EXPECT_EQ(FindOrMakeAdvCnsMesh(&app, onCamera, kDisk), first) << "found again through the row";
    RString text;
    app.GetRS(text, kMeshRoot, first, kMeshName);
    EXPECT_STREQ(text.Text(), "ACircle");
    app.GetRS(text, kMeshRoot, first, kMeshKind);
    EXPECT_STREQ(text.Text(), "Disk");
    EXPECT_EQ(app.GetI(kMeshRoot, first, kMeshPrimitive), 11);
    EXPECT_EQ(app.GetI(kMeshRoot, first, kMeshTwoSided), 1);
    EXPECT_EQ(app.GetI(kMeshRoot, first, kMeshColour) & ~0xFFFFFF, 0);
    EXPECT_EQ(app.GetI(kMeshRoot, first, kMeshObject), -1);
    const Mint second = FindOrMakeAdvCnsMesh(&app, onObject, kDisk);
    // A second row of the same kind gets its own mesh.
    EXPECT_NE(second, first);
    EXPECT_EQ(app.GetI(kMeshRoot, second, kMeshObject), object);

    const Transform xf = AdvCnsShapeTransform({0, 0, 0}, {1, 2, 3});
    // The scale goes to its own field and not into the matrix: r[0][0] stays 1 although the x
    // scale is 2.
    PlaceAdvCnsMesh(&app, second, xf, {2, 2, 5});
    Transform placed;
    Vector scale;
    ReadDatum(&app, kMeshRoot, second, kMeshTransform, &placed, sizeof placed);
    ReadDatum(&app, kMeshRoot, second, kMeshScale, &scale, sizeof scale);
    EXPECT_EQ(placed.t[2], 3);
    EXPECT_EQ(placed.r[0][0], 1);
    EXPECT_EQ(scale.z, 5);
    EXPECT_EQ(app.GetI(kMeshRoot, second, kMeshPlacementLock), 1);
}

}  // namespace
