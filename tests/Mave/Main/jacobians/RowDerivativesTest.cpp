// Every constraint row against its residual: the error-sum mode counts the row the row mode adds, and
// the gradient the row mode adds is minus half the central-difference gradient of that error sum
// (times the documented factor for the rows whose block is not the exact derivative).

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "Mave/Main/numerics/VectorOps.h"
#include "RowFixture.h"

using namespace vecops;

namespace {

// Selects which of the run's three row builders a case exercises.
enum Family { kClassic, kSoftLocks, kDistances };

// Row mode: with null sums the builders add to the normal equations. InsertConstraints also takes
// −1 here, against 0 for the error sums.
void AddRows(Crank& run, Family family) {
    if (family == kClassic) run.InsertConstraints(-1, nullptr, nullptr);
    if (family == kSoftLocks) run.ApplySoftLocks(nullptr, nullptr);
    if (family == kDistances) run.ApplyObjectDistanceConstraints(nullptr, nullptr);
}

// Clears both sums first, so each call gives the error of the current state alone and two calls
// can be subtracted.
void ErrorSums(Crank& run, Family family, double& err, double& wt) {
    err = wt = 0;
    if (family == kClassic) run.InsertConstraints(0, &err, &wt);
    if (family == kSoftLocks) run.ApplySoftLocks(&err, &wt);
    if (family == kDistances) run.ApplyObjectDistanceConstraints(&err, &wt);
}

// One unknown of the step: the state value it moves (step per unit of the unknown) and its diagonal
// entry and right-hand side in the normal equations.
struct Unknown {
    // The pointers lead into the fixture's state and matrices. They are taken before the rows are
    // added and read afterwards, so that storage must stay where it is in between.
    double* value;
    // Positions are solved in world sizes, so one unit of the unknown moves the state by
    // kWorldSize; angles and the focal value use 1.
    double step;
    const double* diagonal;
    const double* rhs;
};

struct Probe {
    std::vector<Unknown> unknowns;
    double weightSum;   // what the error-sum mode adds to the weights
    double factor = 1;  // −½ the error-sum gradient over the rhs: 1 where the block is the exact derivative
};

// Assumes that tracker i owns the three columns from 3 * i.
void AddPoint(RowFixture& f, int i, std::vector<Unknown>& out) {
    for (int k = 0; k < 3; ++k)
        out.push_back(
            {&At(f.Point(i).cur, k), RowFixture::kWorldSize, &f.N(3 * i + k, 3 * i + k), &f.G(3 * i + k)});
}

// state must be a reference into the run, since its address is kept. The cases pass first = 0 for
// angles and 3 for positions.
void AddBlockColumns(RowFixture& f, int frame, int first, Vector& state, double step,
                     std::vector<Unknown>& out) {
    for (int k = 0; k < 3; ++k)
        out.push_back(
            {&At(state, k), step, &f.BlockN(frame, first + k, first + k), &f.BlockG(frame, first + k)});
}

std::vector<Unknown> Points(RowFixture& f, std::initializer_list<int> trackers) {
    std::vector<Unknown> out;
    for (int i : trackers) AddPoint(f, i, out);
    return out;
}

using Setup = std::function<Probe(RowFixture&)>;

// The setup puts the fixture into the state under test and returns what to expect. It must leave a
// single row with a residual, because the test recovers the squared residual from the summed
// right-hand side.
struct Case {
    const char* name;
    Family family;
    Setup setup;
};

const Case kCases[] = {
    {"axis lock", kClassic,
     [](RowFixture& f) {
         // The 9s lie on the axes that are not locked here; a row added for either would push the
         // weight sum above 1.
         f.Point(0).axisLock = 2;
         f.Point(0).lockPos = {9, 1.3, 9};
         return Probe{Points(f, {0}), 1};
     }},
    {"link lock on a solved point", kClassic,
     [](RowFixture& f) {
         f.Point(0).axisLock = 1;
         f.Point(0).linkTrace = &f.Point(1);
         f.Point(0).linkObj = 0;
         return Probe{Points(f, {0, 1}), 1};
     }},
    {"link lock on a fixed point", kClassic,
     [](RowFixture& f) {
         f.Point(0).axisLock = 4;
         f.Point(0).linkTrace = &f.Point(1);
         f.Point(0).linkObj = 1;
         // Without a column the second tracker is no unknown, so only the first one is probed.
         f.Point(1).pointColumn = -1;
         return Probe{Points(f, {0}), 1};
     }},
    {"linked-tracker distance", kClassic,
     [](RowFixture& f) {
         f.Point(0).linkTrace = &f.Point(1);
         f.Point(0).linkObj = 0;
         f.Point(0).linkDist = 3;
         // The row's block is 2d times the exact derivative, as if d² had been differentiated,
         // with d in world sizes. For d = 2 the factor is 0.25, which scales the right-hand side
         // back to the true gradient.
         const double d = Length(Sub(f.Point(0).cur, f.Point(1).cur)) / RowFixture::kWorldSize;
         return Probe{Points(f, {0, 1}), 1, 1 / (2 * d)};
     }},
    {"far radius", kClassic,
     [](RowFixture& f) {
         f.Point(0).wantFar = 1;
         f.Point(0).cur = {1.5, 2.0, -0.5};
         return Probe{Points(f, {0}), 1, 1 / (2 * Length(f.Point(0).cur) / RowFixture::kWorldSize)};
     }},
    {"hard-wired direction", kClassic,
     [](RowFixture& f) {
         ObjTrace& t = f.Cam();
         t.hwDirA = 0;
         t.hwDirB = 1;
         t.hwPerp1 = {0, 0, 1};
         t.hwPerp2 = {0, 1, 0};
         // Two rows are counted, one for each perpendicular. Equal y values make the second
         // residual zero, leaving only the z row to be measured.
         f.Point(1).cur.y = f.Point(0).cur.y;
         return Probe{Points(f, {0, 1}), 2};
     }},
    {"hard-wired two-tracker plane", kClassic,
     [](RowFixture& f) {
         ObjTrace& t = f.Cam();
         t.hwPlaneA = 0;
         t.hwPlaneB = 2;
         t.hwPlaneNormal = Normalized({1, 0, 2});
         return Probe{Points(f, {0, 2}), 1};
     }},
    {"hard-wired one-tracker plane", kClassic,
     [](RowFixture& f) {
         ObjTrace& t = f.Cam();
         t.hwPlaneA = 2;
         t.hwPlaneNormal = {0.6, 0, 0.8};
         t.hwPlaneOffset = 0.25;
         return Probe{Points(f, {2}), 1};
     }},
    {"hard-wired origin", kClassic,
     [](RowFixture& f) {
         ObjTrace& t = f.Cam();
         t.hwOrigin = 1;
         // Offset along x alone: three rows are counted, but only one has a residual.
         t.hwOriginPos = Add(f.Point(1).cur, {0.4, 0, 0});
         return Probe{Points(f, {1}), 3};
     }},
    {"hard-wired second held tracker", kClassic,
     [](RowFixture& f) {
         ObjTrace& t = f.Cam();
         t.hwFixed = 2;
         t.hwFixedPos = Add(f.Point(2).cur, {0, 0, -0.3});
         return Probe{Points(f, {2}), 3};
     }},
    {"hard-wired scale pair", kClassic,
     [](RowFixture& f) {
         ObjTrace& t = f.Cam();
         t.hwScaleA = 0;
         t.hwScaleB = 2;
         // A target 10% longer than the present distance gives the row a residual. The factor
         // stays 1 here, unlike for the linked-tracker distance.
         t.hwDistance = 1.1 * Length(Sub(f.Point(0).cur, f.Point(2).cur));
         return Probe{Points(f, {0, 2}), 1};
     }},
    {"hard-wired axis separation", kClassic,
     [](RowFixture& f) {
         ObjTrace& t = f.Cam();
         t.hwAxisA = 1;
         t.hwAxisB = 0;
         t.hwAxisDir = Normalized({0.2, 1, 0});
         t.hwDistance = 0.5;
         return Probe{Points(f, {0, 1}), 1};
     }},
    {"soft position lock", kSoftLocks,
     [](RowFixture& f) {
         ObjTrace& t = f.Cam();
         f.SoftLock(4, 1, 3);
         t.lockPos[4] = {0, 0.9, 0};
         t.pos[4] = {0.1, 0.3, -0.2};
         // One row of weight 0.8 · 3 = 2.4, so the weight sum is 5.76.
         Probe probe{{}, std::pow(0.8 * 3, 2)};
         AddBlockColumns(f, 4, 3, t.pos[4], RowFixture::kWorldSize, probe.unknowns);
         return probe;
     }},
    {"soft angle lock", kSoftLocks,
     [](RowFixture& f) {
         ObjTrace& t = f.Cam();
         f.SoftLock(2, 4, 1.5);
         t.angles[2] = {0.1, 0.2, 0.3};
         t.lockAng[2] = {0, -0.4, 0};
         Probe probe{{}, std::pow(0.8 * 1.5, 2)};
         AddBlockColumns(f, 2, 0, t.angles[2], 1, probe.unknowns);
         return probe;
     }},
    {"field-of-view lock", kSoftLocks,
     [](RowFixture& f) {
         LensTrace& lens = f.Lens();
         f.FovLock(3, 1.7, 0.5);
         lens.focal[3] = 1.2;
         lens.fovLockScale = 1.3;
         lens.focalScale = 1.1;
         const int c = RowFixture::kFocalColumn;
         // The lock's weight is multiplied by fovLockScale: 0.5 · 1.3 = 0.65, squared 0.4225.
         return Probe{{{&lens.focal[3], 1, &f.BlockN(3, c, c), &f.BlockG(3, c)}}, std::pow(0.5 * 1.3, 2)};
     }},
    {"object distance", kDistances,
     [](RowFixture& f) {
         ObjTrace& t = f.Cam();
         // Zero weights on the other frames keep them out of the sums, so frame 5 alone gives (0.8
         // · 2)² = 2.56.
         t.distanceTarget.assign(t.nFrames, 0);
         t.distanceWeight.assign(t.nFrames, 0);
         t.distanceTarget[5] = 3;
         t.distanceWeight[5] = 2;
         t.pos[5] = {0.5, 1.0, -1.5};
         Probe probe{{}, std::pow(0.8 * 2, 2), 1 / (2 * Length(t.pos[5]) / RowFixture::kWorldSize)};
         AddBlockColumns(f, 5, 3, t.pos[5], RowFixture::kWorldSize, probe.unknowns);
         return probe;
     }},
};

TEST(ConstraintRows, ErrorSumsCountTheRowsAndGradientsMatchCentralDifferences) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture per case, so the matrices hold no rows from the case before.
        RowFixture f;
        const Probe probe = c.setup(f);
        AddRows(*f.run, c.family);
        double err = 0, wt = 0;
        ErrorSums(*f.run, c.family, err, wt);
        EXPECT_NEAR(wt, probe.weightSum, 1e-12);

        // One row with a residual, the others (on other unknowns) at theirs: the squared residual is
        // |g|² over the row's squared derivative.
        double gg = 0, jj = 0;
        // Unknowns with a zero right-hand side are left out, because their diagonals would enlarge
        // jj without adding to gg. For example, derivatives 1 and −1 with a residual of 0.5 give
        // gg = 0.5 and jj = 2, hence 0.25, the squared residual.
        for (const Unknown& u : probe.unknowns)
            if (*u.rhs != 0) {
                gg += *u.rhs * *u.rhs;
                jj += *u.diagonal;
            }
        // Also keeps the division below from being 0 / 0, and stops a case without a residual from
        // passing trivially.
        ASSERT_GT(gg, 0) << "the case has a residual";
        EXPECT_NEAR(err, gg / jj, 1e-12 * (1 + err));

        const double h = 1e-6;
        for (size_t i = 0; i < probe.unknowns.size(); ++i) {
            const Unknown& u = probe.unknowns[i];
            SCOPED_TRACE(i);
            // Put back after both evaluations, so each unknown is probed from the same state.
            const double saved = *u.value;
            double up = 0, down = 0, w = 0;
            *u.value = saved + u.step * h;
            ErrorSums(*f.run, c.family, up, w);
            *u.value = saved - u.step * h;
            ErrorSums(*f.run, c.family, down, w);
            *u.value = saved;
            // Divided by the change in the unknown, 2h, and not by the change in the state,
            // because the right-hand side is per unit of the unknown.
            const double gradient = (up - down) / (2 * h);
            // The error is r², whose gradient is 2r·r′, while the right-hand side holds −r·r′;
            // hence the −0.5.
            EXPECT_NEAR(-0.5 * gradient, probe.factor * *u.rhs, 1e-6 * (1 + std::abs(*u.rhs)));
        }
    }
}

}  // namespace
