#pragma once
// The undo record of a selection change: the scene's own records restore the selected flags, this one
// marks the facet's selection list stale so that its next reader rebuilds it.

#include "Mave/Main/scene/IUndo.h"

class TrackerAccess;

class ReloadSelectionUndo : public IUndo {
  public:
    // The facet lives as long as the scene whose undo lists hold the record.
    explicit ReloadSelectionUndo(TrackerAccess* facet) : facet(facet) {}

    void Undo() override;
    void Redo() override;
    void Name(RString& out) override;
    int64_t Size() override { return 16; }

  private:
    TrackerAccess* facet;
};
