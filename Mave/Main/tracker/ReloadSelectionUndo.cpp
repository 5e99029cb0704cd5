/*
 * Undo and redo set the same flag, since a rebuild is needed whichever way the selection moved.
 */
#include "Mave/Main/tracker/ReloadSelectionUndo.h"

#include "Mave/Base/RString.h"
#include "Mave/Main/tracker/TrackerAccess.h"

void ReloadSelectionUndo::Undo() { facet->selectionStale = 1; }

void ReloadSelectionUndo::Redo() { facet->selectionStale = 1; }

void ReloadSelectionUndo::Name(RString& out) { out = "ReloadSelectionUndo"; }
