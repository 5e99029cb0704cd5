#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Mave/Main/AdvConstraints/AdvCnsShapes.h"
#include "ShapeScene.h"

namespace {

// Points a little off each kind's shape, so that every row has a residual.
std::vector<Vector> Square(double z) { return {{0, 0, z}, {1, 0.1, z}, {1, 1, z}, {0, 1, z}}; }

TEST(AdvCnsShapes, EachKindAddsOneRowPerActiveMemberAndItsHoldingRowsOnlyWhenNotFrozen) {
    std::vector<Vector> box = Square(0);
    for (const Vector& p : Square(1)) box.push_back(p);
    struct Case {
        const char* kind;
        std::vector<Vector> points;
        int inactive;    // member left out, -1 none
        int memberRows;  // 3-vector rows
        int holdRows;    // unit-weight scalar rows
        int turnRows;    // scalar rows at the member weight
    } kCases[] = {
        {"Box", box, 7, 7, 0, 0}, {"Rectangular", Square(0), -1, 4, 1, 0}, {"Circle", Square(0), 0, 3, 2, 1}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.kind);
        ShapeScene t("S1", c.kind, c.points);
        if (c.inactive >= 0) t.Point(t.trackers[c.inactive]).active = 0;
        ASSERT_EQ(t.Activate(), 1);
        CnsTrace& trace = t.Trace();
        const double w = trace.weight / trace.usableTrackerCount;
        for (int frozen : {0, 1}) {
            trace.frozen = frozen;
            double err = 0, wt = 0;
            trace.ApplyAdvConstraints(nullptr, &err, &wt);
            const double want = 3 * w * w * c.memberRows + (frozen ? 0 : c.holdRows + w * w * c.turnRows);
            EXPECT_NEAR(wt, want, 1e-12) << frozen;
        }
    }
}

// Members that cannot carry the kind's shape (on one line, or all at one point) are refused at every
// activation, with one message; a thin shape that still spans a plane is taken.
TEST(AdvCnsShapes, MembersThatCannotCarryTheShapeAreRefusedWithOneMessage) {
    std::vector<Vector> line, point(8, Vector{1, 2, 3});
    for (int i = 0; i < 10; ++i) line.push_back({0.4 * i, 1 + 0.1 * i, 2 - 0.05 * i});
    const std::vector<Vector> thin = {{0, 0, 0}, {1, 0, 0}, {1, 0.1, 0}, {0, 0.1, 0}};
    const char* const offPlane = "S1: The trackers do not span a plane, not activated.";
    struct Case {
        const char* kind;
        std::vector<Vector> points;
        const char* message;  // null: taken
    } kCases[] = {
        {"Box", {line.begin(), line.begin() + 8}, offPlane},
        {"Rectangular", {line[0], line[3], line[6], line[9]}, offPlane},
        {"Rectangular", {point.begin(), point.begin() + 4}, offPlane},
        {"Circle", line, offPlane},
        {"Cylinder", point, "S1: The trackers are all at one point, not activated."},
        {"Rectangular", thin, nullptr},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.kind) + " " + (c.message ? c.message : "taken"));
        ShapeScene t("S1", c.kind, c.points);
        const int passes = c.message ? 3 : 1;
        for (int pass = 0; pass < passes; ++pass) EXPECT_EQ(t.Activate(), c.message ? 0 : 1) << pass;
        EXPECT_EQ(t.TimesSaid(c.message ? c.message : "S1:"), c.message ? 1 : 0);
    }
}

TEST(AdvCnsShapes, CornersRunRoundTheFaceAndUpTheBox) {
    const Vector kWant[8] = {{-0.5, -0.5, 0}, {0.5, -0.5, 0}, {0.5, 0.5, 0}, {-0.5, 0.5, 0},
                             {-0.5, -0.5, 1}, {0.5, -0.5, 1}, {0.5, 0.5, 1}, {-0.5, 0.5, 1}};
    for (int j = 0; j < 8; ++j) ExpectNear(UnitCorner(j), kWant[j], 0);
}

}  // namespace
