#pragma once
// The edit lock and undo history of the preset store. An edit is opened by the first editor on a
// thread (OpenEdit enters the lock and sets the editing flag), joined by nested editors on that
// thread, and closed by the opener's Accept, which turns the pending records into one undo step,
// trims the history to the undo preferences and leaves the lock. While the suspension counter is
// above 0 records are dropped as soon as they are made.

#include <cstdint>

#include "Mave/Main/scene/AcceptUnit.h"
#include "Mave/Main/scene/UndoList.h"
#include "Rin/CriticalSection.h"

class WFPUndoBase {
  public:
    WFPUndoBase();
    virtual ~WFPUndoBase();
    WFPUndoBase(const WFPUndoBase&) = delete;
    WFPUndoBase& operator=(const WFPUndoBase&) = delete;

    // Opens an edit: 1 when the caller opened it (and must accept it), 0 when it joined an edit
    // its own thread already has open. Blocks while another thread has an edit open.
    int OpenEdit();

    // Closes the open edit: the pending records become one step named name (nothing when there are
    // none), the redo stack is dropped, the history is trimmed, and the lock is left.
    virtual void Accept(const char* name);
    // Ends a dialog edit: the dialog mark becomes -1. Commits nothing and keeps the lock.
    virtual void DlgAcceptImpl(const char* name, void* caller);
    // Undoes the newest step; the modification counter moves by +1 (flag 0) or -1.
    virtual void UndoScene(int flag);
    // Redoes the next undone step.
    virtual void RedoScene();
    // Destroys every undone and redoable step and clears the dialog mark.
    void FlushUndo();

    // Takes a record of an edit in progress: appended to the pending list, or destroyed at once
    // while recording is suspended.
    void AddUndo(IUndo* record);

    CRITICAL_SECTION lock;
    UndoList undoStack;   // accepted steps, oldest first
    UndoList pending;     // records of the open edit
    UndoList redoStack;   // undone steps, the next to redo first
    UndoList branchList;  // steps kept from the redo stack when accepting below the dialog mark
    int32_t modificationCounter = 0;
    int32_t suspension = 0;
    int32_t editing = 0;
    int32_t dialogMark = -1;
    int32_t stepCounter = 0;

  protected:
    // An integer preference of the undo budget (undoLimit 24, undoMinimum 347, undoMemory 348 and
    // undoOverage 349, the last two in MB).
    virtual int UndoPreference(int number) const;

  private:
    void LimitUndos();
};
