/*
 * Checks how the scene turns pending records into steps, limits their number and size, and walks
 * back and forth over them. Most tests append fake records that log their ids, negative on undo
 * and positive on redo, so the order of calls can be read from one vector. Accept bundles what is
 * pending into one AcceptUnit on the undo stack and culls the oldest steps; UndoStep and RedoStep
 * move a step between the two stacks. The last test does the same with real tree edits.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Mave/Main/scene/AcceptUnit.h"
#include "Mave/Main/scene/BranchPoint.h"
#include "Mave/Main/scene/Scene.h"

namespace {

constexpr int64_t kMB = int64_t{1} << 20;

// A record of a given size that logs its undo and redo calls.
class SizedUndo : public IUndo {
  public:
    // Ids start at 1, as 0 would log the same for undo and redo. The tests declare the log after
    // the scene, so it is destroyed first and a record must not write to it when deleted.
    SizedUndo(int64_t bytes, int id, std::vector<int>* calls) : bytes(bytes), id(id), calls(calls) {}
    void Undo() override { calls->push_back(-id); }
    void Redo() override { calls->push_back(id); }
    void Name(RString& out) override { out = "sized"; }
    int64_t Size() override { return bytes; }
    int64_t bytes;
    int id;
    std::vector<int>* calls;
};

void AcceptSteps(Scene& scene, int steps, int64_t bytes, std::vector<int>* calls) {
    for (int i = 0; i < steps; ++i) {
        scene.pending.Append(new SizedUndo(bytes, i + 1, calls));
        scene.Accept("step");
    }
}

// The id of the oldest record kept.
int OldestId(const Scene& scene) {
    const AcceptUnit* unit = static_cast<const AcceptUnit*>(scene.undoStack.records[0]);
    return static_cast<const SizedUndo*>(unit->records.records[0])->id;
}

// 21 steps of 5 MB make 105 MB where 22 would make 110; 27 of 4 MB make 108 where 28 would make
// 112. The 10 MB row keeps 120 MB because culling for memory stops at twelve steps.
TEST(Undo, MemoryLimitCullsTheOldestSteps) {
    const struct {
        const char* name;
        int steps;
        int64_t bytes;
        int kept;
    } kCases[] = {
        {"30 steps of 5 MB", 30, 5 * kMB, 21},
        {"40 steps of 4 MB", 40, 4 * kMB, 27},
        {"20 steps of 10 MB stop at the minimum", 20, 10 * kMB, 12},
        {"steps within the limit", 50, kMB, 50},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        std::vector<int> calls;
        AcceptSteps(scene, c.steps, c.bytes, &calls);
        EXPECT_EQ(scene.undoStack.count, c.kept);
        // Ids count up from 1, so 30 steps with 21 kept leave 10 as the oldest.
        EXPECT_EQ(OldestId(scene), c.steps - c.kept + 1);
    }
}

TEST(Undo, StepLimitIgnoresTheMinimum) {
    Scene scene;
    std::vector<int> calls;
    // At 205 bytes in total memory plays no part: the count alone culls ids 1 to 5.
    AcceptSteps(scene, 205, 1, &calls);
    EXPECT_EQ(scene.undoStack.count, 200);
    EXPECT_EQ(OldestId(scene), 6);
}

TEST(Undo, AcceptWithNothingPendingChangesNothing) {
    Scene scene;
    std::vector<int> calls;
    AcceptSteps(scene, 3, 10, &calls);
    ASSERT_EQ(scene.UndoStep(), 1);
    // An Accept without records adds no empty step and leaves the undone step ready for redo.
    scene.Accept("nothing");
    EXPECT_EQ(scene.undoStack.count, 2);
    EXPECT_EQ(scene.redoStack.count, 1);
}

TEST(Undo, StepsUndoLastFirstAndRedoFirstFirst) {
    Scene scene;
    std::vector<int> calls;
    scene.pending.Append(new SizedUndo(1, 1, &calls));
    scene.pending.Append(new SizedUndo(1, 2, &calls));
    scene.Accept("pair");
    scene.pending.Append(new SizedUndo(1, 3, &calls));
    scene.Accept(nullptr);
    RString name;
    scene.undoStack.records[0]->Name(name);
    EXPECT_STREQ(name.Text(), "pair");
    scene.undoStack.records[1]->Name(name);
    EXPECT_STREQ(name.Text(), "");
    EXPECT_EQ(scene.undoStack.records[0]->Size(), 2);

    scene.UndoStep();
    scene.UndoStep();
    EXPECT_EQ(scene.UndoStep(), 0);
    scene.RedoStep();
    // Step 3 is undone first, then the pair from its last record to its first; the refused third
    // undo logs nothing. The redo runs the pair forwards.
    EXPECT_EQ(calls, (std::vector<int>{-3, -2, -1, 1, 2}));
    EXPECT_EQ(scene.redoStack.count, 1);

    // A new step drops the undone one.
    scene.pending.Append(new SizedUndo(1, 4, &calls));
    EXPECT_EQ(scene.UndoStep(), 0);  // not while edits are pending
    scene.Accept("new");
    EXPECT_EQ(scene.redoStack.count, 0);
    EXPECT_EQ(scene.undoStack.count, 2);
}

TEST(Undo, FlushKeepsPendingRecords) {
    Scene scene;
    std::vector<int> calls;
    AcceptSteps(scene, 2, 10, &calls);
    scene.UndoStep();
    scene.pending.Append(new SizedUndo(1, 9, &calls));
    scene.FlushUndo();
    EXPECT_EQ(scene.undoStack.count, 0);
    EXPECT_EQ(scene.redoStack.count, 0);
    EXPECT_EQ(scene.pending.count, 1);
    scene.Accept("after flush");
    EXPECT_EQ(scene.undoStack.count, 1);
}

TEST(Undo, BranchPointsKeepAbandonedChains) {
    Scene scene;
    std::vector<int> calls;
    scene.branchName = "main";
    BranchPoint point(&scene, scene.branchName);
    for (int branch = 0; branch < 2; ++branch) {
        UndoList* chain = new UndoList;
        chain->Append(new SizedUndo(10, 1, &calls));
        chain->Append(new SizedUndo(5, 2, &calls));
        ASSERT_TRUE(point.AddBranch(chain));
    }
    RString name;
    point.Name(name);
    EXPECT_STREQ(name.Text(), "(3-way branch)");
    // Two chains of 10 + 5 bytes make 30; with the current path they are three ways.
    EXPECT_EQ(point.Size(), 30);
    point.pendingLabel = "next";
    scene.branchName = "elsewhere";
    // Undo puts back the name the point was built with and Redo sets pendingLabel; neither runs
    // the records in the chains.
    point.Undo();
    EXPECT_STREQ(scene.branchName.Text(), "main");
    point.Redo();
    EXPECT_STREQ(scene.branchName.Text(), "next");
    EXPECT_TRUE(calls.empty());
}

TEST(Undo, TreeEditsUndoAsOneNamedStep) {
    Scene scene;
    scene.Sprout(1);
    scene.Sprout(1, 0);
    const double pi = 3.14159;
    scene.Set(DT_DBL, &pi, 8, 1, 0, 4);
    scene.Accept("Add shot");
    const double e = 2.71828;
    scene.Set(DT_DBL, &e, 8, 1, 0, 4);
    scene.Sprout(1, 1);
    scene.Accept("Edit shots");
    EXPECT_EQ(scene.GetCount(1), 2);

    ASSERT_EQ(scene.UndoStep(), 1);
    EXPECT_EQ(scene.GetCount(1), 1);
    EXPECT_EQ(scene.GetD(1, 0, 4), pi);
    ASSERT_EQ(scene.UndoStep(), 1);
    // The first step also created the root's slots, so undoing it leaves the root empty.
    EXPECT_EQ(scene.GetCount(-1), 0);
    ASSERT_EQ(scene.RedoStep(), 1);
    ASSERT_EQ(scene.RedoStep(), 1);
    EXPECT_EQ(scene.GetD(1, 0, 4), e);
    EXPECT_EQ(scene.GetCount(1), 2);
    RString name;
    scene.undoStack.records[1]->Name(name);
    EXPECT_STREQ(name.Text(), "Edit shots");
}

}  // namespace
