/*
 * Checks where CalculateLight puts a light that is described by pairs of trackers. LightScene
 * writes solved points straight into the scene, so no solver has to run first, and then lists the
 * trackers in pairs on a new light. Two near points give a line, pairs that share a tracker give a
 * plane, and one tracker named twice stands for a reflection off a mesh. The call returns 1 with a
 * position when the pairs fix the light; otherwise it returns 0, and the result has to stay as it
 * was.
 */
#include <gtest/gtest.h>

#include <initializer_list>

#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/seeding/LightConstraint.h"
#include "SeedingScene.h"

namespace {

using vecops::Normalized;

constexpr int kDistant = 1, kPoint = 0;
// Put in the result before a call. No expected position equals it, so a call that returns 1
// without writing anything is caught as well.
constexpr Vector kUntouched{7, 7, 7};

struct LightScene : SeedingScene {
    // A solved tracker of the camera at world point p (a far one for far).
    TkInt Solved(const Vector& p, bool far = false) {
        const TkInt t = app.NewTracker(0);
        // The solved flag and the position are set by hand, which makes the point exact and free
        // of solver error.
        SetI(2, t, 21, 1);
        SetV(2, t, 20, p);
        SetI(2, t, 35, far ? 1 : 0);
        return t;
    }
    // A light of the kind listing the pairs.
    int Light(int kind, std::initializer_list<LightPair> pairs) {
        // The current count is the index of the light about to be added, so lights made earlier in
        // a test keep their numbers.
        const int l = app.GetCount(6);
        app.Sprout(6, l);
        SetI(6, l, 1, kind);
        const int none = -1;
        const double zero = 0;
        // Three parallel lists hold the first trackers, the second trackers and the distances;
        // entry i of each belongs to pair i. The fill values are -1 for no tracker and 0 for no
        // distance.
        MakeList(&app, DT_INT, &none, 4, 6, l, 3);
        MakeList(&app, DT_INT, &none, 4, 6, l, 4);
        MakeList(&app, DT_DBL, &zero, 8, 6, l, 5);
        int i = 0;
        for (const LightPair& p : pairs) {
            app.Set(DT_INT, &p.first, 4, 6, l, 3, i);
            app.Set(DT_INT, &p.second, 4, 6, l, 4, i);
            app.Set(DT_DBL, &p.distance, 8, 6, l, 5, i);
            ++i;
        }
        return l;
    }
    int Calculate(int light, int frame, Vector& result) { return app.CalculateLight(light, frame, result); }
};

// The point at parameter s on the line through `through` along direction.
Vector On(const Vector& through, const Vector& direction, double s) { return through + s * direction; }

TEST(LightSolve, APointLightFollowingTwoPairsLandsWhereTheirRaysMeet) {
    LightScene s;
    const Vector light{1, 2, -5};
    const TkInt a = s.Solved(On(light, {1, 0.2, 0}, 2)), b = s.Solved(On(light, {1, 0.2, 0}, 5));
    // The parameters -1 and 3 put the light between c at (1, 1, -5.5) and d at (1, 5, -3.5), while
    // a and b both lie on one side of it. The whole line has to count, not just the part beyond a
    // tracker.
    const TkInt c = s.Solved(On(light, {0, 1, 0.5}, -1)), d = s.Solved(On(light, {0, 1, 0.5}, 3));
    const int l = s.Light(kPoint, {{a, b, 0}, {c, d, 0}});
    // The solved points don't depend on the frame, so the answer must be the same for all three
    // values, -1 included.
    for (int frame : {0, 4, -1}) {
        SCOPED_TRACE(frame);
        Vector result = kUntouched;
        ASSERT_EQ(s.Calculate(l, frame, result), 1);
        ExpectNear(result, light, 1e-9);
    }
}

TEST(LightSolve, TwoRaysThatMissGiveThePointNearestBoth) {
    LightScene s;
    // The x axis at z = 1 and the y axis at z = -1: nearest to both is the origin.
    const int l = s.Light(kPoint, {{s.Solved({2, 0, 1}), s.Solved({-3, 0, 1}), 0},
                                   {s.Solved({0, 1, -1}), s.Solved({0, 4, -1}), 0}});
    Vector result = kUntouched;
    ASSERT_EQ(s.Calculate(l, 0, result), 1);
    // The closest points of the two lines are (0, 0, 1) and (0, 0, -1), and the answer is their
    // midpoint.
    ExpectNear(result, {0, 0, 0}, 1e-9);
}

TEST(LightSolve, ARayWithADistancePlacesTheLightAlongIt) {
    LightScene s;
    const TkInt a = s.Solved({4, 1, 0}), b = s.Solved({1, 1, 0});
    Vector result = kUntouched;
    EXPECT_EQ(s.Calculate(s.Light(kPoint, {{a, b, 0}}), 0, result), 0) << "a line alone leaves it free";
    EXPECT_EQ(s.Calculate(s.Light(kPoint, {{a, b, 2.5}}), 0, result), 1);
    // The distance is measured from the second tracker towards the first: 1 + 2.5 = 3.5 along x.
    ExpectNear(result, {3.5, 1, 0}, 1e-9);
}

TEST(LightSolve, PairsSharingATrackerMakeAPlane) {
    LightScene s;
    // The plane z = 0 from (t1, t2) and (t2, t3), crossed by a vertical line at (0.5, 0.5).
    const TkInt t1 = s.Solved({1, 0, 0}), t2 = s.Solved({0, 1, 0}), t3 = s.Solved({2, 3, 0});
    // A plane alone leaves the light two free directions, so a third pair is needed to pin it
    // down.
    const int l =
        s.Light(kPoint, {{t1, t2, 0}, {t2, t3, 0}, {s.Solved({0.5, 0.5, 1}), s.Solved({0.5, 0.5, 3}), 0}});
    for (int frame : {0, -1}) {
        SCOPED_TRACE(frame);
        Vector result = kUntouched;
        ASSERT_EQ(s.Calculate(l, frame, result), 1);
        ExpectNear(result, {0.5, 0.5, 0}, 1e-9);
    }
}

TEST(LightSolve, ADistantLightPointsAlongItsFarTrackerOrItsLine) {
    LightScene s;
    s.SetD(3, 0, 5, 20);  // the active object's world size
    const TkInt far = s.Solved({3, 0, -4}, true);
    const TkInt near1 = s.Solved({0, 0, 0}), near2 = s.Solved({0, 0, 4});
    const struct {
        const char* name;
        LightPair pair;
        Vector expected;
    } kCases[] = {
        {"far tracker", {far, -1, 0}, {12, 0, -16}},
        {"far tracker, distance never read", {far, -1, 5}, {12, 0, -16}},
        {"line towards the first tracker", {near1, near2, 0}, {0, 0, -20}},
        {"line the other way", {near2, near1, 0}, {0, 0, 20}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Vector result = kUntouched;
        ASSERT_EQ(s.Calculate(s.Light(kDistant, {c.pair}), 0, result), 1);
        // The direction is scaled to the world size: (3, 0, -4) has length 5, and 20 / 5 = 4 gives
        // (12, 0, -16). For a line the direction is the first point minus the second, here (0, 0,
        // -4), which becomes (0, 0, -20).
        ExpectNear(result, c.expected, 1e-9);
    }
}

TEST(LightSolve, PairsThatCannotPlaceTheLightLeaveItAlone) {
    LightScene s;
    const TkInt a = s.Solved({0, 0, 0}), b = s.Solved({1, 0, 0});
    const TkInt c = s.Solved({0, 1, 0}), d = s.Solved({1, 1, 0});
    const TkInt unsolved = s.app.NewTracker(0), far = s.Solved({0, 0, -1}, true);
    const struct {
        const char* name;
        int kind;
        std::initializer_list<LightPair> pairs;
    } kCases[] = {
        {"no pairs", kPoint, {}},
        {"parallel pairs", kPoint, {{a, b, 0}, {c, d, 0}}},
        {"ignored first trackers", kPoint, {{-1, b, 0}, {-1, d, 0}}},
        {"an unsolved tracker", kPoint, {{a, b, 0}, {unsolved, d, 0}}},
        {"trackers that do not exist", kPoint, {{a, b, 0}, {c, 999, 0}, {999, d, 0}}},
        {"coincident points", kPoint, {{a, b, 0}, {a, s.Solved({0, 0, 0}), 0}}},
        {"a far tracker for a point light", kPoint, {{a, b, 0}, {far, -1, 0}}},
        {"a far tracker that is not far", kDistant, {{a, -1, 0}}},
        {"a reflection without a mesh", kPoint, {{a, b, 0}, {a, a, 0}}},
    };
    for (const auto& k : kCases) {
        SCOPED_TRACE(k.name);
        Vector result = kUntouched;
        const int l = s.Light(k.kind, k.pairs);
        EXPECT_EQ(s.Calculate(l, 0, result), 0);
        EXPECT_EQ(s.Calculate(l, -1, result), 0);
        // The tolerance is zero because a failed call may not leave even a partial answer behind.
        ExpectNear(result, kUntouched, 0);
    }
    Vector result = kUntouched;
    EXPECT_EQ(s.Calculate(99, 0, result), 0) << "no such light";
}

TEST(LightSolve, ReflectionsOffAMirrorMeetAtTheCamerasImage) {
    LightScene s;
    ASSERT_EQ(s.app.AnalyBlast(s.app.NewMesh(), 0, 1), 1);  // a box with the face y = -0.5 towards -y
    s.Key(0, 0, {0, -5, 0.5, 0, 0, 0, 0, 0});               // looking along +y at that face
    const FovKey fov{SeedingScene::kFov, 2, 1};
    s.app.Set(DT_FOVKEY, &fov, sizeof fov, 3, 0, 9, 0);
    auto seen = [&](QvPoint uv) { return s.Track(0, {0}, [&](int) { return uv; }); };
    // These trackers are seen at frame 0 only, which is what makes the later call at frame 1 fail.
    const TkInt a = seen({0, 0}), b = seen({0.05, 0}), c = seen({0, -0.1});
    Vector result = kUntouched;
    ASSERT_EQ(s.Calculate(s.Light(kPoint, {{a, a, 0}, {b, b, 0}, {c, c, 0}}), 0, result), 1);
    // The camera is 4.5 in front of the mirror face at y = -0.5, so its image is 4.5 behind it, at
    // y = 4. The reflected rays, extended backwards, all pass through that image.
    ExpectNear(result, {0, 4, 0.5}, 1e-6);
    EXPECT_EQ(s.Calculate(s.Light(kPoint, {{a, a, 0}, {b, b, 0}}), 1, result), 0) << "not tracked at frame 1";
    EXPECT_EQ(s.Calculate(s.Light(kPoint, {{a, a, 4}}), 0, result), 1) << "a distance along the reflection";
    // The central ray hits the face at (0, -0.5, 0.5) and returns along -y, so a distance of 4
    // ends at y = -4.5.
    ExpectNear(result, {0, -4.5, 0.5}, 1e-6);
}

}  // namespace
