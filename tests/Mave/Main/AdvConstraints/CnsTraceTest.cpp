/*
 * Checks the behaviour shared by the constraint traces, whatever their kind: loading from rows,
 * activation, assignment of solver columns, stepping, realignment and writing back. A test adds
 * its rows first, then calls Build and Load, after which the traces stand in the camera's
 * constraints list in row order. Several tests set active, firstColumn or results by hand to
 * isolate one stage from the stages before it. Pull gives access to a test trace that counts its
 * estimates and can be told to fail one.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Mave/Main/AdvConstraints/AdvCnsOrientation.h"
#include "Mave/Main/numerics/Matrix.h"
#include "TraceScene.h"

namespace {

// Every stored field gets a value that differs from its default, so a field that was not read
// shows up.
TEST(CnsTrace, ConstructionReadsTheRowAndTheMembersOfTheOwner) {
    TraceScene t;
    const Pint other = t.s.AddObject();
    const TkInt foreign = t.s.AddTracker(other, kEveryFrame);
    std::vector<RUID> members = t.First(3);
    members.push_back(t.rows.TrackerId(foreign));
    const int row = t.rows.Add("L1", "Straighten", members);
    t.rows.SetD(row, kAdvCnsWeight, 4);
    t.rows.SetD(row, kAdvCnsArg0 + 2, 0.5);
    t.rows.SetI(row, kAdvCnsFreeze, 1);
    t.rows.SetI(row, kAdvCnsSolveCode, kAdvResultLine);
    t.rows.SetVec(row, kAdvCnsResult0 + 1, {1, 2, 3});
    t.s.SetD(3, 0, 36, 2.0);  // object weight
    t.rows.EnableAll(0.25);
    t.Build();
    t.Load();
    ASSERT_EQ(t.Camera().constraints.size(), 1u);
    const CnsTrace& c = *t.Camera().constraints[0];
    EXPECT_STREQ(c.name.Text(), "L1");
    EXPECT_STREQ(c.kind.Text(), "Straighten");
    // The weight is the product of object, row and overall weight: 2 * 4 * 0.25 = 2.
    EXPECT_EQ(c.weight, 2.0 * 4 * 0.25);
    EXPECT_EQ(c.args[2], 0.5);
    EXPECT_EQ(c.frozen, 1);
    EXPECT_EQ(c.resultType, kAdvResultLine);
    EXPECT_EQ(c.previouslySolved, kAdvResultLine);
    ExpectVector(c.results[1], {1, 2, 3});
    // The member list keeps a null slot for the foreign tracker, so positions still match the
    // row's list. Code that walks members must expect nulls; usableTrackerCount leaves them out.
    ASSERT_EQ(c.members.size(), 4u);
    EXPECT_EQ(c.members[0], &t.Point(t.trackers[0]));
    EXPECT_EQ(c.members[3], nullptr) << "a tracker of another object has no trace in the owner";
    EXPECT_EQ(c.memberFarRule[0], kCnsNear);
    EXPECT_EQ(c.usableTrackerCount, 3);
    EXPECT_EQ(c.active, 0);
    // -1 means that the trace has no columns in the solver's system.
    EXPECT_EQ(c.firstColumn, -1);
}

// The nan enters through the overall weight and would spread to the whole product. The trace is
// still loaded, with no pull.
TEST(CnsTrace, ANonFiniteWeightCountsAsZero) {
    TraceScene t;
    t.rows.Add("L1", "Straighten", t.First(2));
    t.rows.EnableAll(std::nan(""));
    t.Build();
    t.Load();
    ASSERT_EQ(t.Camera().constraints.size(), 1u);
    EXPECT_EQ(t.Camera().constraints[0]->weight, 0.0);
}

// CheckActivation returns 1 when the state changed in either direction, not when the constraint is
// active. A caller must read active to know which way it went.
TEST(CnsTrace, ActivationFollowsTheActiveMembersAndTheirFarState) {
    TraceScene t;
    const int line = t.rows.Add("L1", "Straighten", t.First(2));
    const int far = t.rows.Add("F1", "FarStraighten", t.First(2));
    t.Build();
    t.Point(t.trackers[1]).active = 0;
    t.Load();
    PullTrace& c = Pull(t.Camera(), 0);
    EXPECT_EQ(c.CheckActivation(0), 0) << "one fewer than needed";
    EXPECT_EQ(c.active, 0);
    EXPECT_EQ(c.validTrackerCount, 1);
    t.Point(t.trackers[1]).active = 1;
    EXPECT_EQ(c.CheckActivation(0), 1);
    EXPECT_EQ(c.active, 1);
    // Switching on runs the estimate once; the next call finds the state unchanged and must not
    // estimate again.
    EXPECT_EQ(c.estimates, 1);
    EXPECT_EQ(c.CheckActivation(0), 0) << "no change";
    t.Point(t.trackers[0]).active = 0;
    EXPECT_EQ(c.CheckActivation(0), 1) << "a lost member switches it off";
    EXPECT_EQ(c.active, 0);

    PullTrace& f = Pull(t.Camera(), 1);
    // Both trackers are active again here, so their near state is the sole thing that keeps the
    // far kind off.
    t.Point(t.trackers[0]).active = 1;
    EXPECT_EQ(f.CheckActivation(0), 0) << "near trackers never count for a far kind";
    t.Point(t.trackers[0]).wantFar = t.Point(t.trackers[1]).wantFar = 1;
    EXPECT_EQ(f.CheckActivation(0), 1);
    (void)line;
    (void)far;
}

// Argument 1 allows reuse. The first row holds a line solution, which fits its kind, so no
// estimate is made; the second holds a plane, whose vectors mean something else, and is estimated
// afresh.
TEST(CnsTrace, ReuseKeepsAStoredSolutionOfTheKindsType) {
    TraceScene t;
    const int same = t.rows.Add("L1", "Straighten", t.First(2));
    const int other = t.rows.Add("L2", "Straighten", t.First(2));
    t.rows.SetI(same, kAdvCnsSolveCode, kAdvResultLine);
    t.rows.SetI(other, kAdvCnsSolveCode, kAdvResultPlane);
    t.Build();
    t.Load();
    PullTrace& a = Pull(t.Camera(), 0);
    PullTrace& b = Pull(t.Camera(), 1);
    EXPECT_EQ(a.CheckActivation(1), 1);
    EXPECT_EQ(a.estimates, 0) << "stored results kept";
    EXPECT_EQ(b.CheckActivation(1), 1);
    EXPECT_EQ(b.estimates, 1);
    // Back to inactive with enough members, so the estimate alone decides the outcome.
    b.active = 0;
    b.estimateOK = 0;
    EXPECT_EQ(b.CheckActivation(0), 0) << "a failed estimate stays inactive";
}

TEST(CnsTrace, ColumnsOnlyForActiveUnfrozenKindsWithColumns) {
    TraceScene t;
    const int box = t.rows.Add("B1", "Box", t.First(4));
    const int frozen = t.rows.Add("B2", "Box", t.First(4));
    t.rows.Add("P1", "Parallel", {}, {});
    t.rows.SetI(frozen, kAdvCnsFreeze, 1);
    t.Build();
    t.Load();
    // Activation is forced to bypass the member checks, which the Parallel row without children
    // could not pass.
    for (auto& c : t.Camera().constraints) c->active = 1;
    t.run->reducedUnknowns = 30;
    for (auto& c : t.Camera().constraints) c->SetupConstraint(t.run.get());
    // The box takes the next free column, 30, and its nine parameters raise the count to 39. The
    // frozen box and the Parallel row take none.
    EXPECT_EQ(Pull(t.Camera(), 0).firstColumn, 30);
    EXPECT_EQ(Pull(t.Camera(), 1).firstColumn, -1);
    EXPECT_EQ(Pull(t.Camera(), 2).firstColumn, -1);
    EXPECT_EQ(t.run->reducedUnknowns, 39);
    // An inactive trace loses its old column, since a stale index would point into columns that
    // belong to other unknowns. The running count is not lowered.
    Pull(t.Camera(), 0).active = 0;
    Pull(t.Camera(), 0).SetupConstraint(t.run.get());
    EXPECT_EQ(Pull(t.Camera(), 0).firstColumn, -1);
    EXPECT_EQ(t.run->reducedUnknowns, 39);
    (void)box;
}

TEST(CnsTrace, StepsMoveTheParametersByResultType) {
    TraceScene t;
    t.rows.Add("L1", "Straighten", t.First(2));
    t.rows.Add("C1", "Circle", t.First(3));
    t.rows.Add("F1", "FarStraighten", t.First(2));
    t.Build();
    // Steps of points and sizes are in units of the world size, those of directions and angles are
    // not. With 2 here, a missing or surplus factor changes the expected values.
    t.Camera().worldSize = 2;
    t.Load();
    Matrix step;
    step.Resize(9, 1);
    const double d[9] = {1, 0, -1, 0.5, 0, 0, 0.25, 0.5, 1};
    for (int i = 0; i < 9; ++i) step.data[i] = d[i];

    CnsTrace& line = *t.Camera().constraints[0];
    // Column 0 makes the entries of step line up with the parameters: 0 to 2 for vector 0, 3 to 5
    // for vector 1 and 6 to 8 for vector 2.
    line.firstColumn = 0;
    line.results[0] = {0, 0, 1};
    line.results[1] = {1, 1, 1};
    line.UpdateAdvConstraintFrom(step);
    // (0, 0, 1) + (1, 0, -1) is already unit length, so the direction comes out as it is. The
    // point moves by 2 * 0.5 = 1 in x.
    ExpectVector(line.results[0], {1, 0, 0});
    ExpectVector(line.results[1], {2, 1, 1});  // points move by S times the step

    CnsTrace& circle = *t.Camera().constraints[1];
    circle.firstColumn = 0;
    circle.results[2] = {1, 0, 0};
    circle.results[3] = {7, 7, 7};
    circle.UpdateAdvConstraintFrom(step);
    ExpectVector(circle.results[0], {2, 0, -2});
    ExpectVector(circle.results[1], {0.5, 0, 0});
    // The sizes move by 2 * (0.25, 0.5, 1) from (1, 0, 0).
    ExpectVector(circle.results[2], {1.5, 1, 2});
    ExpectVector(circle.results[3], {7, 7, 7});  // vector 3 is never stepped

    CnsTrace& far = *t.Camera().constraints[2];
    far.firstColumn = 0;
    far.frozen = 1;
    far.results[0] = {0, 1, 0};
    far.UpdateAdvConstraintFrom(step);
    ExpectVector(far.results[0], {0, 1, 0});  // frozen
    far.frozen = 0;
    // This direction is the exact opposite of the step. The sum has no length to normalise by, and
    // dividing by it would give nan.
    far.results[0] = {-1, 0, 1};
    far.UpdateAdvConstraintFrom(step);
    ExpectVector(far.results[0], {0, 0, 0});  // a zero sum stays zero
}

// The row starts with code 9, so the 0 read back must have been written by BackLoad. An inactive
// constraint still stores its moved results; its code alone says that they are no solution.
TEST(CnsTrace, BackLoadWritesTheCodeAndTheMovedResultsAndKeepsTheTrace) {
    TraceScene t;
    const int row = t.rows.Add("L1", "Straighten", t.First(2));
    t.rows.SetI(row, kAdvCnsSolveCode, 9);
    t.Build();
    t.Load();
    CnsTrace& line = *t.Camera().constraints[0];
    line.results[0] = {1, 0, 0};
    line.results[1] = {1, 2, 3};
    const Transform shift{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {10, 0, 0}};
    LeafPhase& phase = t.s.phase;
    line.BackLoad(&phase, shift);
    EXPECT_EQ(phase.GetAdvCnsIsSolved(row), 0) << "inactive";
    ExpectVector(phase.GetAdvCnsResult(row, 1), {11, 2, 3});
    // The shift applies to the written copy. Changing the trace as well would shift it again on
    // the next BackLoad.
    ExpectVector(line.results[1], {1, 2, 3});
    line.active = 1;
    line.BackLoad(&phase, shift);
    EXPECT_EQ(phase.GetAdvCnsIsSolved(row), kAdvResultLine);
}

// The same factor of 2 acts by the role of each vector: line point, box centre, box sizes and
// intersection point double, while the two unit directions must keep their length.
TEST(CnsTrace, RealignmentScalesPointsAndSizesButNotDirections) {
    TraceScene t;
    for (const char* kind : {"Straighten", "Box", "IntersectsAtPoint", "FarStraighten"})
        t.rows.Add("K", kind, t.First(2));
    t.Build();
    t.Load();
    auto& list = t.Camera().constraints;
    list[0]->results[0] = {0, 0, 1};
    list[0]->results[1] = {1, 2, 3};
    list[1]->results[0] = {1, 1, 1};
    list[1]->results[2] = {1, 2, 3};
    list[2]->results[0] = {4, 5, 6};
    list[3]->results[0] = {0.6, 0.8, 0};
    const Transform identity{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0}};
    for (auto& c : list) c->TransformAdvCns(2, identity);
    ExpectVector(list[0]->results[0], {0, 0, 1});
    ExpectVector(list[0]->results[1], {2, 4, 6});
    ExpectVector(list[1]->results[0], {2, 2, 2});
    ExpectVector(list[1]->results[2], {2, 4, 6});
    ExpectVector(list[2]->results[0], {8, 10, 12});
    ExpectVector(list[3]->results[0], {0.6, 0.8, 0});
    // Re-aligning the object's solution moves its constraints, active or not.
    t.Camera().ApplyAlign(0.5, identity);
    ExpectVector(list[2]->results[0], {4, 5, 6});
    ExpectVector(list[1]->results[2], {1, 2, 3});

    // A quarter turn about z moves a plane's normal and keeps its offset along it.
    TraceScene p;
    p.rows.Add("F", "FlattenPlane", p.First(3));
    p.Build();
    // Cleared so that index 0 is the plane loaded through the descriptor below.
    p.Camera().constraints.clear();
    const PullDesc flat(gFlattenPlaneDesc, 3, 0, 6);
    p.Camera().LoadAdvCns(&p.s.phase, {&flat});
    CnsTrace& plane = *p.Camera().constraints[0];
    plane.results[0] = {1, 0, 0};
    plane.results[1] = {2, 0, 0};
    // The first triple is the image of the x axis, so the normal (1, 0, 0) turns to (0, 1, 0). The
    // offset, held in x of vector 1, becomes 3 * 2 = 6; the move of 5 along z is perpendicular to
    // the new normal and adds nothing.
    const Transform turn{{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}, {0, 0, 5}};
    plane.TransformAdvCns(3, turn);
    ExpectVector(plane.results[0], {0, 1, 0});
    ExpectVector(plane.results[1], {6, 0, 0});
}

// CustomNormal reports a direction, the first column of the parameters behind it and the
// derivative of the direction by them.
TEST(CnsTrace, CustomNormalsOfShapesAndOfOtherResults) {
    TraceScene t;
    t.rows.Add("C1", "Circle", t.First(3));
    t.rows.Add("L1", "Straighten", t.First(2));
    t.Build();
    t.Load();
    CnsTrace& circle = *t.Camera().constraints[0];
    CnsTrace& line = *t.Camera().constraints[1];
    EXPECT_EQ(circle.HasCustomNormal(), 1);
    EXPECT_EQ(line.HasCustomNormal(), 0);
    int column = 0;
    Vector direction;
    Matrix3x3 d;
    circle.CustomNormal(column, direction, d, 2);
    EXPECT_EQ(column, -1);
    circle.firstColumn = 12;
    circle.CustomNormal(column, direction, d, 2);
    // The angles follow the three centre columns, so 12 + 3 = 15.
    EXPECT_EQ(column, 15);
    ExpectVector(direction, {0, 0, 1});
    // Rows are the components of the axis and columns the angles. At zero angles a small turn a
    // about x moves the z axis by -a in y, one about y moves it by +a in x, and one about z leaves
    // it in place.
    const double want[9] = {0, 1, 0, -1, 0, 0, 0, 0, 0};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(d.store[i], want[i]) << i;

    line.firstColumn = 4;
    line.results[0] = {0.6, 0.8, 0};
    line.CustomNormal(column, direction, d, 2);
    // A line stores its direction directly in vector 0, so the block begins at its first column
    // and the derivative is the identity.
    EXPECT_EQ(column, 4);
    ExpectVector(direction, {0.6, 0.8, 0});
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(d.store[i], identity[i]) << i;
}

// The disabled row gets no trace, so the Parallel row keeps one child of two. childRows is emptied
// once the links are resolved.
TEST(CnsTrace, ChildrenResolveToLoadedTracesOnly) {
    TraceScene t;
    const int a = t.rows.Add("L1", "Straighten", t.First(2));
    const int off = t.rows.Add("L2", "Straighten", t.First(2));
    t.rows.SetI(off, kAdvCnsEnable, 0);
    const int parallel = t.rows.Add("P1", "Parallel", {}, t.rows.Rows({a, off}));
    t.Build();
    t.Load();
    ASSERT_EQ(t.Camera().constraints.size(), 2u);
    CnsTrace& p = *t.Camera().constraints[1];
    EXPECT_EQ(p.row, parallel);
    ASSERT_EQ(p.children.size(), 1u);
    EXPECT_EQ(p.children[0], t.Camera().constraints[0].get());
    EXPECT_TRUE(p.childRows.empty());
    // The second pass lets a parent see the state its children reached in the first, so the
    // Parallel row staying off is not a matter of order.
    for (int pass = 0; pass < 2; ++pass)
        for (auto& c : t.Camera().constraints) c->CheckActivation(0);
    EXPECT_EQ(t.Camera().constraints[0]->active, 1);
    EXPECT_EQ(p.active, 0) << "needs two active children";
}

}  // namespace
