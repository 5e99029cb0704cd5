/*
 * Drives a preset store through edits, undo and redo and checks its history, listeners, locking
 * and finders. An edit starts with OpenEdit and ends with Accept, which makes one named step of
 * the undo records added between and tells the listeners. UndoScene and RedoScene move steps
 * between the undo and redo stacks, while limits on count and memory trim the oldest. SizedUndo
 * claims a chosen size, so the memory limit is reached without large data.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Mave/Main/presets/WFPresetStore.h"
#include "PresetFixtures.h"

namespace {

using namespace presets_test;

constexpr int64_t kMB = int64_t{1} << 20;

// A record that accounts for a given number of bytes and counts its undos and redos.
class SizedUndo : public IUndo {
  public:
    SizedUndo(int64_t bytes, int* undone) : bytes_(bytes), undone_(undone) {}
    void Undo() override { ++*undone_; }
    void Redo() override { --*undone_; }
    void Name(RString& out) override { out = "Sized"; }
    int64_t Size() override { return bytes_; }

  private:
    int64_t bytes_;
    int* undone_;
};

std::string StepName(IUndo* unit) {
    RString name;
    unit->Name(name);
    return name.Text();
}

// Names of the undo stack's steps, oldest first.
std::string Steps(const UndoList& list) {
    std::string s;
    for (int i = 0; i < list.count; ++i) s += (i ? "," : "") + StepName(list.records[i]);
    return s;
}

// The step shows the name given to the edit, not the record's own name, Sized.
void SizedStep(WFPresetStore& store, const char* name, int64_t bytes, int* undone) {
    Edit(store, name, [&] { store.AddUndo(new SizedUndo(bytes, undone)); });
}

TEST(WFPresetStore, CountLimitKeepsTheNewestSteps) {
    BudgetStore store;
    store.limit = 3;
    int undone = 0;
    for (const char* name : {"1", "2", "3", "4", "5"}) SizedStep(store, name, 8, &undone);
    EXPECT_EQ(Steps(store.undoStack), "3,4,5");
    // Both counters count the steps made, not the three that are kept.
    EXPECT_EQ(store.modificationCounter, 5);
    EXPECT_EQ(store.stepCounter, 5);
}

TEST(WFPresetStore, MemoryBudget) {
    const struct {
        // The number of newest steps kept whatever their size; 12 is more than exist, so nothing
        // is dropped.
        int minimum;
        const char* kept;
    } kCases[] = {
        {0, "4,5,6"},
        {5, "2,3,4,5,6"},
        {12, "1,2,3,4,5,6"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.minimum);
        BudgetStore store;
        int undone = 0;
        // The small budget is set after these five, so the trimming happens when step 6 is
        // accepted. Each step is 629145 bytes, about 0.6 MB: the newest three come to 1.8 MB, and
        // a fourth would make 2.4 MB.
        for (const char* name : {"1", "2", "3", "4", "5"}) SizedStep(store, name, 6 * kMB / 10, &undone);
        // Newest first: the second step crosses 1 MB, and with the third the older steps reach the
        // 1 MB overage: it and every older step go, down to the minimum.
        store.memoryMB = 1;
        store.overageMB = 1;
        store.minimum = c.minimum;
        SizedStep(store, "6", 6 * kMB / 10, &undone);
        EXPECT_EQ(Steps(store.undoStack), c.kept);
    }
}

// The big step crosses the 1 MB budget by itself, with 3.5 MB in total, and still stays at a
// minimum of 0: the step that crosses the budget is kept, and only older ones are dropped.
TEST(WFPresetStore, MemoryBudgetSparesTheOldestCrossingStep) {
    BudgetStore store;
    store.memoryMB = 1;
    store.overageMB = 1;
    store.minimum = 0;
    int undone = 0;
    SizedStep(store, "big", 3 * kMB, &undone);
    SizedStep(store, "small", kMB / 2, &undone);
    EXPECT_EQ(Steps(store.undoStack), "big,small");
}

TEST(WFPresetStore, UndoRedoAndBranches) {
    WFPresetStore store;
    int undone = 0;
    for (const char* name : {"a", "b", "c"}) SizedStep(store, name, 8, &undone);
    store.UndoScene(0);
    store.UndoScene(1);
    EXPECT_EQ(undone, 2);
    EXPECT_EQ(Steps(store.undoStack), "a");
    // The step to redo next stands first: c was undone before b, and RedoScene takes b.
    EXPECT_EQ(Steps(store.redoStack), "b,c");
    EXPECT_EQ(store.modificationCounter, 3);  // +1 and -1
    store.RedoScene();
    EXPECT_EQ(undone, 1);
    EXPECT_EQ(Steps(store.undoStack), "a,b");
    EXPECT_EQ(store.modificationCounter, 4);
    // Undo and redo count too: three edits, two undos and one redo.
    EXPECT_EQ(store.stepCounter, 6);

    // A new step drops what could be redone.
    SizedStep(store, "d", 8, &undone);
    EXPECT_EQ(Steps(store.undoStack), "a,b,d");
    EXPECT_EQ(store.redoStack.count, 0);

    // Below the dialog mark the undone steps move to the branch list instead.
    store.dialogMark = 3;
    store.UndoScene(0);
    store.UndoScene(0);
    // The stack is down to one step, below the mark of 3. This edit moves the two undone steps to
    // the branch list in the order they were undone, and the mark falls to 1, the stack's height
    // before e.
    SizedStep(store, "e", 8, &undone);
    EXPECT_EQ(Steps(store.branchList), "d,b");
    EXPECT_EQ(Steps(store.undoStack), "a,e");
    EXPECT_EQ(store.dialogMark, 1);

    store.FlushUndo();
    EXPECT_EQ(store.undoStack.count + store.redoStack.count, 0);
    EXPECT_EQ(store.dialogMark, -1);
    EXPECT_EQ(store.branchList.count, 2);
}

TEST(WFPresetStore, ListenersHearEveryStep) {
    WFPresetStore store;
    std::vector<WFPresetModification> heard;
    auto listener =
        std::make_shared<Signaller::iListener>([&](const WFPresetModification& m) { heard.push_back(m); });
    store.AddListener(&WFPresetStore::Modified, listener);
    // Adding the same listener again registers it twice, so each modification is heard two times;
    // hence the i / 2 below.
    store.AddListener(&WFPresetStore::Modified, listener);
    EXPECT_EQ(store.GetSignalId(&WFPresetStore::Modified), -1);

    // An empty step leaves the history alone, frees the lock and is still told.
    Edit(store, "nothing", [] {});
    EXPECT_EQ(store.undoStack.count, 0);
    EXPECT_EQ(store.editing, 0);
    // The same thread could join an edit still open, so a second thread has to show that the lock
    // is free. If it were held, OpenEdit would wait and join would not return.
    std::thread other([&] {
        EXPECT_EQ(store.OpenEdit(), 1);
        store.Accept("elsewhere");
    });
    other.join();

    store.OpenEdit();
    store.root->SetDescription("d");
    WFPresetModification change;
    change.kind = kWFModValuesChanged;
    change.uid = 42;
    store.Accept(change);
    // The modification has no name, so the step is named after its kind; listeners still get the
    // empty name.
    EXPECT_EQ(StepName(store.undoStack.records[0]), "Preset values changed");

    store.UndoScene(0);
    store.RedoScene();
    store.FlushUndo();
    store.UndoScene(0);
    store.dialogMark = 0;
    store.DlgAcceptImpl("dialog", nullptr);

    const struct {
        int kind;
        RUID uid;
        const char* name;
        bool inDialog;
    } kHeard[] = {
        {0, 0, "nothing", false}, {0, 0, "elsewhere", false}, {13, 42, "", false},     {14, 0, "", false},
        {15, 0, "", false},       {14, 0, "", false},         {0, 0, "dialog", false},
    };
    ASSERT_EQ(heard.size(), 2 * (sizeof kHeard / sizeof kHeard[0]));
    for (size_t i = 0; i < heard.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& expected = kHeard[i / 2];
        EXPECT_EQ(heard[i].kind, expected.kind);
        EXPECT_EQ(heard[i].uid, expected.uid);
        EXPECT_STREQ(heard[i].name.Text(), expected.name);
        EXPECT_EQ(heard[i].inDialog, expected.inDialog);
    }

    store.dialogMark = 2;
    Edit(store, "in dialog", [] {});
    EXPECT_TRUE(heard.back().inDialog);
}

TEST(WFPresetStore, EditsAreSerialisedBetweenThreads) {
    WFPresetStore store;
    ASSERT_EQ(store.OpenEdit(), 1);
    // The same thread gets 0 instead of waiting and needs no Accept of its own: the one below ends
    // the edit for both calls.
    EXPECT_EQ(store.OpenEdit(), 0);  // a nested editor joins
    std::atomic<int> entered{0};
    std::thread other([&] {
        const int opened = store.OpenEdit();
        entered = 1;
        store.root->SetName("other");
        if (opened) store.Accept("other");
    });
    // Gives the other thread time to reach OpenEdit. A slow start can't make the check fail, since
    // entered is then 0 as well.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(entered.load(), 0);
    store.root->SetName("mine");
    store.Accept("mine");
    other.join();
    EXPECT_EQ(entered.load(), 1);
    EXPECT_EQ(Steps(store.undoStack), "mine,other");
    EXPECT_STREQ(store.root->name.Text(), "other");
}

TEST(WFPresetStore, Finders) {
    WFPresetStore store;
    WFPreset* parent = Named("parent");
    Edit(store, "setup", [&] { store.root->AddChild(parent); });
    const int steps = store.undoStack.count;

    // Outside an edit nothing is created.
    EXPECT_EQ(store.FindNamedOrCreate(parent, "Current", "CompletePreset", 0), nullptr);
    EXPECT_EQ(store.FindOrCreate(parent, "Current", "CompletePreset", 0), nullptr);
    EXPECT_EQ(store.FindNamedOrCreate(nullptr, "x", "y", 0), nullptr);
    EXPECT_EQ(parent->children.count, 0);

    WFPreset* made = nullptr;
    Edit(store, "make", [&] {
        // A last argument of 1 means look but don't create; 0 creates on a miss.
        EXPECT_EQ(store.FindNamedOrCreate(parent, "Current", "CompletePreset", 1), nullptr);
        made = store.FindNamedOrCreate(parent, "Current", "CompletePreset", 0);
    });
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(store.undoStack.count, steps + 1);
    EXPECT_STREQ(made->type.Text(), "CompletePreset");
    // An existing match needs no edit. Name and type must both fit, so Other finds nothing.
    EXPECT_EQ(store.FindNamedOrCreate(parent, "Current", "CompletePreset", 0), made);
    EXPECT_EQ(store.FindNamedOrCreate(parent, "Current", "Other", 1), nullptr);

    WFPreset* first = Named("one", "Section");
    WFPreset* second = Named("two", "Section");
    Edit(store, "two", [&] {
        parent->AddChild(first);
        parent->AddChild(second);
    });
    // The name plays no part in this search; the type decides, and of the two matches the later
    // child wins.
    EXPECT_EQ(store.FindOrCreate(parent, "whatever", "Section", 0), second);

    // A match with a resolving link gives its target; one that does not resolve gives the match.
    Edit(store, "link", [&] { second->SetLink(made->uid, "", ""); });
    EXPECT_EQ(store.FindOrCreate(parent, "", "Section", 0), made);
    EXPECT_EQ(store.FindNamedOrCreate(parent, "two", "Section", 0), made);
    Edit(store, "relink", [&] { second->SetLink(999, "/nowhere", "Nothing"); });
    EXPECT_EQ(store.FindNamedOrCreate(parent, "two", "Section", 0), second);

    // While suspended the finders create without an edit.
    ++store.suspension;
    WFPreset* quiet = store.FindOrCreate(parent, "Q", "Quiet", 0);
    --store.suspension;
    ASSERT_NE(quiet, nullptr);
    EXPECT_STREQ(quiet->name.Text(), "Q");
}

}  // namespace
