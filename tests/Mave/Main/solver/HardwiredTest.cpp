/*
 * Checks the temporary constraints that stop an unlocked scene from drifting, turning or scaling
 * during a solve. AdjustHWNormal and AdjustHWTripod pick trackers for the needed freedoms and
 * record their current values; HardwiredCoSys then turns that choice into equations. The tests
 * count these equations, measure which motions they resist, and follow the choice through failure,
 * replacement and clearing. AdjustHardwiredConstraints decides from the locks present when a new
 * choice is due.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Mave/Main/numerics/Matrix.h"
#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/solver/Crank.h"
#include "SolverScene.h"

using namespace vecops;

namespace {

const std::initializer_list<int> kEveryFrame = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
constexpr double kWorldSize = 4;

// Camera 0 with n active trackers seen on every frame, at positions from place(i), every frame
// active, point columns 0, 3, 6, ... and the solver messages collected.
struct HardwiredScene {
    template <class Place>
    HardwiredScene(int n, Place place) {
        for (int i = 0; i < n; ++i) s.AddTracker(0, kEveryFrame);
        // Installed before the Crank is built, so messages from its construction are caught as
        // well. The lambda holds this, so the scene must not be copied or moved.
        s.app.messageCallback = [this](const std::string& m) { messages.push_back(m); };
        run = std::make_unique<Crank>(&s.phase, &s.stop);
        ObjTrace& t = Cam();
        t.worldSize = kWorldSize;
        t.distanceScale = 0.6;
        t.frameActive.assign(t.nFrames, 1);
        t.nActiveFrames = t.nFrames;
        for (int i = 0; i < n; ++i) {
            PtTrace& p = *t.points[i];
            p.active = 1;
            p.cur = place(i);
            p.pointColumn = 3 * i;
        }
        // Three unknowns per tracker, matching the point columns set above; the matrix and right
        // side must have this size before equations are inserted.
        run->reducedUnknowns = run->pointUnknowns = 3 * n;
        Zeroed(run->reducedMatrix, 3 * n, 3 * n);
        Zeroed(run->reducedRhs, 3 * n, 1);
    }
    static void Zeroed(Matrix& m, int rows, int cols) {
        m.SetSize(rows, cols);
        std::fill(m.data, m.data + m.size, 0.0);
    }
    ObjTrace& Cam() { return *run->objects[0]; }
    bool Said(const std::string& m) const {
        return std::find(messages.begin(), messages.end(), m) != messages.end();
    }

    // The error and equation count of the current choice.
    void Sums(double& err, double& wt) {
        err = wt = 0;
        // With 0 as the second argument only the sums are wanted; PinnedMotions passes 1 to have
        // the equations inserted as well.
        Cam().HardwiredCoSys(run.get(), 0, 1 / kWorldSize, err, wt);
    }

    // How many of the seven similarity motions of the whole point set (three translations, three
    // turns, one scaling) the inserted equations resist: the rank of the equations on those motions.
    int PinnedMotions() {
        double err = 0, wt = 0;
        Cam().HardwiredCoSys(run.get(), 1, 1 / kWorldSize, err, wt);
        const int n = static_cast<int>(run->reducedUnknowns);
        const Matrix& N = run->reducedMatrix;
        // Within a block, or below the diagonal, the entry is read in place. Above it the mirrored
        // one is used: i = 0, j = 4 lie in blocks 0 and 1, so the value comes from row 4, column
        // 0.
        auto entry = [&](int i, int j) {  // cross blocks stand in the lower triangle only
            return i / 3 < j / 3 ? N.data[j * n + i] : N.data[i * n + j];
        };
        std::vector<std::vector<double>> motions(7, std::vector<double>(n));
        for (int i = 0; i < n / 3; ++i) {
            const Vector& p = Cam().points[i]->cur;
            for (int k = 0; k < 3; ++k) {
                // The first-order change of p when turned about axis k. Translation k moves each
                // point by the unit axis, and scaling moves it along p itself.
                const Vector turn = Cross(UnitAxis(k), p);
                for (int j = 0; j < 3; ++j) {
                    motions[k][3 * i + j] = k == j;
                    motions[3 + k][3 * i + j] = At(turn, j);
                    motions[6][3 * i + j] = At(p, j);
                }
            }
        }
        Matrix m;
        m.SetSize(7, 7);
        for (int a = 0; a < 7; ++a)
            for (int b = 0; b < 7; ++b) {
                double sum = 0;
                for (int i = 0; i < n; ++i)
                    for (int j = 0; j < n; ++j) sum += motions[a][i] * entry(i, j) * motions[b][j];
                m.data[a * 7 + b] = sum;
            }
        return m.Rank(-1e-9, nullptr);
    }

    SolverScene s;
    std::vector<std::string> messages;
    // Declared last and therefore destroyed first, while the scene and the message list it works
    // with still exist.
    std::unique_ptr<Crank> run;
};

// Repeatable scattered points: the remainders wrap x into [-2, 3), y into [-1, 2) and z into [0,
// 2). Point 0 is (-2, -1, 0) and point 4 is (-0.2, -0.8, 1.6).
Vector Spread(int i) {
    return {std::fmod(i * 1.7, 5.0) - 2, std::fmod(i * 2.3, 3.0) - 1, std::fmod(i * 0.9, 2.0)};
}

TEST(HardwiredCoSys, EachChoicePinsTheNeededFreedomsAtTheirCurrentValues) {
    // needed is a set of bits whose costs add up: bit 1, the scale, takes one equation, and bits 2
    // and 4 take three each, so 6 takes 6 and 7 takes 7. With a glitch mode and 7 needed, the
    // single scale equation remains.
    const struct {
        int needed, glitch;
        int equations, pinned;
    } kCases[] = {
        {1, 0, 1, 1}, {2, 0, 3, 3}, {3, 0, 4, 4}, {4, 0, 3, 3},
        {5, 0, 4, 4}, {6, 0, 6, 6}, {7, 0, 7, 7}, {7, 1, 1, 1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << "needed " << c.needed << " glitch " << c.glitch);
        HardwiredScene h(12, Spread);
        ObjTrace& t = h.Cam();
        t.glitchMode = c.glitch;
        t.AdjustHWNormal(c.needed);
        EXPECT_EQ(t.hwNeeded, c.needed);
        EXPECT_EQ(t.hwHoldFrame, c.glitch ? -2 : -1) << "a glitch mode holds the first frame's pose instead";
        double err = 0, wt = 0;
        h.Sums(err, wt);
        EXPECT_EQ(wt, c.equations);
        // The targets are the positions at the time of the choice, so with nothing moved since
        // then the error is zero.
        EXPECT_NEAR(err, 0, 1e-20);
        EXPECT_EQ(h.PinnedMotions(), c.pinned);
        EXPECT_TRUE(h.messages.empty());
    }
}

TEST(HardwiredCoSys, OutliersAlongTheLongestAxisAreTrimmedFromTheEnds) {
    const struct {
        int trackers;
        double first, last;
    } kCases[] = {{50, 6, 45}, {51, 10, 40}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.trackers);
        // x grows by 1 per tracker and the other axes stay within 0.02, so x is the longest axis
        // and its value is the tracker number.
        HardwiredScene h(c.trackers, [](int i) { return Vector{double(i), 0.01 * (i % 3), 0.02 * (i % 2)}; });
        ObjTrace& t = h.Cam();
        t.AdjustHWNormal(1);
        ASSERT_GE(t.hwScaleA, 0);
        EXPECT_EQ(t.points[t.hwScaleA]->cur.x, c.first);
        EXPECT_EQ(t.points[t.hwScaleB]->cur.x, c.last);
    }
}

TEST(HardwiredCoSys, FailedChoicesKeepThePreviousOne) {
    HardwiredScene h(6, Spread);
    ObjTrace& t = h.Cam();
    t.AdjustHWNormal(4);
    const int origin = t.hwOrigin;
    ASSERT_GE(origin, 0);
    // Linked trackers cannot be chosen, so no candidate is left and the earlier origin has to
    // survive.
    for (auto& p : t.points) p->linkTrace = t.points[0].get();
    t.AdjustHWNormal(4);
    EXPECT_EQ(t.hwOrigin, origin);
    EXPECT_EQ(t.hwNeeded, 4);
    EXPECT_TRUE(h.Said("Couldn't create needed temporary constraints"));

    h.messages.clear();
    // A scale needs two separate points. With each tracker at one spot no pair exists, and the
    // needs stay at 4 instead of changing to 1.
    for (auto& p : t.points) p->cur = {1, 1, 1};
    t.AdjustHWNormal(1);
    EXPECT_EQ(t.hwNeeded, 4);
    EXPECT_EQ(t.hwScaleA, -1);
    EXPECT_TRUE(h.Said(std::string(t.name.Text()) + ": all the solved trackers are at the same location?"));
    EXPECT_TRUE(h.Said("Couldn't create needed temporary constraints"));

    h.messages.clear();
    for (auto& p : t.points) p->active = 0;
    t.AdjustHWNormal(2);
    EXPECT_TRUE(h.Said(std::string(t.name.Text()) +
                       ": No trackers with solved 3-D positions; all are unsolved, far, or linked."));
    EXPECT_EQ(t.hwNeeded, 4);
}

TEST(HardwiredCoSys, TripodHoldsDirectionsAndNeverTheScale) {
    // Four far trackers, tracker 0 seen most, tracker 2 perpendicular to it.
    HardwiredScene h(4, [](int i) {
        // Tracker 2 is at a right angle to tracker 0, while trackers 1 and 3 are 45 degrees away
        // from it.
        const Vector d[4] = {{1, 0, 0}, {1, 1, 0}, {0, 0, 1}, {1, 0, 1}};
        return Scale(Normalized(d[i]), kWorldSize);
    });
    ObjTrace& t = h.Cam();
    t.isTripod = 1;
    for (int i = 0; i < 4; ++i) {
        PtTrace& p = *t.points[i];
        p.wantFar = 1;
        // Clears the first i frames of tracker i, leaving 10, 9, 8 and 7 observations. Tracker 0
        // becomes the origin, but the second choice is 2 rather than the better seen 1, because of
        // its angle.
        for (int k = 0; k < i; ++k) p.obs[3 * k + 2] = 0;
    }
    // All three bits are asked for, but the scale bit is removed: 7 becomes 6. Distances to far
    // trackers say nothing about scale.
    t.AdjustHWTripod(7);
    EXPECT_EQ(t.hwNeeded, 6);
    EXPECT_EQ(t.hwOrigin, 0);
    EXPECT_EQ(t.hwPlaneA, 2);
    EXPECT_EQ(t.hwPlaneB, -1);
    EXPECT_EQ(t.hwScaleA, -1);
    double err = 0, wt = 0;
    h.Sums(err, wt);
    EXPECT_EQ(wt, 4);
    EXPECT_NEAR(err, 0, 1e-20);

    t.AdjustHWTripod(2);
    EXPECT_EQ(t.hwOrigin, -1) << "a new choice replaces the old one";
    EXPECT_EQ(t.hwPlaneA, 0);
    EXPECT_EQ(t.hwPlaneB, 2);
}

TEST(HardwiredCoSys, ModifyHardwiredClearsOnlyForAChosenTracker) {
    HardwiredScene h(12, Spread);
    ObjTrace& t = h.Cam();
    t.AdjustHWNormal(6);
    std::vector<int> chosen = {t.hwOrigin, t.hwDirA, t.hwDirB, t.hwPlaneB};
    // Finds the lowest tracker number outside the choice; with 12 trackers and at most four
    // listed, the search must end.
    int other = 0;
    while (std::count(chosen.begin(), chosen.end(), other)) ++other;
    t.ModifyHardwired(other);
    // Unused slots hold -1, so this value must not be taken for a chosen tracker.
    t.ModifyHardwired(-1);
    EXPECT_EQ(t.hwNeeded, 6);
    // Touching one chosen tracker drops the whole choice, not just its slot, since the equations
    // belong together.
    t.ModifyHardwired(t.hwPlaneB);
    EXPECT_EQ(t.hwNeeded, 0);
    EXPECT_EQ(t.hwOrigin, -1);
    EXPECT_EQ(t.hwDirA, -1);
    double err = 0, wt = 0;
    h.Sums(err, wt);
    EXPECT_EQ(wt, 0);
}

TEST(HardwiredCoSys, AdjustFollowsTheNeedsOfTheActiveData) {
    HardwiredScene h(12, Spread);
    ObjTrace& t = h.Cam();
    h.run->wantConstraints = 1;
    t.glitchMode = 0;
    t.AdjustHardwiredConstraints(0);
    ASSERT_EQ(t.hwNeeded, 7) << "nothing locked";
    const int fixed = t.hwFixed;
    // Moving the tracker shows whether the stored target follows it. It must not while the needs
    // are unchanged, or the constraint would give way to the drift it is there to prevent.
    t.points[fixed]->cur.x += 1;
    t.AdjustHardwiredConstraints(0);
    EXPECT_EQ(t.hwFixedPos.x, t.points[fixed]->cur.x - 1) << "same needs: the choice stays";
    t.AdjustHardwiredConstraints(1);
    EXPECT_EQ(t.hwNeeded, 7) << "chosen again for the stored needs";

    // Three fully locked points that are not on one line fix position, rotation and scale
    // together, so no freedom is left to constrain and the choice is cleared.
    for (int i = 0; i < 3; ++i) {
        t.points[i]->axisLock = 7;
        t.points[i]->lockPos = Spread(i);
    }
    t.AdjustHardwiredConstraints(0);
    EXPECT_EQ(t.hwNeeded, 0);
    EXPECT_EQ(t.hwOrigin, -1);

    // A marker value: had the needs been worked out again, the locks above would have turned it
    // into 0.
    t.hwNeeded = 5;
    t.solveMode = kSolveDisabled;
    t.AdjustHardwiredConstraints(0);
    EXPECT_EQ(t.hwNeeded, 5) << "disabled objects are left alone";
}

}  // namespace
