/*
 * Checks the angle text, the residual sums and the activation of "Simple 3-4 Trackers" rows, on
 * points placed by hand in a built run.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "KindScene.h"

namespace {

TEST(Simple34Trace, PerpendicularAndParallelResidualsAndTexts) {
    struct Case {
        int options;
        std::vector<Vector> points;
        const char* text;
        // The 0.5 is the squared cosine of 45 degrees, and the 2 is the squared length of (1, 0,
        // 0) - (0, 1, 0).
        double error;  // over w²
    } kCases[] = {
        {1, {{1, 0, 0}, {0, 0, 0}, {0, 1, 0}}, "0.000 degrees", 0},
        {1, {{1, 0, 0}, {0, 0, 0}, {1, 1, 0}}, "45.000 degrees", 0.5},
        {0, {{0, 0, 0}, {1, 0, 0}, {3, 1, 0}, {2, 1, 0}}, "0.000 degrees", 0},
        {2, {{0, 0, 0}, {1, 0, 0}, {3, 1, 0}, {2, 1, 0}}, "0.000 degrees", 0},
        // Parallel on three members compares A - B with C - B: a right angle.
        {0, {{1, 0, 0}, {0, 0, 0}, {0, 1, 0}}, "90.000 degrees", 2},
        {1, {{0, 0, 0}, {1, 0, 0}, {5, 5, 5}, {5, 7, 5}}, "0.000 degrees", 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        KindScene k;
        const int row = k.rows.Add("S1", "Simple 3-4 Trackers", k.First(static_cast<int>(c.points.size())));
        k.rows.SetI(row, kAdvCnsOptions, c.options);
        // A world scale other than 1 shows that the angular residuals do not depend on it.
        k.BuildAt(2.0);
        for (size_t i = 0; i < c.points.size(); ++i) k.Place(static_cast<int>(i), c.points[i]);
        CnsTrace& t = k.Trace();
        ASSERT_EQ(t.CheckActivation(0), 1);
        EXPECT_EQ(k.Error(t), c.text);
        const auto [e, w] = k.Sums(t);
        EXPECT_NEAR(e, c.error, 1e-12);
        // Bit 0 of the options selects perpendicular, which adds one row; with it clear, as in
        // options 0 and 2, parallel adds three.
        EXPECT_EQ(w, c.options & 1 ? 1 : 3);
    }
}

TEST(Simple34Trace, FourMembersNeedAllFourSolvedAndAMissingOneGivesNoAngle) {
    KindScene k;
    k.rows.Add("S1", "Simple 3-4 Trackers", k.First(4));
    k.BuildAt();
    k.Point(k.trackers[2]).active = 0;
    CnsTrace& t = k.Trace();
    EXPECT_EQ(t.CheckActivation(0), 0);
    EXPECT_EQ(t.active, 0);
    k.Point(k.trackers[2]).active = 1;
    EXPECT_EQ(t.CheckActivation(0), 1);

    KindScene lost;
    std::vector<RUID> members = lost.First(2);
    // The third member belongs to a newly added object, so the camera that owns the constraint has
    // no point trace for it.
    members.push_back(lost.rows.TrackerId(lost.s.AddTracker(lost.s.AddObject(), kEveryFrame)));
    lost.rows.Add("S2", "Simple 3-4 Trackers", members);
    lost.BuildAt();
    EXPECT_EQ(lost.Trace().CheckActivation(0), 0);
    EXPECT_EQ(lost.Error(lost.Trace()), "nan degrees") << "a member without a trace in the object";
}

}  // namespace
