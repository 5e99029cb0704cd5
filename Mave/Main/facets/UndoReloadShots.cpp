/*
 * Reloads the shots on one side of an undo step only, chosen by the flag: 0 acts in Undo, 1 in
 * Redo.
 */
#include "Mave/Main/facets/UndoReloadShots.h"

#include <new>

#include "Mave/Base/RString.h"
#include "Mave/Main/facets/ShotAccess.h"
#include "Mave/Main/scene/Scene.h"

void UndoReloadShots::Queue(ShotAccess* facet, int flag) {
    // If the allocation fails, no record is queued.
    if (IUndo* record = new (std::nothrow) UndoReloadShots(facet, flag)) facet->GetScene()->Keep(record);
}

void UndoReloadShots::Undo() {
    if (flag == 0) facet->ReloadShots();
}

void UndoReloadShots::Redo() {
    if (flag == 1) facet->ReloadShots();
}

void UndoReloadShots::Name(RString& out) { out = "Reload Shots"; }
