#include <gtest/gtest.h>

#include "CnsRows.h"
#include "Mave/Main/AdvConstraints/AdvCnsMesh.h"
#include "Mave/Main/mesh/MeshRecord.h"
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
        const CnsMeshShape plane{"Plane", "Plane", 2};
        const Transform shift{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 5, 0}};
        for (int pass = 0; pass < 2; ++pass)
            BackLoadCnsMesh(&s.phase, row, plane, {1, 2, 3}, {0, 0, 0}, {4, 3, 5}, shift);
        if (!c.makeMesh) {
            EXPECT_EQ(s.app.GetCount(kMeshRoot), 0);
            continue;
        }
        ASSERT_EQ(s.app.GetCount(kMeshRoot), 1);
        EXPECT_EQ(s.app.GetAdvCnsMesh(row), 0);
        EXPECT_EQ(s.app.GetI(kMeshRoot, 0, kMeshObject), c.onObject ? object : -1);
        EXPECT_EQ(s.app.GetI(kMeshRoot, 0, kMeshColour) & ~0xffffff, 0);
        EXPECT_EQ(s.app.GetI(kMeshRoot, 0, kMeshTwoSided), 1);
        RString name;
        s.app.GetRS(name, kMeshRoot, 0, kMeshName);
        EXPECT_STREQ(name.Text(), "R1Plane");
        Transform placed;
        ReadDatum(&s.app, kMeshRoot, 0, kMeshTransform, &placed, sizeof placed);
        EXPECT_EQ(placed.t[0], 1);
        EXPECT_EQ(placed.t[1], 7);
        EXPECT_EQ(placed.t[2], 3);
    }
}

}  // namespace
