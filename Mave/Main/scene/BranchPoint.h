#pragma once
// A place in the undo history where undone steps were kept as a branch instead of being dropped.

#include "Mave/Base/RString.h"
#include "Mave/Main/scene/UndoList.h"

class Scene;

class BranchPoint : public IUndo {
  public:
    // label is the scene's branch name when the point is made.
    BranchPoint(Scene* scene, const RString& label);
    ~BranchPoint() override;
    BranchPoint(const BranchPoint&) = delete;
    BranchPoint& operator=(const BranchPoint&) = delete;

    // Takes over branch, one abandoned redo chain; grows the array by (3 * count + 32) / 8.
    // false, leaving the branch to the caller, when memory runs out.
    bool AddBranch(UndoList* branch);

    // Sets the scene's branch name to label.
    void Undo() override;
    // Sets the scene's branch name to pendingLabel.
    void Redo() override;
    // "(%d-way branch)" with the number of branches plus one.
    void Name(RString& out) override;
    // The sum, over all branches, of their records' sizes.
    int64_t Size() override;

    Scene* scene;
    UndoList** branches = nullptr;
    int count = 0;
    int capacity = 0;
    RString label;
    RString pendingLabel;
};
