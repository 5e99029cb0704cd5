/*
 * Checks the constraint for evenly spaced points of which only directions are known. Its results
 * are the two end directions and, in results[2].x, the ratio of the end distances; a direction in
 * between follows from these three through FarSpacingDirection. The scene builder below makes such
 * a line from two end points, and the tests take it through CheckActivation, the error sums and
 * BackLoad. The setup check is tested apart, on rows whose scene is not built.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "KindScene.h"
#include "Mave/Main/AdvConstraints/AdvCnsKindDescs.h"
#include "Mave/Main/AdvConstraints/FarSpaceTrace.h"
#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/solver/PassThruPhase.h"

namespace {

using vecops::Length;
using vecops::Normalized;

constexpr double kWorldScale = 3.0;

// n far members seen at the directions of n evenly spaced points from a to b; member placeholder (if
// any) never tracked.
struct FarLine {
    FarLine(int n, const Vector& a, const Vector& b, int placeholder = -1) {
        // Trackers from index 6 up are added here, before the row is made, because the row can
        // list only trackers that exist.
        for (int i = 6; i < n; ++i) k.trackers.push_back(k.s.AddTracker(0, kEveryFrame, 0.01 * i, 0.02));
        row = k.rows.Add("F1", "FarEvenlySpaced", k.First(n));
        k.BuildAt(kWorldScale);
        for (int j = 0; j < n; ++j) {
            const double t = j / (n - 1.0);
            PtTrace& p = k.Point(k.trackers[j]);
            p.wantFar = 1;
            // Only the direction survives, at length kWorldScale: the distances of the points are
            // lost, and the estimate has to recover the ratio of the outer two from the members
            // between them.
            p.cur = vecops::Scale(kWorldScale,
                                  Normalized(vecops::Add(vecops::Scale(1 - t, a), vecops::Scale(t, b))));
            if (j == placeholder) p.active = 0, p.nActive = 0;
        }
    }
    KindScene k;
    int row;
};

TEST(FarSpaceTrace, EstimateFindsTheDistanceRatioOfTheEnds) {
    struct Case {
        int n;
        Vector a, b;
    } kCases[] = {{4, {-2, 1, 5}, {3, -1, 8}}, {5, {-1, 0, 4}, {1, 0, 4}}, {7, {0, -3, 2}, {1, 2, 9}}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.n);
        FarLine f(c.n, c.a, c.b);
        CnsTrace& t = f.k.Trace();
        ASSERT_EQ(t.CheckActivation(0), 1);
        // For the first case this is sqrt(30) / sqrt(74), about 0.6367.
        EXPECT_NEAR(t.results[2].x, Length(c.a) / Length(c.b), 1e-12);
        const auto [e, w] = f.k.Sums(t);
        EXPECT_NEAR(e, 0, 1e-24) << "member, norm and zero-holding rows all start satisfied";
        const double each = 1.0 / c.n;  // weight 1 over the usable members
        // A member brings three components of weight 1 / n squared. The rest are rows of weight 1:
        // two for the unit length of the end directions and two that hold the unused y and z of
        // results[2] at zero. For n = 4 the sum is 0.75 + 4 = 4.75.
        EXPECT_NEAR(w, c.n * 3 * each * each + 2 + 2, 1e-12);
        const std::string text = f.k.Error(t);
        EXPECT_LT(std::stod(text), 1e-12) << text;
        EXPECT_EQ(text.substr(text.find(' ')), " degrees");
    }
    FarLine even(5, {-1, 0, 4}, {1, 0, 4});
    ASSERT_EQ(even.k.Trace().CheckActivation(0), 1);
    const Vector& ua = even.k.Trace().results[0];
    const Vector& ub = even.k.Trace().results[1];
    // Ends at equal distances have the ratio 1, so the direction halfway along bisects the end
    // directions and is parallel to their sum.
    const Vector middle = FarSpacingDirection(0.5, ua, ub, even.k.Trace().results[2].x);
    EXPECT_NEAR(Length(vecops::Cross(middle, vecops::Add(ua, ub))), 0, 1e-15);
}

TEST(FarSpaceTrace, NoEstimateWithoutBothEndsOrAUsableInteriorDirection) {
    FarLine lostEnd(5, {-2, 1, 5}, {3, -1, 8});
    lostEnd.k.Point(lostEnd.k.trackers[4]).active = 0;
    EXPECT_EQ(lostEnd.k.Trace().CheckActivation(0), 0) << "the last member is not solved";

    // Interior directions on the first member's give an infinite ratio, which is not used.
    FarLine onTheEnd(5, {-2, 1, 5}, {3, -1, 8});
    for (int j = 1; j < 4; ++j)
        onTheEnd.k.Point(onTheEnd.k.trackers[j]).cur = onTheEnd.k.Point(onTheEnd.k.trackers[0]).cur;
    CnsTrace& t = onTheEnd.k.Trace();
    EXPECT_EQ(t.CheckActivation(0), 0);
    EXPECT_EQ(t.results[2].x, 0.0) << "results untouched";
    // (0.5, 0, 6.5) is the midpoint of the two ends, so member 2 of 0 to 4 is back at its true
    // direction while members 1 and 3 stay unusable.
    onTheEnd.k.Point(onTheEnd.k.trackers[2]).cur = vecops::Scale(kWorldScale, Normalized({0.5, 0, 6.5}));
    ASSERT_EQ(t.CheckActivation(0), 1) << "one usable interior member is enough";
    EXPECT_TRUE(std::isfinite(t.results[2].x));
    EXPECT_GT(t.results[2].x, 0);
}

TEST(FarSpaceTrace, AFrozenLineAddsOnlyItsMemberRows) {
    FarLine f(4, {-2, 1, 5}, {3, -1, 8});
    f.k.rows.SetI(f.row, kAdvCnsFreeze, 1);
    CnsTrace& t = f.k.Trace();
    t.frozen = 1;
    ASSERT_EQ(t.CheckActivation(0), 1);
    // Moved only after the estimate, so that the results keep the old direction and an error
    // appears. The weight is then 12 / 16 = 0.75, without the four extra rows of an unfrozen line.
    f.k.Point(f.k.trackers[1]).cur = {0, 0, kWorldScale};
    const auto [e, w] = f.k.Sums(t);
    EXPECT_GT(e, 0);
    EXPECT_NEAR(w, 4 * 3 / 16.0, 1e-12);
}

TEST(FarSpaceTrace, SetupRefusesPlaceholdersAtTheEndsAndTooFewKeyedMembers) {
    struct Case {
        int n;
        std::vector<int> keyless;
        const char* message;
    } kCases[] = {
        {5, {2}, ""},
        {4, {1}, "F1: Must be at least 4 non-placeholder trackers. "},
        {5, {0}, "F1: No placeholders allowed at either end of the sequence. "},
        {5, {4}, "F1: No placeholders allowed at either end of the sequence. "},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.message);
        KindScene k;
        std::vector<RUID> members;
        for (int j = 0; j < c.n; ++j) {
            const bool keyless = std::find(c.keyless.begin(), c.keyless.end(), j) != c.keyless.end();
            // A keyless member is a new tracker without frames. All members ask to be far, so the
            // cases differ only in their length and in where the keys are missing: one gap leaves
            // 4 keyed members of 5, but just 3 of 4.
            const TkInt t = keyless ? k.s.AddTracker(0, {}) : k.trackers[j];
            if (!keyless) k.s.app.SetTrackerKey(t, 0, {0.1, 0.2}, 1);
            SetInt(&k.s.app, 1, kTrkTrackerRoot, t, kTrkFarRequested);
            members.push_back(k.rows.TrackerId(t));
        }
        const int row = k.rows.Add("F1", "FarEvenlySpaced", members);
        RString messages;
        EXPECT_EQ(gFarSpaceDesc.IsSetupOK(&k.s.phase, row, messages), c.message[0] == 0 ? 1 : 0);
        EXPECT_STREQ(messages.Text(), c.message);
    }
}

TEST(FarSpaceTrace, BackLoadTurnsPlaceholdersWithTheResults) {
    const Vector a{-2, 1, 5}, b{3, -1, 8};
    // A quarter turn about z.
    const Transform xf{{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}, {0, 0, 0}};
    for (bool activate : {true, false}) {
        SCOPED_TRACE(activate);
        FarLine f(5, a, b, 2);
        CnsTrace& t = f.k.Trace();
        if (activate) {
            ASSERT_EQ(t.CheckActivation(0), 1);
        }
        PassThruPhase writer(&f.k.s.app);
        t.BackLoad(&writer, xf);
        QvoI& app = f.k.s.app;
        const TkInt placeholder = f.k.trackers[2];
        EXPECT_EQ(app.GetI(kTrkTrackerRoot, placeholder, kTrkLocked), activate ? 1 : 0)
            << "a row never solved gives no direction";
        EXPECT_EQ(app.GetI(kTrkTrackerRoot, placeholder, kTrkSolvedState), activate ? 1 : 0);
        if (!activate) continue;
        const Vector mid = Normalized(vecops::Scale(0.5, vecops::Add(a, b)));
        Vector got{0, 0, 0};
        ReadDatum(&app, kTrkTrackerRoot, placeholder, kTrkSolvedPosition, &got, sizeof got);
        // The turn takes (x, y) to (-y, x) and the position keeps the length kWorldScale. The
        // midpoint (0.5, 0, 6.5) has length 6.519, so the placeholder lands near (0, 0.230,
        // 2.991).
        EXPECT_NEAR(got.x, -kWorldScale * mid.y, 1e-12);
        EXPECT_NEAR(got.y, kWorldScale * mid.x, 1e-12);
        EXPECT_NEAR(got.z, kWorldScale * mid.z, 1e-12);
        RString text;
        gFarSpaceDesc.PerTrackerError(&app, f.row, placeholder, text);
        EXPECT_STREQ(text.Text(), "0 degrees");
    }
}

}  // namespace
