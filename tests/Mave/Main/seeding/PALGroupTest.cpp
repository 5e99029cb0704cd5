/*
 * Checks how PALGroup turns the constraints on an object's trackers and path into records, and how
 * it scores such records. The first test sets constraints on a real run and counts what BuildObj
 * makes of them. The second skips BuildObj, appends one hand-made record and has Optim evaluate it
 * at a fixed pose.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "AlignScene.h"

namespace {

// A run over camera 0 with the trackers given, world size 4, constraints on.
struct GroupRun {
    explicit GroupRun(int trackers) {
        for (int i = 0; i < trackers; ++i) s.AddTracker(0, kEveryFrame);
        run = std::make_unique<Crank>(&s.phase, &s.stop);
        run->wantConstraints = 1;
        Camera().worldSize = Camera().origWorldSize = 4;
        for (auto& p : Camera().points) p->active = 1;
    }
    ObjTrace& Camera() { return *run->objects[0]; }
    PtTrace& Point(int i) { return *Camera().points[i]; }

    // Declared before run so that it is destroyed after it: the Crank is given pointers to this
    // scene's phase and stop.
    SolverScene s;
    std::unique_ptr<Crank> run;
};

TEST(PALGroup, BuildObjMakesTheRecordsOfEachConstraint) {
    GroupRun g(5);
    g.Point(0).axisLock = kLockX | kLockZ;
    g.Point(0).lockPos = {1, 2, 3};
    g.Point(1).polarity = 0x04;
    g.Point(2).linkTrace = &g.Point(3);
    g.Point(2).linkObj = 0;
    g.Point(2).linkDist = 2;
    g.Point(2).polarity = 0x20;
    g.Point(4).axisLock = kLockY;
    // An inactive point makes no record, so this y lock must not show up in the counts below.
    g.Point(4).active = 0;
    ObjTrace& o = g.Camera();
    o.lockBits.assign(o.nFrames, 0);
    o.lockPos.assign(o.nFrames, Vector{7, 8, 9});
    o.lockBits[3] = kLockY;
    o.rollLocked = 1;
    // Frames 0, 1 and 3 are active. The path lock sits on frame 3, the only frame with lock bits,
    // so it yields a single record.
    for (int k = 0; k < o.nFrames; ++k) o.frameActive[k] = k < 2 || k == 3;

    PALGroup group(g.run.get(), 0, 0);
    group.BuildObj(0, -1);
    ASSERT_EQ(group.points.count, 4) << "lock, distance, link, path lock";
    EXPECT_EQ(group.points[0].lock, kLockX | kLockZ);
    EXPECT_EQ(group.points[0].target.z, 3);
    EXPECT_EQ(group.points[1].lock, kDistanceRecord);
    EXPECT_EQ(group.points[1].distance, 2);
    EXPECT_EQ(group.points[2].linked, 1);
    EXPECT_EQ(group.points[2].polarity, 0x20);
    EXPECT_EQ(group.points[3].lock, kLockY);
    EXPECT_EQ(group.points[3].target.y, 8);
    EXPECT_EQ(group.polarities.count, 1);
    // The union also takes in the hint of the linked record: 0x04 | 0x20 = 0x24, although only
    // point 1 has an entry in polarities.
    EXPECT_EQ(group.polarityUnion, 0x24);
    EXPECT_EQ(group.rotations.count, 3) << "a roll record per active frame";

    PALGroup stereo(g.run.get(), 0, 0);
    // Without a distance, point 2 is left with its link to object 0, the very object being aligned
    // with. Only the lock and the path lock remain.
    g.Point(2).linkDist = 0;
    stereo.BuildObj(0, 0);
    EXPECT_EQ(stereo.points.count, 2) << "links to the object aligned with it make no records";
}

// Merit and the polarity test of a refinement with everything held, on hand-made records.
TEST(PALGroup, FarPointsTurnOnlyAndPolarityEdges) {
    const Transform xf = Similarity({0, 0, 1.5707963267948966}, {0, 0, 0});  // x -> y, y -> -x
    const struct {
        const char* name;
        PALPoint record;
        double merit;  // kPolarityBroken when the polarity test fails
    } kCases[] = {
        {"far point: rotation only, whatever the scale", {{1, 0, 0}, {0, 1, 0}, 0, kLockY, 0, 1, 0, 0}, 0},
        {"near point: scaled", {{1, 0, 0}, {0, 1, 0}, 0, kLockY, 0, 0, 0, 0}, 2 / 4.0},
        {"mapped x exactly 0 passes x not negative", {{1, 0, 0}, {}, 0, 0, 0, 0, 0x01, 0}, 0},
        {"mapped x negative breaks it", {{0, 1, 0}, {}, 0, 0, 0, 0, 0x01, 0}, kPolarityBroken},
        {"both bits of an axis test the negative side only", {{1, 0, 0}, {}, 0, 0, 0, 0, 0x22, 0}, 0},
        {"a linked record with lock 0: no residual, the difference tested",
         {{0, 1, 0}, {0, 2, 0}, 0, 0, 1, 0, 0x01, 0},
         0},
        {"the same hint on the other side", {{0, 1, 0}, {0, 2, 0}, 0, 0, 1, 0, 0x10, 0}, kPolarityBroken},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // No trackers, so the appended record is the only thing that can add to the merit.
        GroupRun g(0);
        PALGroup group(g.run.get(), 0, 0);
        group.points.Append(c.record);
        Transform turned = xf;
        double s = 3;
        Vector t{0, 0, 0};
        // With all three parts held, the merit is that of the pose passed in. The near point maps
        // to (0, 3, 0), 2 away from its target y of 1. The linked points map to x = -3 and -6, and
        // their difference of +3 passes 0x01 but breaks 0x10.
        EXPECT_NEAR(group.Optim(turned, s, t, kHoldScale | kHoldRotation | kHoldTranslation), c.merit, 1e-12);
    }
}

}  // namespace
