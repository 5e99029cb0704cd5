/*
 * Keeps the scene's edit history in two lists: undoStack with the newest step last, and redoStack
 * with the next step to redo first. Accept wraps the pending records into one step, then empties
 * the redo list and trims the undo list. UndoStep and RedoStep carry one step across and do
 * nothing while records are pending.
 */
#include <new>

#include "Mave/Main/scene/AcceptUnit.h"
#include "Mave/Main/scene/BranchPoint.h"
#include "Mave/Main/scene/Scene.h"
#include "Mave/Main/scene/UndoPrefs.h"

namespace {

// 64 bits wide, so that a preference of 4096 MB becomes 4294967296 bytes instead of overflowing
// int.
constexpr int64_t kMegabyte = int64_t{1} << 20;

}  // namespace

void Scene::Accept(const char* name) {
    if (pending.count == 0) return;
    // Runs before the new unit is appended, so that a branch point lies below it, and before
    // redoStack is emptied, which would delete the undone steps.
    PotentialBranchPoint();
    AcceptUnit* unit = new (std::nothrow) AcceptUnit(name, pending);
    if (!unit || !undoStack.Append(unit)) {
        // The step cannot be kept: its records go, as when undo is suppressed.
        delete unit;
        pending.DeleteAll();
    }
    redoStack.DeleteAll();
    LimitUndos();
}

void Scene::PotentialBranchPoint() {
    if (redoStack.count == 0 || UndoPref(kPrefUndoBranching) == 0) return;
    BranchPoint* point = nullptr;
    if (undoStack.count > 0) point = dynamic_cast<BranchPoint*>(undoStack.records[undoStack.count - 1]);
    if (!point) {
        // A branch point first in the redo list belongs to this same spot in the history, so it
        // moves back and gains another branch.
        point = dynamic_cast<BranchPoint*>(redoStack.records[0]);
        if (point) {
            if (!undoStack.Append(point)) return;
            redoStack.Take(0);
        }
    }
    if (!point) {
        point = new (std::nothrow) BranchPoint(this, branchName);
        if (!point) return;
        if (!undoStack.Append(point)) {
            delete point;
            return;
        }
    }
    UndoList* branch = new (std::nothrow) UndoList;
    if (!branch) return;
    branch->name = point->pendingLabel;
    for (int i = 0; i < redoStack.count; ++i) {
        if (!branch->Append(redoStack.records[i])) {
            // redoStack still owns these records; without Clear, the branch's destructor would
            // delete them.
            branch->Clear();
            delete branch;
            return;
        }
    }
    if (!point->AddBranch(branch)) {
        branch->Clear();
        delete branch;
        return;
    }
    // The branch owns the records now, so the list forgets them without deleting.
    redoStack.Clear();
    point->pendingLabel.Clear();
    branchName.Clear();
}

void Scene::LimitUndos() {
    undoStack.Trim({UndoPref(kPrefUndoLimit), UndoPref(kPrefUndoMemory) * kMegabyte,
                    UndoPref(kPrefUndoOverage) * kMegabyte, UndoPref(kPrefUndoMinimum)});
}

void Scene::FlushUndo() {
    undoStack.DeleteAll();
    redoStack.DeleteAll();
}

int Scene::UndoStep() {
    if (pending.count > 0 || undoStack.count == 0) return 0;
    IUndo* step = undoStack.records[undoStack.count - 1];
    // Prepending first means that when memory runs out the step stays on undoStack and the scene
    // is unchanged.
    if (!redoStack.Prepend(step)) return 0;
    undoStack.Take(undoStack.count - 1);
    step->Undo();
    return 1;
}

int Scene::RedoStep() {
    if (pending.count > 0 || redoStack.count == 0) return 0;
    IUndo* step = redoStack.records[0];
    if (!undoStack.Append(step)) return 0;
    redoStack.Take(0);
    step->Redo();
    return 1;
}
