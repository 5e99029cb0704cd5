/*
 * Collects the records of an edit and moves finished steps between the undo and redo stacks. The
 * lock is taken when an edit opens and stays held until Accept, so records from different threads
 * cannot mix in one step.
 */
#include "Mave/Main/presets/WFPUndoBase.h"

#include <new>

#include "Mave/Main/scene/UndoPrefs.h"

namespace {

// 64 bits wide so the products below do not overflow an int: 4096 MB is 4294967296 bytes.
constexpr int64_t kMegabyte = int64_t{1} << 20;

}  // namespace

WFPUndoBase::WFPUndoBase() { InitializeCriticalSection(&lock); }

WFPUndoBase::~WFPUndoBase() { DeleteCriticalSection(&lock); }

int WFPUndoBase::UndoPreference(int number) const { return UndoPref(number); }

int WFPUndoBase::OpenEdit() {
    // The opener holds the lock for the whole edit, so a thread that gets it while an edit is open
    // is the opener's own thread: it joins.
    EnterCriticalSection(&lock);
    if (editing) {
        // The lock counts its entries, so a joining editor gives back its own and leaves the
        // opener's in place.
        LeaveCriticalSection(&lock);
        return 0;
    }
    editing = 1;
    return 1;
}

void WFPUndoBase::AddUndo(IUndo* record) {
    if (suspension > 0 || !pending.Append(record)) delete record;
}

void WFPUndoBase::Accept(const char* name) {
    const bool held = editing != 0;
    if (pending.count > 0) {
        // With the mark at 5, 3 undo steps and 4 redo steps, two steps move to the branch list
        // before the redo stack is dropped.
        while (dialogMark > undoStack.count && redoStack.count > 0) {
            if (!branchList.Prepend(redoStack.records[0])) break;
            redoStack.Take(0);
            --dialogMark;
        }
        AcceptUnit* unit = new (std::nothrow) AcceptUnit(name, pending);
        if (!unit || !undoStack.Append(unit)) {
            // The step cannot be kept: its records go, as when recording is suspended.
            delete unit;
            pending.DeleteAll();
        }
        redoStack.DeleteAll();
        ++modificationCounter;
        ++stepCounter;
        LimitUndos();
    }
    // Cleared before the lock is left, or the next thread to enter would take itself for a nested
    // editor.
    editing = 0;
    if (held) LeaveCriticalSection(&lock);
}

void WFPUndoBase::LimitUndos() {
    undoStack.Trim({UndoPreference(kPrefUndoLimit), UndoPreference(kPrefUndoMemory) * kMegabyte,
                    UndoPreference(kPrefUndoOverage) * kMegabyte, UndoPreference(kPrefUndoMinimum)});
}

void WFPUndoBase::DlgAcceptImpl(const char*, void*) { dialogMark = -1; }

void WFPUndoBase::UndoScene(int flag) {
    EnterCriticalSection(&lock);
    if (undoStack.count > 0) {
        IUndo* unit = undoStack.records[undoStack.count - 1];
        if (redoStack.Prepend(unit)) {
            undoStack.Take(undoStack.count - 1);
            unit->Undo();
            // A nonzero flag cancels the +1 that Accept counted for the step.
            modificationCounter += flag == 0 ? 1 : -1;
            ++stepCounter;
        }
    }
    LeaveCriticalSection(&lock);
}

void WFPUndoBase::RedoScene() {
    EnterCriticalSection(&lock);
    if (redoStack.count > 0) {
        IUndo* unit = redoStack.records[0];
        if (undoStack.Append(unit)) {
            redoStack.Take(0);
            unit->Redo();
            ++modificationCounter;
            ++stepCounter;
        }
    }
    LeaveCriticalSection(&lock);
}

void WFPUndoBase::FlushUndo() {
    EnterCriticalSection(&lock);
    undoStack.DeleteAll();
    redoStack.DeleteAll();
    dialogMark = -1;
    LeaveCriticalSection(&lock);
}
