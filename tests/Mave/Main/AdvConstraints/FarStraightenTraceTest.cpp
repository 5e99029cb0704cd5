/*
 * Checks the constraint that holds far trackers' directions in one plane through the origin, with
 * the plane's unit normal as its result. MakeFar marks the members far after the scene is made and
 * before CheckActivation estimates the normal, whose sign is free. Errors are sines of the angle
 * off the plane, turned into degrees by an arc tangent.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "KindScene.h"
#include "Mave/Main/AdvConstraints/AdvCnsKindDescs.h"

namespace {

// Far members: directions (scaled by the world size) in the plane z = 0, whose normal is (0, 0, 1).
struct FarScene : KindScene {
    CnsTrace& MakeFar(const std::vector<Vector>& directions) {
        CnsTrace& c = Make("FarStraighten", directions);
        for (size_t i = 0; i < directions.size(); ++i) Point(trackers[i]).wantFar = 1;
        return c;
    }
};

TEST(FarStraightenTrace, TwoDirectionsGiveTheNormalOfTheirPlane) {
    FarScene k;
    CnsTrace& c = k.MakeFar({{30, 40, 0}, {-3, 0, 0}});
    EXPECT_EQ(c.memberFarRule[0], kCnsFar);
    EXPECT_EQ(c.CheckActivation(0), 1);
    EXPECT_NEAR(std::fabs(c.results[0].z), 1, 1e-12);
    EXPECT_NEAR(KindScene::Sums(c).first, 0, 1e-24) << "both members start in the plane";
}

TEST(FarStraightenTrace, RowsErrorSumsAndTextsFollowTheActiveFarMembers) {
    FarScene k;
    CnsTrace& c = k.MakeFar({{10, 0, 0}, {0, 10, 0}, {0, 0, 0}, {5, 5, 5}});
    k.Point(k.trackers[3]).wantFar = 0;  // near: never counts
    ASSERT_EQ(c.CheckActivation(0), 1);
    EXPECT_EQ(c.validTrackerCount, 3);
    c.results[0] = {0, 0, 1};
    k.Point(k.trackers[1]).cur = {0, 10, 10};  // 45 degrees off the plane
    const auto [e, w] = KindScene::Sums(c);
    const double each = 1 / 4.0, sine = std::sqrt(0.5);
    // The weight is shared by all four listed members, the near one too: 0.25² · 0.5 = 0.03125.
    // The text instead divides by the three active members, among them the zero-length one.
    EXPECT_NEAR(e, each * each * sine * sine, 1e-15) << "a zero-length direction adds nothing";
    EXPECT_DOUBLE_EQ(w, 3 * each * each + 1);
    EXPECT_EQ(KindScene::Error(c), "22.2077 deg");  // atan(sqrt(0.5 / 3))
    c.frozen = 1;
    EXPECT_DOUBLE_EQ(KindScene::Sums(c).second, 3 * each * each);

    for (int i = 0; i < 3; ++i) k.Point(k.trackers[i]).active = 0;
    EXPECT_EQ(KindScene::Error(c), "nan deg");
}

TEST(FarStraightenTrace, PerTrackerErrorIsTheArcTangentOfTheSine) {
    FarScene k;
    k.MakeFar({{1, 0, 0}, {0, 1, 0}});
    EXPECT_EQ(k.TrackerError(gFarStraightenDesc, 1, {3, 4, 0}, {0, 0, 1}, {}), "was 0.0000 deg");
    // Straight along the normal the sine is 1, so the text gives atan(1) = 45 degrees, not 90, and
    // the sign is dropped.
    EXPECT_EQ(k.TrackerError(gFarStraightenDesc, 1, {0, 0, -7}, {0, 0, 1}, {}), "was 45.0000 deg");
    EXPECT_EQ(k.TrackerError(gFarStraightenDesc, 2, {0, 0, -7}, {0, 0, 1}, {}), "was ");
}

}  // namespace
