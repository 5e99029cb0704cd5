#pragma once
// The undo record of a change of the active object: the record queued before the change (flag 1) makes
// the old object active again on undo, the one queued after it (flag 0) the new object on redo. Both
// run after the scene's own records have put scene field 6 back, and move only the application
// object's state (SetActiveObject quiet).

#include "Mave/Main/facets/SceneIndex.h"
#include "Mave/Main/scene/IUndo.h"

class QvoI;

class SetActiveUndo : public IUndo {
  public:
    // The application object lives as long as the scene whose undo lists hold the record.
    SetActiveUndo(QvoI* app, int flag, Pint object) : app(app), flag(flag), object(object) {}
    // Queues a record (deleted at once while undo is suppressed).
    static void Queue(QvoI* app, int flag, Pint object);

    void Undo() override;
    void Redo() override;
    void Name(RString& out) override;
    int64_t Size() override { return 24; }

  private:
    QvoI* app;
    int flag;
    Pint object;
};
