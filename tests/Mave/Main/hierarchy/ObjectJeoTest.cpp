/*
 * Tests the hierarchy data kept on scene objects: lock values and their enable keys, key frames,
 * attached meshes, the mesh stamp, the total error and the deformed state. Fields are written raw
 * by table, row and field number, then read through the scene's methods, so the tests also pin
 * down the storage layout. Table 1 holds the shot, 3 the objects and 4 the meshes; field numbers
 * mean something only within their table. SetUp gives every test the same shot and two objects,
 * and meshes are added where needed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "Mave/Main/scene/RUID.h"
#include "tests/Mave/Main/facets/FacetScene.h"

namespace {

// The top bit of an enable key says on; the bits below carry the frame, so 10 | kOn switches on at
// frame 10.
constexpr uint32_t kOn = 0x80000000u;

class ObjectJeo : public ::testing::Test {
  protected:
    // A shot covering frames 0 to 3 and two new objects on it.
    void SetUp() override {
        scene.Sprout(1, 0);
        const int first = 0, last = 3;
        scene.Set(DT_INT, &first, 4, 1, 0, 2);
        scene.Set(DT_INT, &last, 4, 1, 0, 3);
        scene.NewObj(0);
        scene.NewObj(0);
    }

    // Mesh m with an identity, an owner and vertex and facet lists of the given lengths.
    void AddMesh(Mint m, RUID id, Pint owner, int vertices = 0, int facets = 0) {
        scene.Sprout(4, m);
        scene.Set(DT_RUID, &id, 8, 4, m, 53);
        scene.Set(DT_INT, &owner, 4, 4, m, 1);
        // Also serves as the source for the 4-byte integers below, since the bytes of 0.0 are all
        // zero.
        const double zero[3] = {0, 0, 0};
        scene.SetList(DT_VEC, zero, sizeof zero, 4, m, 8);
        scene.SetList(DT_INT, zero, 4, 4, m, 9);
        // Writing the last element gives the list its length: for 4 vertices, index 3 is set.
        if (vertices > 0) scene.Set(DT_VEC, zero, sizeof zero, 4, m, 8, vertices - 1);
        if (facets > 0) scene.Set(DT_INT, zero, 4, 4, m, 9, facets - 1);
    }

    // Widens both entry sizes to one type for comparison; bytes picks the reader, 8 for identities
    // and anything else for integers.
    std::vector<int64_t> List(Pint o, int field, int bytes) const {
        std::vector<int64_t> out;
        for (int i = 0; i < scene.GetCount(3, o, field); ++i)
            out.push_back(bytes == 8 ? static_cast<int64_t>(scene.GetRUID(3, o, field, i))
                                     : scene.GetI(3, o, field, i));
        return out;
    }

    FacetScene scene;
};

TEST_F(ObjectJeo, ANewObjectIsLockedOnItsSixDofsAndFreeInDistance) {
    EXPECT_EQ(scene.GetObjJeoParent(0), -1);
    for (int dof = 0; dof < 7; ++dof) {
        SCOPED_TRACE(dof);
        EXPECT_EQ(scene.GetObjJeoLocked(0, dof, 5), dof < 6);
        EXPECT_EQ(scene.GetObjJeoLock(0, dof, 5), dof < 6 ? 0.0 : 100.0);
    }
    EXPECT_FALSE(scene.GetObjJeoAffectParent(0, 5));
}

TEST_F(ObjectJeo, LockValuesAreKeyedUnlessTheObjectIsEditLocked) {
    scene.SetObjJeoLock(0, 2, 0, 1.0);
    scene.SetObjJeoLock(0, 2, 10, 3.0);
    // Frame 5 lies midway between the keys 1 at frame 0 and 3 at frame 10.
    EXPECT_DOUBLE_EQ(scene.GetObjJeoLock(0, 2, 5), 2.0);
    EXPECT_DOUBLE_EQ(scene.GetObjJeoLock(0, 2, 40), 3.0) << "held outside the keys";
    EXPECT_EQ(scene.GetObjJeoLock(0, 3, 5), 0.0) << "other channels untouched";
    const int locked = 1;
    // Field 64 is the edit lock; the write of 9 after it must leave the key at 3.
    scene.Set(DT_INT, &locked, 4, 3, 0, 64);
    scene.SetObjJeoLock(0, 2, 10, 9.0);
    EXPECT_DOUBLE_EQ(scene.GetObjJeoLock(0, 2, 10), 3.0);
}

TEST_F(ObjectJeo, TheSceneDirectionFlagChoosesWhichBinGoverns) {
    const uint32_t bin = 10 | kOn;
    // All three fields get the same key, so the parent effect, the six DOFs and the distance limit
    // switch together.
    for (int field : {66, 87, 93}) scene.Set(DT_ENAKEY, &bin, 4, 3, 0, field, 0);
    const struct {
        int direction, frame;
        bool on;
    } kCases[] = {{0, 9, false}, {0, 10, true}, {0, 500, true}, {1, 0, true}, {1, 10, true}, {1, 11, false}};
    // With direction 0 the key governs its own frame and those after it; with direction 1, its own
    // frame and those before it. Frame 10 is therefore on both ways.
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << "direction " << c.direction << " frame " << c.frame);
        scene.Set(DT_INT, &c.direction, 4, 0, 82);
        EXPECT_EQ(scene.GetObjJeoAffectParent(0, c.frame), c.on);
        EXPECT_EQ(scene.GetObjJeoLocked(0, 0, c.frame), !c.on) << "DOFs 0 to 5 unlock where the bins are on";
        EXPECT_EQ(scene.GetObjJeoLocked(0, 6, c.frame), c.on) << "the distance limit locks where they are on";
    }
}

TEST_F(ObjectJeo, KeyFramesStayAscendingAndUnique) {
    for (int f : {5, 5, 9, 3}) scene.SetObjJeoKeyFrame(0, f, true);
    EXPECT_EQ(List(0, 104, 4), (std::vector<int64_t>{3, 5, 9}));
    // Frame 7 has no key, so removing it changes nothing.
    scene.SetObjJeoKeyFrame(0, 7, false);
    scene.SetObjJeoKeyFrame(0, 5, false);
    EXPECT_EQ(List(0, 104, 4), (std::vector<int64_t>{3, 9}));
    EXPECT_EQ(scene.IsObjJeoKeyFrame(0, 9), 1);
    EXPECT_EQ(scene.IsObjJeoKeyFrame(0, 5), 0);
    const int locked = 1;
    scene.Set(DT_INT, &locked, 4, 3, 0, 64);
    // The edit lock blocks adding and removing alike.
    scene.SetObjJeoKeyFrame(0, 4, true);
    scene.SetObjJeoKeyFrame(0, 3, false);
    EXPECT_EQ(List(0, 104, 4), (std::vector<int64_t>{3, 9}));
}

TEST_F(ObjectJeo, AttachedMeshesAreKeptByIdentityInAscendingOrder) {
    AddMesh(0, 100, 0);
    AddMesh(1, 200, 0);
    AddMesh(2, 300, 0);
    // Added out of order and with mesh 2 twice, to show that the list sorts and drops duplicates.
    for (Mint m : {2, 0, 2, 1}) scene.InternalAddMesh(0, m);
    EXPECT_EQ(List(0, 105, 8), (std::vector<int64_t>{100, 200, 300}));
    // Identities rise with the mesh numbers here, so list position i leads back to mesh i.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(scene.GetObjMesh(0, i), i);
    EXPECT_EQ(scene.GetObjMesh(0, 3), -1);
    EXPECT_EQ(scene.GetObjMesh(0, -1), -1);
    scene.InternalDropMesh(0, 1);
    // A second drop finds nothing and leaves the list alone.
    scene.InternalDropMesh(0, 1);
    scene.InternalAddMesh(0, -1);
    scene.InternalAddMesh(0, 9);
    EXPECT_EQ(List(0, 105, 8), (std::vector<int64_t>{100, 300}))
        << "no identity 0 for meshes that do not exist";
}

TEST_F(ObjectJeo, TheMeshStampMatchesIdentityAndCounts) {
    AddMesh(0, 100, 0, 4, 2);
    EXPECT_TRUE(scene.IsObjJeoMeshStamp(0, 0)) << "no influence lists";
    // Without influence lists there is nothing to match, so even a number without a mesh passes;
    // only a negative one fails.
    EXPECT_TRUE(scene.IsObjJeoMeshStamp(0, 7));
    EXPECT_FALSE(scene.IsObjJeoMeshStamp(0, -1));
    const int vertex = 3;
    // One listed vertex makes the stamp count, and the object has none for this mesh yet.
    scene.Set(DT_INT, &vertex, 4, 3, 0, 102, 0);
    EXPECT_FALSE(scene.IsObjJeoMeshStamp(0, 0));
    const RUID id = 100;
    const int counts[2] = {4, 2};
    // The stamp is three fields: identity in 97, vertex count in 98 and facet count in 99. All
    // three must agree with the mesh.
    scene.Set(DT_RUID, &id, 8, 3, 0, 97);
    scene.Set(DT_INT, &counts[0], 4, 3, 0, 98);
    scene.Set(DT_INT, &counts[1], 4, 3, 0, 99);
    EXPECT_TRUE(scene.IsObjJeoMeshStamp(0, 0));
    // Puts the facet count 2 where the mesh's 4 vertices are expected.
    scene.Set(DT_INT, &counts[1], 4, 3, 0, 98);
    EXPECT_FALSE(scene.IsObjJeoMeshStamp(0, 0)) << "vertex count differs";
}

TEST_F(ObjectJeo, TotalErrorIsTheRootMeanSquareOverTheShot) {
    scene.UpdateObjJeoTotalError(0);
    EXPECT_EQ(scene.GetD(3, 0, 18), 0.0) << "no errors";
    const float errors[] = {-1, 2, -1, 4, 100};
    for (int f = 0; f < 4; ++f) scene.Set(DT_FLT, &errors[f], 4, 3, 0, 103, f);
    scene.UpdateObjJeoTotalError(0);
    // Negative errors are left out of both sum and count: (4 + 16) / 2 = 10, not 20 / 4.
    EXPECT_DOUBLE_EQ(scene.GetD(3, 0, 18), std::sqrt(10.0));
    scene.Set(DT_FLT, &errors[4], 4, 3, 0, 103, 4);
    scene.UpdateObjJeoTotalError(0);
    EXPECT_DOUBLE_EQ(scene.GetD(3, 0, 18), std::sqrt(10.0)) << "frame 4 lies past the shot";
    // Frame 4 still holds 100, so a result of 0 shows again that only the shot's frames count, and
    // that an empty count gives 0.
    for (int f = 0; f < 4; ++f) scene.Set(DT_FLT, &errors[0], 4, 3, 0, 103, f);
    scene.UpdateObjJeoTotalError(0);
    EXPECT_EQ(scene.GetD(3, 0, 18), 0.0) << "every error negative";
}

TEST_F(ObjectJeo, AMeshIsDeformedOnceAChildOfItsOwnerHasNoMesh) {
    AddMesh(0, 100, 0);
    AddMesh(1, 200, -1);
    EXPECT_FALSE(scene.IsDeformed(0)) << "an owner without children";
    EXPECT_FALSE(scene.IsDeformed(1)) << "no owner";
    EXPECT_FALSE(scene.IsDeformed(-1));
    EXPECT_FALSE(scene.IsDeformed(5)) << "no such mesh";
    // The first identity belongs to no object; the second is read from object 1, so it resolves.
    const RUID children[2] = {12345, scene.GetRUID(3, 1, 58)};
    scene.Set(DT_RUID, &children[0], 8, 3, 0, 106, 0);
    EXPECT_FALSE(scene.IsDeformed(0)) << "a child reference naming no object is passed over";
    scene.Set(DT_RUID, &children[1], 8, 3, 0, 106, 1);
    EXPECT_TRUE(scene.IsDeformed(0));
    // The test looks at the child's own mesh list, so attaching one mesh there is enough to undo
    // the deformed state.
    scene.InternalAddMesh(1, 1);
    EXPECT_FALSE(scene.IsDeformed(0)) << "the child has a mesh of its own";
}

}  // namespace
