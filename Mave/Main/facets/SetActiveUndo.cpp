/*
 * Queues the records that bracket a change of the active object and replays them with quiet set to
 * 1, so that replaying queues no further SetActiveUndo records.
 */
#include "Mave/Main/facets/SetActiveUndo.h"

#include <new>

#include "Mave/Base/RString.h"
#include "Mave/Main/facets/QvoI.h"

void SetActiveUndo::Queue(QvoI* app, int flag, Pint object) {
    if (IUndo* record = new (std::nothrow) SetActiveUndo(app, flag, object)) app->Keep(record);
}

void SetActiveUndo::Undo() {
    if (flag == 1) app->SetActiveObject(object, 1);
}

void SetActiveUndo::Redo() {
    if (flag == 0) app->SetActiveObject(object, 1);
}

void SetActiveUndo::Name(RString& out) { out = "SetActiveUndo"; }
