#pragma once
// A growable, named list of owned undo records.

#include <cstdint>

#include "Mave/Base/RString.h"
#include "Mave/Main/scene/IUndo.h"

// How much undo history to keep: at most mostSteps steps; once the newest steps pass limitBytes, the
// steps older than those are kept only while they come to less than overageBytes, and the memory
// rule never leaves fewer than minimumSteps.
struct UndoBudget {
    int mostSteps;
    int64_t limitBytes;
    int64_t overageBytes;
    int minimumSteps;
};

class UndoList {
  public:
    UndoList() = default;
    // Deletes every record.
    ~UndoList();
    UndoList(const UndoList&) = delete;
    UndoList& operator=(const UndoList&) = delete;

    // Takes over record. When full, grows by 3 * count / 8 records when that is 17 or more, else by 16.
    // Returns false, leaving the record to the caller, when memory runs out.
    bool Append(IUndo* record);
    // Puts record first, the others moving up; false as for Append.
    bool Prepend(IUndo* record);
    // Hands the record at i to the caller; later records move down.
    IUndo* Take(int i);
    // Deletes every record and empties the list, keeping its storage.
    void DeleteAll();
    // Empties the list without deleting its records (they have a new owner), keeping its storage.
    void Clear() { count = 0; }
    // Sum of the records' sizes.
    int64_t TotalSize() const;
    // Deletes the oldest records (the list's start) that the budget does not keep.
    void Trim(const UndoBudget& budget);

    IUndo** records = nullptr;
    int count = 0;
    int capacity = 0;
    RString name;

  private:
    bool Room();
};
