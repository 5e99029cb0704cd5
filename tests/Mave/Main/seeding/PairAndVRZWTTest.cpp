#include <gtest/gtest.h>

#include <cmath>

#include "Mave/Main/seeding/VRDirection.h"
#include "SeedingScene.h"

namespace {

constexpr Vector kUnset = {7, 7, 7};

// Camera 0 (left eye, shot 0) and camera 1 (right eye, shot 1) move together, the right eye 0.3 to
// the side. Trackers are zero-weighted; the right eye's trackers link to the left eye's with a lock, so
// that each pair is found from either tracker and the left one leads.
class PairAndVRZWT : public ::testing::Test, protected SeedingScene {
  protected:
    PairAndVRZWT() {
        right = app.NewCamera();
        Range(1, 0, 9);
        SetD(1, 1, 1, kAspect);
        SetI(1, 0, 69, 1);
        SetI(1, 1, 69, 2);
        MovingCamera(0, 0, 9);
        MovingCamera(right, 0, 9, 0.3);
    }
    // Shot 0 (and 1) become 360VR shots.
    void MakeVR() {
        for (ShInt s : {0, 1}) SetI(1, s, 118, 1);
    }
    // Where camera cam sees the world point X on a 360VR shot.
    QvPoint ProjectVR(Pint cam, Pint o, int f, const Vector& X, bool far = false) {
        const Transform toCamera = o == cam ? Pose(cam, f).Inv() : Pose(o, f) * Pose(cam, f).Inv();
        Vector c = MapNoTrans(X, toCamera);
        if (!far) c = vecops::Add(c, {toCamera.t[0], toCamera.t[1], toCamera.t[2]});
        const Vector d = vecops::Normalized(c);
        return {std::atan2(d.x, -d.z) / M_PI, -std::asin(d.y) * 2 / M_PI};
    }
    TkInt ZWT(Pint o, std::initializer_list<int> frames, const std::function<QvPoint(int)>& at, bool far) {
        const TkInt t = Track(o, frames, at);
        SetI(2, t, 36, 1);
        SetI(2, t, 22, far);
        SetV(2, t, 20, kUnset);
        SetI(2, t, 21, 9);
        return t;
    }
    // A pair seeing X: the left tracker at leftFrames, the right one at rightFrames.
    void Pair(const Vector& X, std::initializer_list<int> leftFrames, std::initializer_list<int> rightFrames,
              bool far = false, bool vr = false) {
        auto at = [&](Pint cam) {
            return [=](int f) { return vr ? ProjectVR(cam, cam, f, X, far) : Project(cam, cam, f, X, far); };
        };
        left = ZWT(0, leftFrames, at(0), far);
        other = ZWT(right, rightFrames, at(right), far);
        SetI(2, other, 24, left);
        SetI(2, other, 19, 7);
        SetV(2, other, 17, {-50, -50, -50});  // the other eye's locks play no part
    }
    Vector Point(TkInt t) { return pass.GetTrackerSolvePos(t); }
    void ExpectSolved(TkInt t, const Vector& P, double tol, int gotFar = 0) {
        ExpectNear(Point(t), P, tol);
        EXPECT_EQ(pass.GetTrackerIsSolved(t), 1);
        EXPECT_EQ(pass.GetTrackerGotFar(t), gotFar);
    }

    Pint right = 1;
    TkInt left = -1, other = -1;
};

TEST_F(PairAndVRZWT, AStereoPairGetsOnePointFromBothEyes) {
    // Each eye sees the feature once: two frames' four rows place it, from whichever tracker is run.
    // The link pairs the two whichever way it runs and without axis locks; neither one's old point is
    // taken for the other's.
    const struct {
        const char* name;
        int lockBits;
        bool rightLinks, leftLinks;
    } kCases[] = {
        {"locked link from the right", 7, true, false},
        {"plain link from the right", 0, true, false},
        {"plain link from the left", 0, false, true},
        {"linked both ways", 0, true, true},
    };
    const Vector X = InFront(0, 2, {0.4, -0.3, -5});
    for (const auto& c : kCases)
        for (bool fromRight : {false, true}) {
            SCOPED_TRACE(::testing::Message() << c.name << (fromRight ? ", run from the right" : ""));
            Pair(X, {2}, {6});
            SetI(2, other, 19, c.lockBits);
            SetI(2, other, 24, c.rightLinks ? left : -1);
            SetI(2, left, 24, c.leftLinks ? other : -1);
            pass.RunZWT(fromRight ? other : left);
            for (TkInt t : {left, other}) ExpectSolved(t, X, 1e-6);
            EXPECT_NEAR(pass.GetTrackerError(left), 0, 1e-6);
            EXPECT_EQ(pass.GetTrackerError(left), pass.GetTrackerError(other));
        }
}

TEST_F(PairAndVRZWT, TheLeadGovernsRangeAndFarness) {
    const Vector X = InFront(0, 2, {0.4, -0.3, -5});
    // The right eye's observations after the shots' end are wrong and must not be used.
    for (ShInt shot : {0, 1}) Range(shot, 0, 4);
    Pair(X, {0, 1, 2, 3, 4}, kAllFrames);
    for (int f = 5; f <= 9; ++f) app.SetTrackerHistory(other, f, 7, {0.9, 0.9}, 1, 0);
    pass.RunZWT(left);
    ExpectSolved(other, X, 1e-6);
    EXPECT_NEAR(pass.GetTrackerError(other), 0, 1e-6);

    // Far: the lead's want-far flag and world size; the other eye gets the lead's flag.
    for (ShInt shot : {0, 1}) Range(shot, 0, 9);
    SetD(3, 0, 5, 40);
    SetD(3, right, 5, 3);
    const Vector dir = vecops::Normalized(MapNoTrans({0.2, 0.1, -1}, Pose(0, 3)));
    Pair(dir, {1, 5}, {2, 8}, true);
    SetI(2, other, 22, 0);
    pass.RunStereoZWT(other, left);
    for (TkInt t : {left, other}) ExpectSolved(t, vecops::Scale(dir, 40), 1e-6, 1);
}

TEST_F(PairAndVRZWT, AnEyeOfAnotherAspectWeighsItsOwnRows) {
    // The right shot is wider: its tracker positions, solve and error use its own aspect.
    const double wide = 2.0;
    SetD(1, 1, 1, wide);
    const Vector X = InFront(0, 2, {0.4, -0.3, -5});
    Pair(X, {1, 3}, {});
    for (int f : {4, 7}) {
        QvPoint p = Project(right, right, f, X);
        p.y *= wide / kAspect;
        app.SetTrackerEnable(other, f, 1);
        app.SetTrackerHistory(other, f, 7, p, 1, 0);
    }
    pass.RunZWT(left);
    ExpectSolved(left, X, 1e-6);
    EXPECT_NEAR(pass.GetTrackerError(other), 0, 1e-6);
}

TEST_F(PairAndVRZWT, ANearPairThatCannotBeSolvedFailsBoth) {
    // One observation: two rows.
    Pair(InFront(0, 2, {0.4, -0.3, -5}), {2}, {});
    pass.RunZWT(other);
    for (TkInt t : {left, other}) {
        EXPECT_EQ(pass.GetTrackerIsSolved(t), 0);
        ExpectNear(Point(t), {0, 0, 0}, 0);
    }
}

TEST_F(PairAndVRZWT, ANearVRTrackerIsWhereItsRaysMeet) {
    MakeVR();
    // Points all round: ahead, behind and overhead.
    for (const Vector& c : {Vector{0.4, -0.3, -5}, Vector{1, 0.5, 4}, Vector{0.2, -6, 0.1}}) {
        const Vector X = InFront(0, 2, c);
        const TkInt t = ZWT(
            0, kAllFrames, [&](int f) { return ProjectVR(0, 0, f, X); }, false);
        pass.RunZWT(t);
        ExpectSolved(t, X, 1e-6);
        EXPECT_NEAR(pass.GetTrackerError(t), 0, 1e-6);
    }
}

TEST_F(PairAndVRZWT, VRErrorIsAngularAndFarPointsUseTheObjectsPose) {
    MakeVR();
    const Vector X = InFront(0, 2, {0.4, -0.3, -5});
    // Longitude offsets of +-1e-3 of the half width: the error is near 1e-3 once cos(latitude) is
    // allowed for.
    const TkInt t = ZWT(
        0, kAllFrames,
        [&](int f) {
            QvPoint p = ProjectVR(0, 0, f, X);
            p.x += f % 2 ? 1e-3 : -1e-3;
            return p;
        },
        false);
    pass.RunZWT(t);
    EXPECT_EQ(pass.GetTrackerIsSolved(t), 1);
    EXPECT_GT(pass.GetTrackerError(t), 5e-4);
    EXPECT_LT(pass.GetTrackerError(t), 1.2e-3);

    // A far tracker of a moving object: the object's own pose turns the directions.
    const Pint o = AddObject();
    for (int f = 0; f <= 9; ++f) Key(o, f, {0.2, -0.1 * f, -5, 0.3 * f, 0.05, 0, 0, 0});
    SetD(3, o, 5, 7);
    const Vector dir = vecops::Normalized({0.3, -0.2, 0.9});
    const TkInt far = ZWT(
        o, {0, 4, 9}, [&](int f) { return ProjectVR(o, o, f, dir, true); }, true);
    pass.RunZWT(far);
    ExpectSolved(far, vecops::Scale(dir, 7), 1e-6, 1);
}

TEST_F(PairAndVRZWT, VRLockRowsCountAndPull) {
    MakeVR();
    const Vector X = InFront(0, 2, {0.4, -0.3, -5});
    auto at = [&](int f) { return ProjectVR(0, 0, f, X); };
    // One frame and two locked axes: 2 + 2 rows solve; one locked axis gives 3 rows and fails.
    const TkInt two = ZWT(0, {3}, at, false);
    SetI(2, two, 19, 1 | 2);
    SetV(2, two, 17, X);
    const TkInt one = ZWT(0, {3}, at, false);
    SetI(2, one, 19, 4);
    SetV(2, one, 17, X);
    pass.RunZWT(two);
    pass.RunZWT(one);
    ExpectSolved(two, X, 1e-6);
    EXPECT_EQ(pass.GetTrackerIsSolved(one), 0);

    // All three locked to a target off the rays: pulled towards it, not onto it.
    const Vector target = vecops::Add(X, {1, 0, 0});
    const TkInt pulled = ZWT(0, {2, 7}, at, false);
    SetI(2, pulled, 19, 7);
    SetV(2, pulled, 17, target);
    pass.RunZWT(pulled);
    const Vector P = Point(pulled);
    EXPECT_GT(vecops::Length(vecops::Sub(P, X)), 1e-3);
    EXPECT_GT(vecops::Length(vecops::Sub(P, target)), 1e-3);
    EXPECT_LT(vecops::Length(vecops::Sub(P, target)), 1);
}

TEST_F(PairAndVRZWT, AStereoPairOnVRShotsIsSolvedOnTheSphere) {
    MakeVR();
    const Vector X = InFront(0, 2, {1, 0.5, 4});  // behind the left eye: no perspective view of it
    Pair(X, {1, 2}, {5, 6}, false, true);
    pass.RunZWT(left);
    for (TkInt t : {left, other}) ExpectSolved(t, X, 1e-6);
    EXPECT_NEAR(pass.GetTrackerError(other), 0, 1e-6);
}

}  // namespace
