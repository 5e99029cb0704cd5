/*
 * Tests the solver's parts without any footage: choosing the elements and variables to solve,
 * finding reference keys, writing solved values back, and scoring poses by trackers, penalties and
 * samples. Most tests edit a small object tree in the scene, build the element tree from it and
 * construct a solver on one element; they then call single solver steps directly instead of a
 * whole solve. The last test covers the values kept on an object's node.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/hierarchy/JeoElement.h"
#include "Mave/Main/hierarchy/JeoSolver.h"
#include "Mave/Main/hierarchy/JeoValuesScratch.h"

namespace {

// Four hierarchy objects: root R with children A and C, and B below A. Edits leave no undo records.
class SolverScene : public ::testing::Test {
  protected:
    enum { R, A, B, C };
    void SetUp() override {
        scene.NewScene();
        // Raised here and lowered in TearDown; the two must stay balanced.
        ++scene.undoSuppress;
        for (Pint& o : objects) {
            o = scene.NewObj(1);
            const int mode = 10;
            scene.Set(DT_INT, &mode, 4, 3, o, 15);
        }
        Link(R, A);
        Link(A, B);
        Link(R, C);
    }
    void TearDown() override { --scene.undoSuppress; }

    // A link is stored at both ends: the parent's id in the child's field 65, and the child's id
    // appended to the parent's list 106. The order of the Link calls is therefore the order of the
    // children.
    void Link(int parent, int child) {
        const RUID parentId = scene.GetRUID(3, objects[parent], 58),
                   childId = scene.GetRUID(3, objects[child], 58);
        scene.Set(DT_RUID, &parentId, sizeof parentId, 3, objects[child], 65);
        scene.Set(DT_RUID, &childId, sizeof childId, 3, objects[parent], 106,
                  scene.GetCount(3, objects[parent], 106));
    }
    // A bin list from frame 0: field 66 (affect parent) or 87 + dof (the DOF's lock bin, on = free).
    void Bin(int o, int field, bool on) {
        const uint32_t bin = on ? 0x80000000u : 0u;
        scene.Set(DT_ENAKEY, &bin, 4, 3, objects[o], field, 0);
    }
    // Bit n of the mask frees DOF n, so octal 077 frees all six and 3 frees DOFs 0 and 1. DOFs
    // left out get no bin and count as locked.
    void Free(int o, int mask) {
        for (int dof = 0; dof < 6; ++dof)
            if (mask >> dof & 1) Bin(o, 87 + dof, true);
    }
    // Comes after the links and bins a test sets up. Building again destroys the former tree, and
    // with it the elements that Element returned, which belong to root.
    void Build() { root = std::make_unique<JeoElement>(&scene, objects[R], nullptr); }
    JeoElement* Element(int o) { return root->FindObj(objects[o]); }

    QvoI scene{1, nullptr};
    Pint objects[4] = {};
    std::unique_ptr<JeoElement> root;
};

TEST_F(SolverScene, SetupClimbsAffectingParents) {
    Free(R, 077);
    Free(B, 3);
    Free(C, 1);
    Bin(A, 66, true);
    Bin(B, 66, true);
    Bin(C, 66, false);
    Build();
    {
        SCOPED_TRACE("from the grandchild: the whole affecting tree from the root, C left out");
        // B affects A and A affects R, so the climb ends at the root. The variables follow the
        // element order: six of R, none of A, two of B, which makes 8, and variables 6 and 7 are
        // DOFs 0 and 1 of B.
        JeoSolver solver(Element(B), 0, 1, 0);
        EXPECT_EQ(solver.firstSolved, 0);
        EXPECT_EQ(solver.elements, (std::vector<JeoElement*>{Element(R), Element(A), Element(B)}));
        EXPECT_EQ(solver.variableCount, 8);
        EXPECT_EQ(solver.variableDofs, (std::vector<int>{0, 1, 2, 3, 4, 5, 0, 1}));
        EXPECT_EQ(Element(A)->freeDofCount, 0);
        EXPECT_EQ(Element(A)->chainDofCount, 6) << "a locked element has its parent's chain count";
        EXPECT_EQ(Element(B)->chainDofCount, 8);
        EXPECT_EQ(solver.MinV(0), -100);
        EXPECT_EQ(solver.MaxV(0), 100);
    }
    {
        SCOPED_TRACE("from a child that does not affect its parent: the root is context");
        JeoSolver solver(Element(C), 0, 1, 0);
        // Elements before this index give context only: R has six free DOFs, yet none of them
        // becomes a variable.
        EXPECT_EQ(solver.firstSolved, 1);
        EXPECT_EQ(solver.elements, (std::vector<JeoElement*>{Element(R), Element(C)}));
        EXPECT_EQ(solver.variableCount, 1);
    }
}

TEST_F(SolverScene, ReferenceFrames) {
    Build();
    for (int key : {5, 10, 20}) scene.SetObjJeoKeyFrame(objects[R], key, true);
    const struct {
        int frame, direction, expected;
    } kCases[] = {{10, 1, 5}, {11, 1, 10}, {5, 1, -1}, {10, 0, 20}, {19, -99, 20}, {20, 0, -1}, {30, 1, 20}};
    // Direction 1 looks for the last key before the frame, the other directions for the first key
    // after it. A key on the frame itself does not count: frame 10 finds 5 going forward and 20
    // going backward. The result is -1 when there is no key on that side.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.frame * 1000 + c.direction);
        JeoSolver solver(root.get(), c.frame, c.direction, 0);
        EXPECT_EQ(solver.RefFrame(objects[R]), c.expected);
    }
}

TEST_F(SolverScene, SetKeyWritesTheFreeDofsOfTheSolvedTree) {
    Free(R, 1);
    Free(A, 2);
    Bin(A, 66, true);
    Build();
    JeoSolver solver(root.get(), 7, 1, 0);
    Element(R)->values[0] = 1.5;
    Element(R)->values[1] = 2.5;  // locked: not written
    Element(A)->values[1] = -0.5;
    Element(C)->values[0] = 9;  // not solved with the root
    // Writes from the element values, without a solve before it. R gets DOF 0 and A gets DOF 1 at
    // frame 7; DOFs and objects that are not solved read back as 0.
    solver.SetKey(root.get());
    EXPECT_EQ(scene.IsObjJeoKeyFrame(objects[R], 7), 1);
    EXPECT_EQ(scene.IsObjJeoKeyFrame(objects[A], 7), 1);
    EXPECT_EQ(scene.IsObjJeoKeyFrame(objects[C], 7), 0);
    EXPECT_EQ(scene.GetObjJeoLock(objects[R], 0, 7), 1.5);
    EXPECT_EQ(scene.GetObjJeoLock(objects[R], 1, 7), 0.0);
    EXPECT_EQ(scene.GetObjJeoLock(objects[A], 1, 7), -0.5);
    EXPECT_EQ(scene.GetObjJeoLock(objects[C], 0, 7), 0.0);

    const int editLock = 1;
    scene.Set(DT_INT, &editLock, 4, 3, objects[C], 64);
    JeoSolver other(Element(C), 8, 1, 0);
    other.SetKey(Element(C));
    EXPECT_EQ(scene.IsObjJeoKeyFrame(objects[C], 8), 0) << "edit lock";
    EXPECT_EQ(scene.GetObjJeoLock(objects[C], 0, 8), 0.0);
}

TEST_F(SolverScene, HybridTrackerPoseIsSolved) {
    // Three 3-D trackers on the root pull its translation and its turn about z to known values.
    Free(R, 077);
    Build();
    JeoElement& e = *root;
    e.worldSize = 1;
    // Three points that are not on one line fix all six DOFs. Point (1, 0, 0), for example, has
    // the target (cos 0.2 + 0.3, sin 0.2 - 0.4, 0.5), about (1.280, -0.201, 0.5).
    const double points[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const double turn = 0.2, at[3] = {0.3, -0.4, 0.5};
    ASSERT_TRUE(e.samples.SetCount(3));
    e.sampleCount = 3;
    for (int k = 0; k < 3; ++k) {
        e.samples.x[k] = points[k][0];
        e.samples.y[k] = points[k][1];
        e.samples.z[k] = points[k][2];
        JeoElement::HybridTracker t{k, 1, 2, 1.0, {0, 0}, {0, 0, 0}};
        // Row vectors: (x, y) turned by the angle about z is (x c - y s, x s + y c).
        t.target3D[0] = points[k][0] * std::cos(turn) - points[k][1] * std::sin(turn) + at[0];
        t.target3D[1] = points[k][0] * std::sin(turn) + points[k][1] * std::cos(turn) + at[1];
        t.target3D[2] = at[2];
        e.trackers.push_back(t);
    }
    JeoSolver solver(root.get(), 0, -99, 0);
    ASSERT_EQ(solver.variableCount, 6);
    solver.Setup(solver.variableCount);
    solver.Optimize();
    EXPECT_LT(solver.currentFOM, 1e-8);
    // The root has no parent, so its net transform is its own pose. With row vectors the first row
    // of the rotation is the turned x axis, (cos, sin, 0), hence the sine at [0][1].
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(e.net.t[k], at[k], 1e-4);
    EXPECT_NEAR(e.net.r[0][1], std::sin(turn), 1e-4);
}

TEST_F(SolverScene, DistancePenalty) {
    Free(R, 7);
    Bin(R, 93, true);  // distance DOF locked: the limit applies
    scene.SetObjJeoLock(objects[R], 6, 0, 2.0);
    Build();
    root->cameraPose = Transform{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0}};
    JeoSolver solver(root.get(), 0, -99, 0);
    solver.Setup(solver.variableCount);
    solver.x = {3, 4, 0};  // 5 from the camera at the origin
    JeoFOMValue value;
    // One element with no samples, so the penalty alone makes up the value.
    ASSERT_TRUE(value.Build({0}));
    solver.BuildFOMValue(value);
    // The distance 5 exceeds the stored 2 by 3, which gives a penalty of 1.5; it enters the value
    // squared, as 2.25.
    EXPECT_DOUBLE_EQ(value.elements[0]->penalty, 1.5);
    EXPECT_DOUBLE_EQ(solver.EvaluateFOMValue(value), 2.25);
}

TEST_F(SolverScene, ValueWithEverySampleLostIsNoPerfectFit) {
    Build();
    JeoSolver solver(root.get(), 0, -99, 0);
    JeoFOMValue lost, empty;
    ASSERT_TRUE(lost.Build({2}));  // two samples, both weighted 0
    ASSERT_TRUE(empty.Build({0}));
    // Samples that exist but all carry weight 0 must not score 0, or a trial step that moves the
    // object out of the image would look like the best pose. An element that has no samples to
    // begin with may score 0, which the distance penalty test relies on.
    EXPECT_EQ(solver.EvaluateFOMValue(lost), kJeoNothingScored);
    EXPECT_EQ(solver.EvaluateFOMValue(empty), 0.0) << "an element without samples counts as one";
}

TEST_F(SolverScene, GarbageSpansRemoveSamples) {
    Build();
    JeoElement& e = *root;
    JeoElementImageState state;
    state.imageFlag = 1;
    const struct {
        double x, y;
        bool kept;
    } kSamples[] = {
        {5.0, 4.4, false},  // on the span's end
        {5.01, 4.0, true},  // just past it
        {2.0, 3.5, false},  // row 3.5 rounds to 4
        {3.0, 4.5, false},  // row 4.5 rounds to 4
        {3.0, 5.5, true},   // row 5.5 rounds to 6
        {3.0, -3.0, true},  // above the image
        {3.0, 4.0, true},   // no reference patch
    };
    const int n = int(std::size(kSamples));
    ASSERT_TRUE(e.mapped.SetCount(n));
    for (int k = 0; k < n; ++k) {
        e.mapped.x[k] = kSamples[k].x;
        e.mapped.y[k] = kSamples[k].y;
        e.mapped.z[k] = -1.0;  // any word but 0 is valid
        state.patches.emplace_back(k + 1 < n ? NewZPImage(16, 16, 1) : nullptr);
    }
    std::vector<JeoGarbageLayer> garbage(1);
    garbage[0].height = 10;
    garbage[0].rows = std::make_unique<Tab<double>[]>(10);
    // Consecutive entries pair up as the start and end of a span, so row 4 is covered from 2 to 5
    // and from 7 to 8, both ends included. Rows are rounded to the nearest, halves to the even
    // one, so 3.5 and 4.5 both fall on row 4. The last sample lies inside the first span and is
    // kept only because its patch is null.
    for (double end : {2.0, 5.0, 7.0, 8.0}) garbage[0].rows[4].Append(end);
    JeoRemoveGarbageSamples(e, state, garbage);
    for (int k = 0; k < n; ++k) EXPECT_EQ(JeoSampleValid(e.mapped.z[k]), kSamples[k].kept) << k;
}

TEST(JeoValuesScratch, StoredOnTheObjectNode) {
    QvoI scene{1, nullptr};
    scene.NewScene();
    const Pint o = scene.NewObj(1);
    EXPECT_EQ(FindJeoValues(&scene, o), nullptr);
    ASSERT_TRUE(StoreJeoValues(&scene, o, {1, 2, 3, 4, 5, 6}));
    // The second store overwrites the first entry's values, so the list on the node does not grow.
    ASSERT_TRUE(StoreJeoValues(&scene, o, {6, 5, 4, 3, 2, 1}));
    const JeoValuesScratch* entry = FindJeoValues(&scene, o);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->values[0], 6.0);
    EXPECT_EQ(entry->next, nullptr) << "one entry, updated in place";
    // The clone is a separate entry that the caller owns and that carries the values along.
    std::unique_ptr<NodeScratch> copy(entry->Clone());
    EXPECT_EQ(copy->tag, 0x4A4F766C);
    EXPECT_EQ(static_cast<JeoValuesScratch*>(copy.get())->values[5], 1.0);
    EXPECT_EQ(copy->Size(), 72);
    // No object 99 exists in this scene, so there is no node to store on and the call reports
    // failure.
    EXPECT_FALSE(StoreJeoValues(&scene, 99, {}));
}

}  // namespace
