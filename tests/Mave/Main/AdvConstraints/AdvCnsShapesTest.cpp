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

TEST(AdvCnsShapes, CornersRunRoundTheFaceAndUpTheBox) {
    const Vector kWant[8] = {{-0.5, -0.5, 0}, {0.5, -0.5, 0}, {0.5, 0.5, 0}, {-0.5, 0.5, 0},
                             {-0.5, -0.5, 1}, {0.5, -0.5, 1}, {0.5, 0.5, 1}, {-0.5, 0.5, 1}};
    for (int j = 0; j < 8; ++j) ExpectNear(UnitCorner(j), kWant[j], 0);
}

}  // namespace
