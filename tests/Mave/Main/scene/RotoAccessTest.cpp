/*
 * Exercises the scene's spline accessors: creating splines of several shapes, naming them, keying
 * their points, and reading positions, enable states and the selection back. The tests write raw
 * entries by index path, then call the accessor under test and compare. Path 8 holds the fields of
 * a spline and path 9 its point tracks, one element per frame. Points 0 and 1 form a handle,
 * centre and axis, and the outline starts at point 2. Raw key writes are followed by
 * RecalcRotoSpline, which fills the frames between the keys.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Mave/Main/scene/RotoAccess.h"
#include "tests/Mave/Main/scene/RotoScene.h"

namespace {

// Half the frame width, in units where y runs from -1 to 1.
constexpr float kAspect = 16.0f / 9.0f;

void ExpectNear(QvPoint got, QvPoint want) {
    EXPECT_NEAR(got.x, want.x, 1e-6);
    EXPECT_NEAR(got.y, want.y, 1e-6);
}

void SetName(RotoScene& scene, SplineID s, const char* name) {
    // The stored length includes the terminating zero.
    scene.Set(DT_STR, name, static_cast<int>(std::strlen(name)) + 1, 8, s, splinef::kName);
}

void Key(RotoScene& scene, SplineID s, int point, int frame, float u, float v) {
    // The leading 1 marks the element as a key, which recalculation keeps and interpolates from.
    const RotoKey key = {1, u, v};
    scene.Set(DT_ROTO_KEY, &key, sizeof key, 9, s, point, frame);
}

RotoKey Element(const RotoScene& scene, SplineID s, int point, int frame) {
    // The result is dereferenced unchecked, so the element must exist.
    return *static_cast<const RotoKey*>(scene.GetQuickListPtr(DT_ROTO_KEY, 12, 9, s, point, frame));
}

TEST(RotoAccess, UniqueNamesFillTheFirstGap) {
    RotoScene scene;
    EXPECT_STREQ("Spline", scene.GetUniqueSplineName("Spline", false).Text());  // no splines at all
    scene.NewSpline(0, scene::EmptySpline);
    scene.NewSpline(0, scene::EmptySpline);
    SetName(scene, 1, "Spline3");
    // The names in use are now Spline1 and Spline3, so 2 is the first free number. With true a
    // number is required; with false the bare name is returned if it is free.
    EXPECT_STREQ("Spline2", scene.GetUniqueSplineName("Spline", true).Text());
    EXPECT_STREQ("Spline", scene.GetUniqueSplineName("Spline", false).Text());
    // Spline1 is taken, and the number is appended to the whole base, not counted up from its last
    // digit: Spline1 plus 1 gives Spline11.
    EXPECT_STREQ("Spline11", scene.GetUniqueSplineName("Spline1", false).Text());
    EXPECT_STREQ("Spline11", scene.GetUniqueSplineName("Spline1", true).Text());
}

TEST(RotoAccess, NewFullSplineCoversTheFrameOnItsShot) {
    RotoScene scene;
    const SplineID s = scene.NewSpline(0, scene::FullSpline);
    EXPECT_EQ(0, s);
    RString name;
    scene.GetRS(name, 8, s, splinef::kName);
    EXPECT_STREQ("Spline1", name.Text());
    // Two handle points and four corners.
    EXPECT_EQ(6, scene.GetSplinePtCount(s));
    EXPECT_EQ(1, scene.GetCount(1, 0, 9));
    EXPECT_EQ(s, scene.GetI(1, 0, 9, 0));
    // This entry goes to 1 when a call changes the splines; later tests clear it to see whether a
    // call did.
    EXPECT_EQ(1, scene.GetI(0, 39));
    EXPECT_EQ(18, scene.GetCount(8, s));
    EXPECT_EQ(255, scene.GetI(8, s, 16));
    EXPECT_FALSE(scene.IsAlphaLayer(s));
    const QvPoint corners[] = {{kAspect, -1}, {kAspect, 1}, {-kAspect, 1}, {-kAspect, -1}};
    // Frames far past the stored elements must give the same position, since a track holds its
    // last value.
    for (int frame : {0, 7, 1000}) {
        SCOPED_TRACE(frame);
        for (int p = 2; p < 6; ++p) ExpectNear(scene.GetSplinePtPos(s, p, frame, 0), corners[p - 2]);
        EXPECT_TRUE(scene.GetSplineEnable(s, frame));
    }
    // The handle's axis point is not a corner, but the first outline point is.
    EXPECT_EQ(0, scene.GetI(8, s, splinef::kCorners, 1));
    EXPECT_EQ(1, scene.GetI(8, s, splinef::kCorners, 2));
    EXPECT_GT(scene.GetRUID(8, s, splinef::kIdentity), 0u);
}

TEST(RotoAccess, BoxAndCircleStartPoints) {
    RotoScene scene;
    const SplineID box = scene.NewSpline(0, scene::BoxSpline, {0.2, 0.1}, {-0.6, -0.3});
    // The centre lies midway between the two given points: (0.2 - 0.6) / 2 = -0.2 and (0.1 - 0.3)
    // / 2 = -0.1.
    ExpectNear(scene.GetSplinePtPos(box, 0, 0, 0), {-0.2, -0.1});
    // A last argument of 1 returns the axis as an offset from the centre, here half the width of
    // 0.8.
    ExpectNear(scene.GetSplinePtPos(box, 1, 0, 1), {0.4, 0});
    // The outline starts at the lowest x and y, even though the larger corner was passed first.
    const QvPoint boxCorners[] = {{-0.6, -0.3}, {0.2, -0.3}, {0.2, 0.1}, {-0.6, 0.1}};
    for (int p = 2; p < 6; ++p) ExpectNear(scene.GetSplinePtPos(box, p, 0, 0), boxCorners[p - 2]);

    // The two points are opposite ends of a diameter, and the outline starts at the first.
    const SplineID circle = scene.NewSpline(-1, scene::CircleSpline, {1, 0}, {-1, 0});
    const QvPoint around[] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    for (int p = 2; p < 6; ++p) {
        ExpectNear(scene.GetSplinePtPos(circle, p, 0, 0), around[p - 2]);
        EXPECT_EQ(0, scene.GetI(8, circle, splinef::kCorners, p));
    }
    EXPECT_EQ(1, scene.GetCount(1, 0, 9));  // a spline on no shot is listed nowhere
}

TEST(RotoAccess, AlphaLayersAreNamedAfterTheirSequence) {
    // The name is the file name without extension and trailing digits. If nothing is left, Alpha
    // is used, and long names are cut to 15 characters. Both kinds of slash end the directory
    // part.
    const struct {
        const char* path;
        const char* name;
    } kCases[] = {
        {"/footage/mattes/matte_alpha.0001.png", "matte_alpha."},
        {"/footage/0001.png", "Alpha"},
        {"C:\\a\\averyveryverylongmattename_0001.tif", "averyveryverylo"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.path);
        // A fresh scene for every path keeps an earlier name from forcing a number onto this one.
        RotoScene scene;
        const SplineID s = scene.NewSpline(0, scene::AlphaSpline, {0, 0}, {0, 0}, c.path);
        RString name, path;
        scene.GetRS(name, 8, s, splinef::kName);
        scene.GetRS(path, 8, s, splinef::kAlphaPath);
        EXPECT_STREQ(c.name, name.Text());
        EXPECT_STREQ(c.path, path.Text());
        EXPECT_TRUE(scene.IsAlphaLayer(s));
        EXPECT_EQ(0, scene.GetSplinePtCount(s));
        EXPECT_EQ(2, scene.GetCount(8, s, splinef::kCorners));
        EXPECT_EQ(1, scene.GetI(0, 39));
    }
    RotoScene scene;
    scene.NewSpline(0, scene::AlphaSpline, {0, 0}, {0, 0}, "/m/Alpha.png");
    const SplineID second = scene.NewSpline(0, scene::AlphaSpline, {0, 0}, {0, 0}, "/m/Alpha.png");
    RString name;
    scene.GetRS(name, 8, second, splinef::kName);
    EXPECT_STREQ("Alpha1", name.Text());
}

TEST(RotoAccess, EnableFollowsTheKeysForwards) {
    RotoScene scene;
    EXPECT_FALSE(scene.GetSplineEnable(0, 0));  // no spline
    const SplineID s = scene.NewSpline(0, scene::EmptySpline);
    // A key holding the plain frame number switches the spline off from that frame on.
    const uint32_t offAt5 = 5;
    scene.Set(DT_ENAKEY, &offAt5, sizeof offAt5, 8, s, splinef::kEnable, 1);
    EXPECT_TRUE(scene.GetSplineEnable(s, 4));
    EXPECT_FALSE(scene.GetSplineEnable(s, 5));
    scene.Delete(2, 8, s, splinef::kEnable, 0);
    // With both keys gone there is no state to follow, so the answer is off, even before frame 0.
    for (int frame : {-1, 0, 9}) EXPECT_FALSE(scene.GetSplineEnable(s, frame));

    RotoScene noTable;
    noTable.Delete(17, 0);
    EXPECT_FALSE(noTable.GetSplineEnable(0, 0));
}

TEST(RotoAccess, RecalcInterpolatesBetweenKeysAndHoldsTheEnds) {
    RotoScene scene;
    const SplineID s = scene.NewSpline(0, scene::EmptySpline);
    Key(scene, s, 1, 3, 0, 2);
    Key(scene, s, 1, 13, 1, 0);
    const RotoKey unkeyed = {0, 9, 9};
    scene.Set(DT_ROTO_KEY, &unkeyed, sizeof unkeyed, 9, s, 1, 20);
    scene.Delete(1, 9, s, 1, 0);  // frames shift down: keys now at 2 and 12
    scene.RecalcRotoSpline(s, 1);
    EXPECT_FLOAT_EQ(0.0f, Element(scene, s, 1, 0).x);
    EXPECT_FLOAT_EQ(2.0f, Element(scene, s, 1, 0).y);
    // Frame 7 is halfway from 2 to 12, so x is 0.5 between 0 and 1, and y is 1 between 2 and 0.
    EXPECT_FLOAT_EQ(0.5f, Element(scene, s, 1, 7).x);
    EXPECT_FLOAT_EQ(1.0f, Element(scene, s, 1, 7).y);
    EXPECT_EQ(0, Element(scene, s, 1, 7).is_key);
    // The unkeyed element that held 9 was overwritten with the last key's value.
    EXPECT_FLOAT_EQ(1.0f, Element(scene, s, 1, 19).x);
    EXPECT_EQ(1, Element(scene, s, 1, 12).is_key);

    // More than the 20 elements left, so the whole track is emptied.
    scene.Delete(30, 9, s, 1, 0);
    const RotoKey stray = {0, 4, 4};
    scene.Set(DT_ROTO_KEY, &stray, sizeof stray, 9, s, 1, 2);
    scene.RecalcRotoSpline(s, 1);  // no key at all: every element becomes (0, 0)
    EXPECT_FLOAT_EQ(0.0f, Element(scene, s, 1, 2).x);
}

TEST(RotoAccess, PositionsFollowTheHandle) {
    RotoScene scene;
    const SplineID s = scene.NewSpline(0, scene::BoxSpline, {1, 1}, {-1, -1});
    Key(scene, s, 0, 4, 0.5f, 0.25f);
    Key(scene, s, 1, 4, 0, 1);  // the handle turned by 90 degrees
    scene.RecalcRotoSpline(s, 0);
    scene.RecalcRotoSpline(s, 1);
    for (int p = 2; p < 6; ++p) {
        SCOPED_TRACE(p);
        const QvPoint before = scene.GetSplinePtPos(s, p, 0, 0);
        const QvPoint after = scene.GetSplinePtPos(s, p, 4, 0);
        // A quarter turn maps (x, y) to (-y, x), then the new centre is added. The corner (-1, -1)
        // ends at (1.5, -0.75). The axis keeps its length of 1, so nothing is scaled.
        ExpectNear(after, {0.5 - before.y, 0.25 + before.x});
        ExpectNear(scene.GetSplinePtPos(s, p, 400, 0), after);  // past the track's end
    }
    ExpectNear(scene.GetSplinePtPos(s, 1, 4, 0), {0.5, 1.25});
    ExpectNear(scene.GetSplinePtPos(s, 1, 4, 1), {0, 1});
}

TEST(RotoAccess, LockedCornersAndSelection) {
    RotoScene scene;
    const SplineID s = scene.NewSpline(0, scene::FullSpline);
    const int zero = 0, on = 1, five = 5;
    scene.Set(DT_INT, &zero, sizeof zero, 0, 39);
    scene.Set(DT_INT, &on, sizeof on, 8, s, splinef::kLockCorners);
    scene.SetSplinePtCorner(s, 3, 0);
    EXPECT_EQ(1, scene.GetI(8, s, splinef::kCorners, 3));
    // A refused change must not raise the entry either.
    EXPECT_EQ(0, scene.GetI(0, 39));
    // Creates objects 0 to 2, so that object 2 exists to be assigned.
    for (Pint o = 0; o < 3; ++o) scene.Sprout(3, o);
    scene.SetSplineObj(s, 2);
    EXPECT_EQ(2, scene.GetI(8, s, splinef::kObject));
    EXPECT_EQ(1, scene.GetI(0, 39));

    for (int i = 0; i < 4; ++i) scene.NewSpline(0, scene::EmptySpline);
    scene.Set(DT_INT, &five, sizeof five, 0, 10);
    // There are five splines, 0 to 4, so a stored 5 is out of range and reads as -1. Negative
    // values are passed through, as -3 shows below.
    EXPECT_EQ(-1, scene.SelectedSpline());
    const int four = 4, minus3 = -3;
    scene.Set(DT_INT, &four, sizeof four, 0, 10);
    EXPECT_EQ(4, scene.SelectedSpline());
    scene.Set(DT_INT, &minus3, sizeof minus3, 0, 10);
    EXPECT_EQ(-3, scene.SelectedSpline());
}

TEST(RotoAccess, MissingRotoDataIsAddedOnce) {
    RotoScene scene;
    const SplineID s = scene.NewSpline(0, scene::EmptySpline);
    EXPECT_EQ(0, scene.AddMissingSplineRotoData(s));
    // Removes fields 14 to 17 and leaves 14 of the 18. The call must add back exactly these four,
    // with their defaults.
    scene.Delete(4, 8, s, 14);
    EXPECT_EQ(4, scene.AddMissingSplineRotoData(s));
    EXPECT_EQ(18, scene.GetCount(8, s));
    EXPECT_EQ(255, scene.GetI(8, s, 16));
    EXPECT_EQ(1, scene.GetLength(8, s, 17));
}

}  // namespace
