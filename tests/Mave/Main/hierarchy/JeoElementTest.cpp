/*
 * Builds trees of JeoElement nodes from scene objects and checks each node's links, pose, locks,
 * hash and image flag. Every test starts from the fixture's small hierarchy, writes scene
 * attributes, and then calls Build, which copes with any object of the tree by returning both its
 * node and the owning root. Scene changes reach a node through GetLocks, GetFromScene or Zombie,
 * and UpdateNode then turns values into transforms, so the tests keep that order. Expected poses
 * are worked out separately with Rigid and Apply and compared by what they do to points.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <tuple>

#include "HierarchyScene.h"
#include "Mave/Base/Hasher64.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/hierarchy/JeoElement.h"
#include "Mave/Main/hierarchy/JeoValuesScratch.h"

namespace {

// The translation is written after fromRotation, so whatever that call leaves in t does not
// matter. The order argument is the number the scene keeps under 271 for an object's pose.
Transform Rigid(const Vector& angles, int order, const Vector& at) {
    Transform t;
    t.fromRotation(angles, order);
    t.t[0] = at.x;
    t.t[1] = at.y;
    t.t[2] = at.z;
    return t;
}

// MapNoTrans applies only the linear part, so the translation is added here.
Vector Apply(const Transform& t, const Vector& p) {
    const Vector r = MapNoTrans(p, t);
    return {r.x + t.t[0], r.y + t.t[1], r.z + t.t[2]};
}

// Compares the effect on points, not the stored fields. The origin tests the translation alone;
// the other two points are not in line with it, so together the three pin down a rigid map.
void ExpectSameMap(const Transform& a, const Transform& b) {
    const Vector points[3] = {{0, 0, 0}, {1, 2, 3}, {-4, 0.5, 2}};
    for (const Vector& p : points) {
        const Vector pa = Apply(a, p), pb = Apply(b, p);
        EXPECT_NEAR(pa.x, pb.x, 1e-9);
        EXPECT_NEAR(pa.y, pb.y, 1e-9);
        EXPECT_NEAR(pa.z, pb.z, 1e-9);
    }
}

// The root owns every node; element is a plain pointer into that tree and dies with it.
struct Tree {
    JeoElement* element = nullptr;
    std::unique_ptr<JeoElement> root;
};

// Counts the node itself plus its subtrees, so an object that got two nodes would make the total
// too large.
int Size(const JeoElement& e) {
    int n = 1;
    for (const auto& child : e.children) n += Size(*child);
    return n;
}

// JeoBuild returns the node of o and hands over the top through its second argument. After a
// failed build both pointers are null, which is why the tests check root before using it.
Tree Build(HierarchyScene& scene, Pint o) {
    Tree tree;
    JeoElement* root = nullptr;
    tree.element = scene.JeoBuild(o, &root);
    tree.root.reset(root);
    return tree;
}

// One parent p with two children. Only p and a carry a mesh of their own, so b shows what happens
// to a child without one.
class ElementTree : public ::testing::Test {
  protected:
    // The order of the links matters: a becomes child 0 and b child 1, and the tests expect these
    // as bone numbers.
    void SetUp() override {
        scene.Link(p, a);
        scene.Link(p, b);
        parentMesh = scene.AttachMesh(p);
        childMesh = scene.AttachMesh(a);
    }

    HierarchyScene scene;
    // These read scene.objects, so scene must stay declared above them: members are initialised in
    // the order of their declaration.
    const Pint p = scene.objects[0], a = scene.objects[1], b = scene.objects[2];
    Mint parentMesh = -1, childMesh = -1;
};

TEST_F(ElementTree, MirrorsTheHierarchyWithItsMeshesAndBones) {
    // Built from b, not from p: the build has to climb to the top first and still report b's own
    // node.
    const Tree tree = Build(scene, b);
    ASSERT_NE(tree.root, nullptr);
    const JeoElement& root = *tree.root;
    EXPECT_EQ(root.object, p);
    EXPECT_EQ(root.parent, nullptr);
    ASSERT_EQ(root.children.size(), 2u);
    const JeoElement& first = *root.children[0];
    const JeoElement& second = *root.children[1];
    EXPECT_EQ(tree.element, &second);
    EXPECT_EQ(first.object, a);
    EXPECT_EQ(first.parent, &root);
    EXPECT_EQ(root.mesh, parentMesh);
    EXPECT_EQ(first.mesh, childMesh);
    EXPECT_EQ(first.bone, 0);
    EXPECT_EQ(second.mesh, parentMesh) << "a child without a mesh moves its parent's";
    EXPECT_EQ(second.bone, 1);
    EXPECT_EQ(root.camera, 0);
    EXPECT_EQ(second.width, root.width);
    EXPECT_GT(root.width, 0);
}

TEST_F(ElementTree, PosesAtAFrameComposeDownTheTree) {
    const Transform restP = Rigid({0.1, 0.2, -0.3}, 0, {1, 2, 3});
    const Transform restA = Rigid({0.0, 0.5, 0.0}, 3, {0, 1, 0});
    const Transform restB = Rigid({-0.2, 0.0, 0.4}, 5, {2, 0, -1});
    scene.SetRest(p, restP);
    scene.SetRest(a, restA);
    scene.SetRest(b, restB);
    // 271 sets the rotation order of the pose; the hand calculation below passes the same 0, 4 and
    // 1 to Rigid. For a and b these differ from the orders 3 and 5 used in their rest placements,
    // so mixing up the two would show.
    scene.Put(p, 271, 0);
    scene.Put(a, 271, 4);
    scene.Put(b, 271, 1);
    const double poseP[6] = {0.5, -1, 2, 0.3, -0.4, 0.2};
    const double poseA[6] = {0, 0, 0.25, 0.6, 0, 0};
    const double poseB[6] = {-0.3, 0.1, 0, 0, 0.7, -0.5};
    scene.SetPose(p, 7, poseP);
    scene.SetPose(a, 7, poseA);
    scene.SetPose(b, 7, poseB);
    // Bit i of the mask frees DOF i: 0x08 frees the first rotation and 0x07 the three
    // translations. The masks checked below also hold 0x40, even for p, where nothing was freed.
    scene.Free(a, 0x08);
    scene.Free(b, 0x07);

    Tree tree = Build(scene, p);
    ASSERT_NE(tree.root, nullptr);
    JeoElement& root = *tree.root;
    // Called on the root with true for the whole tree. The children's free masks and lens engine
    // are checked below though neither call is made on them directly.
    root.GetLocks(7, true);
    root.SetCamToFrame(7, true);
    JeoElement& ea = *root.children[0];
    JeoElement& eb = *root.children[1];
    for (JeoElement* e : {&root, &ea, &eb}) e->GetFromScene(7, false, true);

    // By hand: a point of a child goes through its pose, its rest placement, then its parent's.
    const Transform netP = Rigid({poseP[3], poseP[4], poseP[5]}, 0, {poseP[0], poseP[1], poseP[2]}) * restP;
    // A product applies its left factor first, so pose * rest matches the nested calls below,
    // where the innermost Apply acts first.
    ExpectSameMap(root.net, netP);
    const Transform posedA = Rigid({poseA[3], poseA[4], poseA[5]}, 4, {poseA[0], poseA[1], poseA[2]});
    const Transform posedB = Rigid({poseB[3], poseB[4], poseB[5]}, 1, {poseB[0], poseB[1], poseB[2]});
    const Vector q{0.3, -2, 1.5};
    for (const auto& [element, posed, restOf] :
         {std::tuple{&ea, posedA, restA}, std::tuple{&eb, posedB, restB}}) {
        const Vector byHand = Apply(netP, Apply(restOf, Apply(posed, q)));
        const Vector got = Apply(element->net, q);
        EXPECT_NEAR(got.x, byHand.x, 1e-9);
        EXPECT_NEAR(got.y, byHand.y, 1e-9);
        EXPECT_NEAR(got.z, byHand.z, 1e-9);
    }
    for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(root.values[i], poseP[i], 1e-9) << i;
        EXPECT_NEAR(ea.values[i], poseA[i], 1e-9) << i;
        EXPECT_NEAR(eb.values[i], poseB[i], 1e-9) << i;
    }
    EXPECT_EQ(root.freeMask, 0x40);
    EXPECT_EQ(ea.freeMask, 0x48);
    EXPECT_EQ(eb.freeMask, 0x47);
    EXPECT_EQ(ea.lensEngine, root.lensEngine);
    EXPECT_NE(root.lensEngine, nullptr);

    // The transforms rebuilt from the values are the ones read.
    const Transform before = eb.net;
    // eb.net was copied by value just before, since the update starting at the root writes the new
    // transform into the same field.
    root.UpdateNode(true);
    ExpectSameMap(eb.net, before);
}

TEST_F(ElementTree, ANonHierarchyObjectReadsItsPath) {
    scene.Put(p, 15, 0);
    const double pose[6] = {5, 5, 5, 1, 1, 1};
    scene.SetPose(p, 3, pose);
    Tree tree = Build(scene, p);
    ASSERT_NE(tree.root, nullptr);
    // With 15 at 0 the net is checked against the object's path at frame 3, not against the pose
    // keyed above.
    tree.root->GetFromScene(3, false, true);
    ExpectSameMap(tree.root->net, scene.GetObjTrans(p, 3));
}

TEST_F(ElementTree, EvaluatedValuesStandWhereNoLockIsKeyedAtTheFrame) {
    Tree tree = Build(scene, p);
    ASSERT_NE(tree.root, nullptr);
    JeoElement& root = *tree.root;
    scene.SetObjJeoLock(p, 0, 5, 0.25);
    scene.SetObjJeoLock(p, 2, 5, -4);
    // Nothing is keyed at frame 6, but the lock set at frame 5 carries on, so DOF 0 still reads
    // 0.25.
    root.GetFromScene(6, false, true);
    EXPECT_NEAR(root.values[0], 0.25, 1e-12) << "no evaluated values: the locks";
    // The stored values carry no frame, so the same six serve both cases below.
    ASSERT_TRUE(StoreJeoValues(scene.GetScene(), p, {1, 2, 3, 0.1, 0.2, 0.3}));
    const struct {
        int frame;
        double expected[6];
    } kCases[] = {{5, {0.25, 2, -4, 0.1, 0.2, 0.3}}, {6, {1, 2, 3, 0.1, 0.2, 0.3}}};
    // At frame 5 the keys on DOFs 0 and 2 win, giving 0.25 and -4 among the evaluated 2, 0.1, 0.2
    // and 0.3. At frame 6 there is no key, so DOF 0 takes the evaluated 1 although its lock still
    // carries 0.25.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.frame);
        root.GetFromScene(c.frame, false, true);
        for (int i = 0; i < 6; ++i) EXPECT_NEAR(root.values[i], c.expected[i], 1e-9) << i;
    }
}

TEST_F(ElementTree, LocksAreClampedAndKeyFramesLockThePose) {
    // All six DOFs are free, yet the lock values are still read and clamped below: 500 becomes
    // 100, -500 becomes -100 and a rotation of 3 is cut to about 2.094.
    scene.Free(a, 0x3F);
    const double pose[6] = {500, -500, 0, 3, 0, 0};
    scene.SetPose(a, 2, pose);
    // Lock 6 is the distance limit, which is why it sits outside the six pose values and their
    // clamping.
    scene.SetObjJeoLock(a, 6, 2, 1e6);
    Tree tree = Build(scene, a);
    ASSERT_NE(tree.element, nullptr);
    JeoElement& e = *tree.element;
    e.GetLocks(2, false);
    EXPECT_EQ(e.freeMask, 0x7F);
    EXPECT_EQ(e.lockValues[0], 100);
    EXPECT_EQ(e.lockValues[1], -100);
    EXPECT_DOUBLE_EQ(e.lockValues[3], 2.0943951023931953);
    EXPECT_EQ(e.distanceLimit, 1e6) << "the distance limit is not clamped";

    scene.SetObjJeoKeyFrame(a, 2, true);
    e.GetLocks(2, false);
    // A key frame clears the six pose bits of 0x7F and leaves 0x40.
    EXPECT_EQ(e.freeMask, 0x40);
}

TEST_F(ElementTree, EnforceLocksByMode) {
    scene.Free(a, 0x3E);  // only DOF 0 locked
    const double pose[6] = {1.5, 0, 0, 0, 0, 0};
    scene.SetPose(a, 0, pose);
    Tree tree = Build(scene, p);
    ASSERT_NE(tree.root, nullptr);
    tree.root->GetLocks(0, true);
    // Builds the transforms before any lock is enforced, so net.t[0] starts at 0 and can be told
    // from the locked 1.5.
    tree.root->UpdateNode(true);
    JeoElement& e = *tree.root->children[0];
    // The three calls build on one another. The first writes 1.5 into the value and reports a
    // change; the second finds the value already right, so mode 0 leaves the old transform; the
    // third also changes no value but rebuilds the transform anyway.
    EXPECT_EQ(e.EnforceLocks(false, -1), 1);
    EXPECT_EQ(e.values[0], 1.5);
    EXPECT_EQ(e.net.t[0], 0) << "mode -1 leaves the transforms stale";
    EXPECT_EQ(e.EnforceLocks(false, 0), 0) << "nothing left to change";
    EXPECT_EQ(e.net.t[0], 0);
    EXPECT_EQ(e.EnforceLocks(false, 1), 0);
    EXPECT_EQ(e.net.t[0], 1.5) << "mode 1 always updates";
}

TEST_F(ElementTree, TheMeshMatchingTheStampWins) {
    const Mint second = scene.AttachMesh(a);
    const RUID id = scene.GetRUID(4, second, 53);
    // The stamp on a names the second mesh by its id and two of its counts. The mesh attached in
    // SetUp comes first, so choosing the second proves that the stamp was used.
    scene.Set(DT_RUID, &id, sizeof id, 3, a, 97);
    scene.Put(a, 98, scene.GetCount(4, second, 8));
    scene.Put(a, 99, scene.GetCount(4, second, 9));
    const int vertex = 0;
    scene.Set(DT_INT, &vertex, 4, 3, a, 101, 0);
    EXPECT_EQ(Build(scene, a).element->mesh, second);
    // One wrong count is enough to break the match, even with the id and the other count still
    // right.
    scene.Put(a, 98, 12345);
    EXPECT_EQ(Build(scene, a).element->mesh, childMesh) << "none matches: the first";
}

TEST_F(ElementTree, BadLinksFailCleanly) {
    // The children list of the parent does not reach the object.
    const Pint orphan = scene.NewObj(1);
    // A link in one direction only: climbing from the orphan reaches p, but going down from p
    // never meets the orphan.
    scene.SetParent(orphan, p);
    Tree any = Build(scene, p);
    // A borrowed copy of a pointer that any still owns. It starts non-null so that the checks can
    // tell a cleared result from one left alone.
    JeoElement* root = any.root.get();
    EXPECT_EQ(scene.JeoBuild(orphan, &root), nullptr);
    EXPECT_EQ(root, nullptr);

    // A parent that names no object: the object is its own top.
    scene.SetParent(orphan, -1);
    Tree alone = Build(scene, orphan);
    ASSERT_NE(alone.root, nullptr);
    EXPECT_EQ(alone.root->object, orphan);

    // A child reference naming no object is passed over.
    const RUID ghost = 777777;
    // Entry 2 follows a and b in p's list of children.
    scene.Set(DT_RUID, &ghost, sizeof ghost, 3, p, 106, 2);
    EXPECT_EQ(Build(scene, p).root->children.size(), 2u);

    // A child listed twice, under two parents, or above its ancestor: every object appears once.
    scene.AddChild(p, b);
    scene.AddChild(a, b);
    scene.AddChild(a, p);
    // p now lists b twice, a lists b as well, and a also lists its own parent p. Without a check
    // for objects already in the tree, the last link would send the build round without end.
    Tree repeated = Build(scene, p);
    ASSERT_NE(repeated.root, nullptr);
    EXPECT_EQ(Size(*repeated.root), 3);
    for (Pint o : {p, a, b}) EXPECT_NE(repeated.root->FindObj(o), nullptr);

    // Parent fields in a cycle: no top.
    scene.SetParent(p, a);
    // a already names p as its parent, so climbing goes from a to p and back to a.
    root = any.root.get();
    EXPECT_EQ(scene.JeoBuild(a, &root), nullptr);
    EXPECT_EQ(root, nullptr);
    EXPECT_EQ(scene.JeoBuild(-1, nullptr), nullptr);
}

TEST_F(ElementTree, ZombieFillsTheFrameFromTheLocks) {
    const double pose[6] = {0.5, 0, -1, 0, 0.25, 0};
    scene.SetPose(p, 4, pose);
    scene.SetPose(a, 4, pose);
    Tree tree = Build(scene, p);
    ASSERT_NE(tree.root, nullptr);
    // One call on the root serves the children too: p and a were given the same pose, and both are
    // checked.
    tree.root->Zombie(4, true, false);
    for (const JeoElement* e : {tree.root.get(), tree.root->children[0].get()}) {
        EXPECT_EQ(e->freeMask, 0);
        // Compared exactly, since the values are the locks themselves and not numbers recovered
        // from a transform.
        for (int i = 0; i < 6; ++i) EXPECT_EQ(e->values[i], pose[i]) << i;
        ExpectSameMap(scene.GetObjTrans(e->object, 4), e->net);
    }
    float error = 0;
    // The list entry is raw storage, so its bytes are copied into a float and not read through a
    // cast pointer.
    std::memcpy(&error, scene.GetQuickListPtr(0, 4, 3, a, 103, 4), sizeof error);
    EXPECT_EQ(error, 1.0f);
    // The child's pose is the left factor and acts first, then the parent's. The rotation orders
    // are read from the scene because this test sets none.
    ExpectSameMap(tree.root->children[0]->net, Rigid({0, 0.25, 0}, scene.GetI(3, a, 271), {0.5, 0, -1}) *
                                                   Rigid({0, 0.25, 0}, scene.GetI(3, p, 271), {0.5, 0, -1}));
}

TEST_F(ElementTree, TheImageFlagNeedsAMeshFreeDofsAndNoHybridTrackers) {
    scene.SetVertices(parentMesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    Tree tree = Build(scene, p);
    ASSERT_NE(tree.root, nullptr);
    JeoElement& root = *tree.root;
    JeoElement& bone = *root.children[1];
    const struct {
        const char* name;
        JeoElement* e;
        int chainDofs;
        bool evaluate;
        int want;
    } kCases[] = {
        {"own mesh, free", &root, 3, false, 1},
        {"no free DOF in the chain", &root, 0, false, 0},
        {"evaluate mode", &root, 3, true, 0},
        {"a bone without an influence list", &bone, 3, false, 0},
    };
    // Rows act on shared elements, so each sets chainDofCount anew. Both root and bone end with 3,
    // which the checks after the loop rely on.
    for (const auto& c : kCases) {
        c.e->chainDofCount = c.chainDofs;
        c.e->CheckIfGeo(c.evaluate);
        EXPECT_EQ(c.e->imageFlag, c.want) << c.name;
    }
    // Only the influence list changes here; the bone's chain count is still 3, so the flag turning
    // to 1 is due to the list.
    scene.SetInfluence(b, parentMesh, {0}, {});
    bone.CheckIfGeo(false);
    EXPECT_EQ(bone.imageFlag, 1) << "a bone with a list stamped for the mesh";
    root.trackers.push_back({0, 0, 0, 1.0, {0, 0}, {0, 0, 0}});
    root.CheckIfGeo(false);
    EXPECT_EQ(root.imageFlag, 0) << "hybrid trackers";
    root.trackers.clear();
    // Lists vertices 0 to 2, which are all the mesh has. The trackers had to be cleared first, or
    // they alone would keep the flag at 0.
    for (int i = 0; i < 3; ++i) scene.Set(DT_INT, &i, 4, 3, p, 137, i);
    root.CheckIfGeo(false);
    EXPECT_EQ(root.imageFlag, 0) << "every vertex excluded";
}

TEST_F(ElementTree, TheHashFollowsItsKind) {
    Tree tree = Build(scene, p);
    ASSERT_NE(tree.root, nullptr);
    JeoElement& e = *tree.root;
    e.SetCamToFrame(0, false);
    // Starts a new hasher with the same seed each time, so two digests differ only if the hashed
    // data does.
    auto digest = [&](JeoHashType kind) {
        Util::Hasher64 h(0);
        e.Hash(h, kind);
        return h.digest();
    };
    const auto setup = digest(kJeoHashSetup), camera = digest(kJeoHashCamera), all = digest(kJeoHashAll);
    EXPECT_NE(setup, camera);
    EXPECT_NE(setup, all);
    EXPECT_EQ(digest(kJeoHashSetup), setup) << "the same element, the same hash";
    e.cameraPose.t[0] += 1;
    EXPECT_EQ(digest(kJeoHashSetup), setup) << "the set-up hash leaves the camera out";
    EXPECT_NE(digest(kJeoHashCamera), camera);
    e.lockValues[2] = 0.5;
    EXPECT_NE(digest(kJeoHashSetup), setup);
    // Taken afresh, because the camera and a lock have changed since the first digests; otherwise
    // the check would pass without the tracker.
    const auto before = digest(kJeoHashCamera);
    e.trackers.push_back({0, 0, 1, 1.0, {3, 4}, {0, 0, 0}});
    EXPECT_NE(digest(kJeoHashCamera), before) << "trackers count in every kind";
}

}  // namespace
