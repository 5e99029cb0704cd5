#pragma once
// The undo record that rebuilds the shot caches once a step's tree edits are back in place: a step that
// adds a shot queues one with flag 0 before its edits (undo reloads after they are taken back) and one
// with flag 1 after them (redo reloads after they are done again).

#include "Mave/Main/scene/IUndo.h"

class ShotAccess;

class UndoReloadShots : public IUndo {
  public:
    // The facet lives as long as the scene whose undo lists hold the record.
    UndoReloadShots(ShotAccess* facet, int flag) : facet(facet), flag(flag) {}
    // Queues a record on the facet's scene (deleted at once while its undo is suppressed).
    static void Queue(ShotAccess* facet, int flag);

    void Undo() override;
    void Redo() override;
    void Name(RString& out) override;
    int64_t Size() override { return 24; }

  private:
    ShotAccess* facet;
    int flag;
};
