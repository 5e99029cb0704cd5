/*
 * Undo record that owns the branches handed to it and switches the scene's branch name as the
 * history passes over it.
 */
#include "Mave/Main/scene/BranchPoint.h"

#include <cstdlib>

#include "Mave/Main/scene/Scene.h"

BranchPoint::BranchPoint(Scene* scene, const RString& label) : scene(scene) { this->label = label; }

BranchPoint::~BranchPoint() {
    for (int i = 0; i < count; ++i) delete branches[i];
    std::free(branches);
}

bool BranchPoint::AddBranch(UndoList* branch) {
    if (count == capacity) {
        // An empty array grows to 4, then to 4 + 44 / 8 = 9.
        const int grown = capacity + (3 * count + 32) / 8;
        void* more = std::realloc(branches, sizeof(UndoList*) * grown);
        // A failed realloc leaves the old array valid, so branches and capacity stay unchanged.
        if (!more) return false;
        branches = static_cast<UndoList**>(more);
        capacity = grown;
    }
    branches[count++] = branch;
    return true;
}

void BranchPoint::Undo() { scene->branchName = label; }

void BranchPoint::Redo() { scene->branchName = pendingLabel; }

void BranchPoint::Name(RString& out) { out.SPrintf("(%d-way branch)", count + 1); }

int64_t BranchPoint::Size() {
    int64_t bytes = 0;
    for (int i = 0; i < count; ++i) bytes += branches[i]->TotalSize();
    return bytes;
}
