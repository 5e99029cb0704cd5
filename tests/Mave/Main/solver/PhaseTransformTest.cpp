/*
 * Checks ApplyTransform, which moves a scene by a similarity: a point is rotated by xf, scaled by
 * s and then shifted by the translation of xf, which is itself not scaled. The tests write keys
 * and solved trackers through pass, apply the change, and read the result back through leaf from
 * the same app. The expected values come from ScaledBy and Similar, worked out from values read or
 * given before the call. The later tests follow the change along cameras, moving objects and
 * tracker links, where nothing may be changed twice.
 */
#include <gtest/gtest.h>

#include "PhaseScene.h"
#include "tests/Mave/Main/numerics/TransformTesting.h"

namespace {

constexpr int kShot = 1, kTracker = 2, kObject = 3;

// Scales the translation only and leaves the rotation alone, so ScaledBy(key, s) * xf gives a key
// the same similarity that Similar gives a point.
Transform ScaledBy(Transform x, double s) {
    for (double& t : x.t) t *= s;
    return x;
}

// MapNoTrans only rotates, so the scale acts before x.t is added. With no rotation, s = 2 and t =
// (5, -1, 2), the point (1, 2, 3) goes to (7, 3, 8).
Vector Similar(const Vector& p, double s, const Transform& x) {
    const Vector r = MapNoTrans(p, x);
    return {s * r.x + x.t[0], s * r.y + x.t[1], s * r.z + x.t[2]};
}

void ExpectSame(const Vector& got, const Vector& want) {
    EXPECT_NEAR(got.x, want.x, 1e-9);
    EXPECT_NEAR(got.y, want.y, 1e-9);
    EXPECT_NEAR(got.z, want.z, 1e-9);
}

class ApplyTransform : public PhaseScene {
  protected:
    void SetUp() override {
        PhaseScene::SetUp();
        SetI(kShot, 0, 68, 3);
        SetI(kShot, 0, 6, 0);
    }
    // Solved keys at frames 0 to 2 of object p, keytypes 0x3f3f.
    void Path(Pint p, double offset) {
        for (int f = 0; f < 3; ++f) {
            // The pose varies with the frame and with offset, so a key taken from the wrong frame
            // or the wrong object does not compare equal.
            Transform xf = Pose(0.1 * f, 0.2, -0.1 + offset, 1 + f, 2 + offset, 3);
            pass.SetObjSolveTrans(p, f, xf, 2, 0x3f3f);
        }
    }
    Transform Key(Pint p, int f) {
        Transform xf;
        leaf.GetObjSolveTrans(p, f, xf, nullptr);
        return xf;
    }
    int KeyTypes(Pint p, int f) {
        OldTransformKey key;
        leaf.GetObjXFKey(p, f, key, 0);
        return key.keytypes;
    }
    // The position is written as solved first and the far flag after it; far is 0 unless the
    // caller asks for a tracker at infinity.
    TkInt SolvedTracker(Pint p, const Vector& at, int far = 0) {
        const TkInt t = app.NewTracker(p);
        pass.SetTrackerSolvePos(t, at, 1);
        pass.SetTrackerGotFar(t, far);
        return t;
    }
    const Transform xf = Pose(0.3, -0.2, 0.1, 5, -1, 2);
    const double s = 2;
};

TEST_F(ApplyTransform, ACameraItsTrackersAndItsLensFollowTheSimilarity) {
    Path(0, 0);
    const Transform before = Key(0, 1);
    const TkInt near = SolvedTracker(0, {1, 2, 3}), far = SolvedTracker(0, {0, 0, 1}, 1);
    const TkInt seed = app.NewTracker(0);
    pass.SetTrackerSeedPos(seed, {4, 5, 6});
    SetI(kTracker, seed, 18, 1);
    pass.SetTrackerIndividualPath(near, 1, {1, 0, 0}, 2);
    pass.SetObjAnamorphDistance(0, 0, 3.0);

    EXPECT_EQ(pass.ApplyTransform(0, -1, s, xf, 0), 0);
    ExpectSame(Key(0, 1), ScaledBy(before, s) * xf);
    // Of 0x3f3f the low six bits stay and bits 8 to 13 are cleared, which leaves 0x3f.
    EXPECT_EQ(KeyTypes(0, 1), 0x3f) << "a rotation clears the not-keyed bits";
    ExpectSame(leaf.GetTrackerSolvePos(near), Similar({1, 2, 3}, s, xf));
    // A far tracker stands for a direction, so it is rotated but neither scaled nor shifted.
    ExpectSame(leaf.GetTrackerSolvePos(far), MapNoTrans({0, 0, 1}, xf));
    ExpectSame(leaf.GetTrackerSeedPos(seed), Similar({4, 5, 6}, s, xf));
    Vector q;
    leaf.GetTrackerIndividualPath(near, 1, &q);
    EXPECT_NEAR(q.x, Similar({1, 0, 0}, s, xf).x, 1e-6);
    // A length takes the scale alone: 3.0 * 2 is 6.0.
    EXPECT_EQ(leaf.GetObjAnamorphDistance(0, 0), 6.0);
}

TEST_F(ApplyTransform, NearIdentityRotationsKeepTheKeyTypes) {
    Path(0, 0);
    Transform shift = Pose(0, 0, 0, 1, 2, 3);
    // One rotation term is 1e-10 away from identity. It has to count as no rotation, or the key
    // types would drop to 0x3f as in the test above.
    shift.r[0][1] = 1e-10;
    pass.ApplyTransform(0, -1, 1, shift, 0);
    EXPECT_EQ(KeyTypes(0, 2), 0x3f3f);
}

TEST_F(ApplyTransform, MovingObjectsAreScaledInTheirOwnSpace) {
    const Pint moving = app.NewObj(1);
    Path(0, 0);
    Path(moving, 0.5);
    const Transform object = Key(moving, 1);
    const TkInt t = SolvedTracker(moving, {1, 2, 3});
    // With these arguments only the scale reaches the object's trackers, (1, 2, 3) to (2, 4, 6);
    // xf is not applied and the object's path stays as it was.
    pass.ApplyTransform(moving, 0, s, xf, 2);
    ExpectSame(Key(moving, 1), object);
    ExpectSame(leaf.GetTrackerSolvePos(t), {2, 4, 6});

    const Transform camera = Key(0, 1);
    // Transforming the camera also carries the moving object: its path takes the full similarity,
    // while its trackers, held in the object's own space, are scaled by 2 again.
    pass.ApplyTransform(0, -1, s, xf, 0);
    SCOPED_TRACE("scaled once more through its camera");
    ExpectSame(leaf.GetTrackerSolvePos(t), {4, 8, 12});
    ExpectSame(Key(moving, 1), ScaledBy(object, s) * xf);
    ExpectSame(Key(0, 1), ScaledBy(camera, s) * xf);
}

TEST_F(ApplyTransform, IndirectObjectsHandOverToTheirMaster) {
    const Pint second = app.NewCamera();
    const TkInt mine = app.NewTracker(second), other = SolvedTracker(0, {1, 1, 1});
    pass.SetTrackerLink(mine, other);
    // A camera whose tracker links to a tracker of another object is indirect from that object; -1
    // means that it has no single master.
    EXPECT_EQ(leaf.IndirectFrom(second), 0);
    EXPECT_EQ(leaf.IndirectFrom(0), -1);
    const Pint third = app.NewCamera();
    const TkInt links[] = {app.NewTracker(third), app.NewTracker(third)};
    pass.SetTrackerLink(links[0], other);
    pass.SetTrackerLink(links[1], mine);
    EXPECT_EQ(leaf.IndirectFrom(third), -1) << "links to two objects";
    pass.SetTrackerLink(links[1], 999);
    EXPECT_EQ(leaf.IndirectFrom(third), 0) << "a link the scene does not hold is no link";

    Path(second, 0);
    const Transform before = Key(second, 0);
    // The call names the indirect camera, yet the tracker of its master moves too. Comparing with
    // one application of Similar shows that the master and the camera were not each transformed
    // again on the way back.
    pass.ApplyTransform(second, -1, s, xf, 0);
    SCOPED_TRACE("reached once, through its master");
    ExpectSame(Key(second, 0), ScaledBy(before, s) * xf);
    ExpectSame(leaf.GetTrackerSolvePos(other), Similar({1, 1, 1}, s, xf));
}

// Two cameras whose trackers link to each other's: each is changed once and the call ends.
TEST_F(ApplyTransform, MutualIndirectLinksEnd) {
    const Pint second = app.NewCamera();
    const TkInt a = SolvedTracker(0, {1, 0, 0}), b = SolvedTracker(second, {0, 1, 0});
    pass.SetTrackerLink(a, b);
    pass.SetTrackerLink(b, a);
    Path(0, 0);
    Path(second, 0.3);
    const Transform first = Key(0, 2), other = Key(second, 2);
    // Starting at camera 0, the links lead to the second camera and back again. Without a record
    // of what was visited this would not end, or would scale a path by 4 in place of 2.
    pass.ApplyTransform(0, -1, s, xf, 0);
    ExpectSame(Key(0, 2), ScaledBy(first, s) * xf);
    ExpectSame(Key(second, 2), ScaledBy(other, s) * xf);
    ExpectSame(leaf.GetTrackerSolvePos(b), Similar({0, 1, 0}, s, xf));
}

TEST_F(ApplyTransform, EveryCameraOnceAStereoPairIncluded) {
    const Pint right = app.NewCamera();
    // SetUp prepared shot 0 only, so shot 1 gets the same value of field 68 here.
    SetI(kShot, 1, 68, 3);
    SetI(kShot, 0, 69, 1);
    SetI(kShot, 1, 69, 2);
    Path(0, 0);
    Path(right, 0.2);
    const Transform left = Key(0, 0), other = Key(right, 0);
    // With -1 as the object both cameras are changed. Each must be reached once, although the pair
    // could lead from one to the other.
    pass.ApplyTransform(-1, -1, s, xf, 0);
    ExpectSame(Key(0, 0), ScaledBy(left, s) * xf);
    ExpectSame(Key(right, 0), ScaledBy(other, s) * xf);
}

TEST_F(ApplyTransform, DamagedRelationsAreSkipped) {
    Path(0, 0);
    const TkInt t = SolvedTracker(0, {1, 2, 3});
    const int bad[] = {999, -5};
    // The element index is the current count, so both bad indices are appended and the tracker
    // made before stays in the list.
    for (const int index : bad) SetRecord(DT_INT, index, kObject, 0, 8, app.GetCount(kObject, 0, 8));
    SetI(kTracker, t, 24, 12345);
    const Pint broken = app.NewObj(1);
    SetI(kObject, broken, 1, 999);
    Path(broken, 0);
    const Transform kept = Key(broken, 1);
    // Both the call for the whole scene and the one that names the broken object have to leave its
    // path alone.
    pass.ApplyTransform(-1, -1, s, xf, 0);
    pass.ApplyTransform(broken, 0, s, xf, 0);
    ExpectSame(leaf.GetTrackerSolvePos(t), Similar({1, 2, 3}, s, xf));
    SCOPED_TRACE("an object whose camera is not in the scene is passive");
    ExpectSame(Key(broken, 1), kept);
}

}  // namespace
