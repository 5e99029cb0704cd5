#pragma once
// An undo record: knows how to take one change back and do it again. Records assume the tree is exactly
// as their own change left it when Undo runs, and as it was before it when Redo runs.

#include <cstdint>

class RString;

class IUndo {
  public:
    virtual ~IUndo() = default;
    virtual void Undo() = 0;
    virtual void Redo() = 0;
    // Sets the user-visible name.
    virtual void Name(RString& out) = 0;
    // Bytes held, by the fixed accounting of the undo memory limit.
    virtual int64_t Size() = 0;
};
