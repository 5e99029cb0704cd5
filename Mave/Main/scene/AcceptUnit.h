#pragma once
// One accepted undo step: the records of the step, in the order they were made, under the step's name.

#include "Mave/Main/scene/UndoList.h"

class AcceptUnit : public IUndo {
  public:
    // Takes over every record of list (which is left empty) and copies its name; a null name is empty.
    AcceptUnit(const char* name, UndoList& list);
    ~AcceptUnit() override;
    AcceptUnit(const AcceptUnit&) = delete;
    AcceptUnit& operator=(const AcceptUnit&) = delete;

    // Undoes the records from the last to the first.
    void Undo() override;
    // Redoes them from the first to the last.
    void Redo() override;
    void Name(RString& out) override;
    // The sum of the records' sizes.
    int64_t Size() override { return records.TotalSize(); }

    char* name;
    UndoList records;
};
