/*
 * Checks the constraint that fits a plane to trackers, with the unit normal n in results[0] and
 * the distance d of n·X = d in results[1].x. Several tests make the estimate through
 * CheckActivation and then overwrite the results or move a member, which gives errors that can be
 * worked out by hand. The last one reads a tracker's text from stored values instead.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "KindScene.h"
#include "Mave/Main/AdvConstraints/AdvCnsKindDescs.h"

namespace {

// The plane n·X = 2 with n = (0, 0.6, 0.8).
const Vector kNormal{0, 0.6, 0.8};
// The offset (a, 0.8b, -0.6b) is perpendicular to kNormal, since 0.6 · 0.8 - 0.8 · 0.6 = 0, so n·X
// stays 2 whatever a and b are.
Vector OnPlane(double a, double b) { return 2.0 * kNormal + Vector{a, 0.8 * b, -0.6 * b}; }

TEST(FlattenPlaneTrace, ThreeMembersGiveTheirTrianglesPlane) {
    KindScene k;
    CnsTrace& c = k.Make("FlattenPlane", {OnPlane(0, 0), OnPlane(1, 0), OnPlane(0, 1)});
    EXPECT_EQ(c.CheckActivation(0), 1);
    // (n, d) and (-n, -d) are the same plane, so the estimate may have either sign, but both
    // results must flip together.
    const double sign = vecops::Dot(c.results[0], kNormal) > 0 ? 1 : -1;
    ExpectVector(c.results[0], sign * kNormal, 1e-9);
    ExpectVector(c.results[1], {sign * 2, 0, 0}, 1e-9);
    EXPECT_NEAR(KindScene::Sums(c).first, 0, 1e-20) << "every member starts on the plane";
}

// Five members, one far and one unsolved: three active, the member weight over the five usable.
TEST(FlattenPlaneTrace, RowsErrorSumsAndTextsFollowTheActiveMembers) {
    KindScene k;
    CnsTrace& c =
        k.Make("FlattenPlane", {OnPlane(0, 0), OnPlane(2, 0), OnPlane(0, 2), {9, 9, 9}, {7, -7, 7}});
    k.Point(k.trackers[3]).wantFar = 1;
    k.Point(k.trackers[4]).active = 0;
    k.Camera().worldSize = 2;
    ASSERT_EQ(c.CheckActivation(0), 1);
    EXPECT_EQ(c.validTrackerCount, 3);
    c.results[0] = kNormal;
    c.results[1] = {2, 0, 0};
    k.Point(k.trackers[0]).cur = OnPlane(0, 0) + 0.3 * kNormal;
    const auto [e, w] = KindScene::Sums(c);
    const double each = 1 / 5.0;
    // 0.04 · 0.0225 = 0.0009. The text below stays in world units and averages over the three
    // active members: 0.3 / sqrt(3) = 0.173205.
    EXPECT_NEAR(e, each * each * 0.15 * 0.15, 1e-15) << "0.3 off the plane, in units of the world scale 2";
    EXPECT_DOUBLE_EQ(w, 3 * each * each + 1 + 2);
    EXPECT_EQ(KindScene::Error(c), "0.173205 wcu");
    c.frozen = 1;
    EXPECT_DOUBLE_EQ(KindScene::Sums(c).second, 3 * each * each) << "frozen: only the member rows";
}

// Collinear or coincident members fit some plane through them: finite rows, never a failed solve.
TEST(FlattenPlaneTrace, DegenerateMembersFitAPlaneThroughThem) {
    const std::vector<Vector> kCases[] = {{{0, 0, 0}, {1, 1, 1}, {2, 2, 2}},
                                          {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}}};
    for (const auto& points : kCases) {
        KindScene k;
        CnsTrace& c = k.Make("FlattenPlane", points);
        ASSERT_EQ(c.CheckActivation(0), 1);
        EXPECT_NEAR(vecops::Length(c.results[0]), 1, 1e-12);
        const auto [e, w] = KindScene::Sums(c);
        EXPECT_NEAR(e, 0, 1e-20);
        EXPECT_TRUE(std::isfinite(w));
        EXPECT_LT(std::stod(KindScene::Error(c)), 1e-12);
    }
    KindScene none;
    CnsTrace& c = none.Make("FlattenPlane", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    // Two active members are left, too few to fix a plane.
    none.Point(none.trackers[0]).active = 0;
    EXPECT_EQ(c.CheckActivation(0), 0);
    EXPECT_EQ(c.Activate(), 0);
    for (int i = 1; i < 3; ++i) none.Point(none.trackers[i]).active = 0;
    EXPECT_EQ(KindScene::Error(c), "nan wcu");
}

TEST(FlattenPlaneTrace, PerTrackerErrorIsTheSolvedPointsSignedDistance) {
    KindScene k;
    k.Make("FlattenPlane", {OnPlane(0, 0), OnPlane(1, 0), OnPlane(0, 1)});
    // n·X - d = 1 - 3 = -2: the sign is kept here, unlike in the root mean square of the whole
    // constraint.
    EXPECT_EQ(k.TrackerError(gFlattenPlaneDesc, 1, {4, 5, 1}, {0, 0, 1}, {3, 0, 0}), "was -2 wcu");
    EXPECT_EQ(k.TrackerError(gFlattenPlaneDesc, 1, {4, 5, 3}, {0, 0, 1}, {3, 0, 0}), "was 0 wcu");
    EXPECT_EQ(k.TrackerError(gFlattenPlaneDesc, 0, {4, 5, 1}, {0, 0, 1}, {3, 0, 0}), "was ");
}

}  // namespace
