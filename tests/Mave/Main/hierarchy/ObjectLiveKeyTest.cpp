// Live hierarchy keys: a root with a child (not affecting it), both in solving mode 10 with every DOF
// locked, so the evaluate solve composes each pose from its lock values.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Mave/Main/facets/ObjectKeys.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/hierarchy/JeoElement.h"
#include "tests/Mave/Main/hierarchy/HierarchyScene.h"

namespace {

// Root and child with lock values that give known poses, plus stored keys of 9 that differ from
// each of them, so a wrong source shows at once.
class LiveScene : public ::testing::Test {
  protected:
    void SetUp() override {
        scene.Link(root, child);
        // Lock translations: R at x = 1 (frame 10) and 2 (frame 11), C 0.5 along y from it.
        for (int f : {10, 11}) {
            scene.SetObjJeoLock(root, 0, f, f - 9.0);
            scene.SetObjJeoLock(child, 1, f, 0.5);
        }
        // Stored solved keys that a live read must not return.
        const HexKey stored = {9, 9, 9, 0, 0, 0, 2, 63};
        for (Pint o : {root, child})
            for (int f = 0; f < 12; ++f) scene.SetObjHex(o, f, stored, 0);
    }

    void SetLive(Pint o, int on) { scene.Set(DT_INT, &on, 4, 3, o, 272); }
    HexKey Key(Pint o, int f) {
        HexKey key{};
        scene.GetObjHex(o, f, key, 0);
        return key;
    }
    // Looks the kept tree up by the root's identity without starting a solve. The scene owns the
    // tree; the tests compare the pointer to see whether it was rebuilt.
    const JeoElement* Kept() { return scene.KeptLiveTree(scene.GetRUID(3, root, objf::kIdentity)); }

    HierarchyScene scene;
    const Pint root = scene.objects[0], child = scene.objects[1];
};

TEST_F(LiveScene, AStoredKeyIsReadUntilTheHierarchyIsLive) {
    EXPECT_EQ(Key(child, 10).x, 9);
    EXPECT_EQ(Kept(), nullptr);
    SetLive(root, 1);  // the child is live through its parent
    const HexKey key = Key(child, 10);
    EXPECT_EQ(key.val, 2);
    EXPECT_EQ(key.keytypes, 63);
    // The x comes from the root's lock and the y from the child's own, so the pose is composed
    // down the hierarchy.
    EXPECT_NEAR(key.x, 1, 1e-12);
    EXPECT_NEAR(key.y, 0.5, 1e-12);
    EXPECT_NEAR(key.z, 0, 1e-12);
    EXPECT_EQ(Key(child, 10).x, key.x) << "the mode-0 read and the transform read agree";
    EXPECT_NEAR(scene.GetObjTrans(child, 10).t[0], 1, 1e-12);
    // The last argument picks the path: 1 is the seed path, which a live hierarchy does not
    // replace.
    scene.SetObjHex(child, 10, {7, 7, 7, 0, 0, 0, 2, 63}, 1);
    HexKey seed{};
    scene.GetObjHex(child, 10, seed, 1);
    EXPECT_EQ(seed.x, 7) << "the seed path is read as stored";
}

TEST_F(LiveScene, TheKeptTreeServesItsFrameAndEveryObjectOfItsHierarchy) {
    SetLive(root, 1);
    Key(root, 10);
    const JeoElement* first = Kept();
    ASSERT_NE(first, nullptr);
    Key(root, 10);
    Key(child, 10);
    EXPECT_EQ(Kept(), first) << "one solve for both objects and both requests";
    EXPECT_NEAR(Key(root, 11).x, 2, 1e-12);
    EXPECT_NE(Kept(), first) << "another frame solves again";
    EXPECT_NEAR(Kept()->net.t[0], 2, 1e-12);
    EXPECT_NEAR(Key(root, 10).x, 1, 1e-12);
    EXPECT_NEAR(Kept()->net.t[0], 1, 1e-12) << "and back again";
    const JeoElement* again = Kept();
    // The kept tree was solved for frame 10 with x = 1; serving it again would hide the new lock
    // value.
    scene.SetObjJeoLock(root, 0, 10, 3.0);
    EXPECT_NEAR(Key(root, 10).x, 3, 1e-12) << "a lock change at the frame is a new set-up";
    EXPECT_NE(Kept(), again);
    scene.NewScene();
    // Asks with identity 0, as the root is gone with the old scene and its identity can no longer
    // be read.
    EXPECT_EQ(scene.KeptLiveTree(0), nullptr);
}

TEST_F(LiveScene, AMemberOutsideModeTenKeepsItsStoredPathWithoutWaitingOnItself) {
    // Field 15 is the solving mode, so the child leaves mode 10 while the root stays in it.
    scene.Put(child, 15, 0);
    SetLive(root, 1);
    const HexKey key = Key(child, 10);
    EXPECT_EQ(key.val, 2);
    EXPECT_EQ(key.x, 9) << "its path, read while the live solve runs";
    EXPECT_NEAR(Key(root, 10).x, 1, 1e-12);
}

TEST_F(LiveScene, ConcurrentRequestsGiveTheSerialKeys) {
    // Only the child is flagged live, yet its x still has to follow the root's locks, 1 and 2.
    SetLive(child, 1);
    const double expected[2] = {1, 2};
    std::vector<std::thread> threads;
    // One counter per thread, so the threads share no element; they are compared only after the
    // joins.
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                // Neighbouring threads start on different frames and each alternates, so requests
                // for 10 and 11 compete for the kept tree.
                const int f = 10 + (i + t) % 2;
                HexKey key{};
                scene.GetObjHex(child, f, key, 0);
                if (key.val != 2 || key.x != expected[f - 10]) ++wrong[t];
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

}  // namespace
