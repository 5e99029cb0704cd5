#include "Mave/Main/scene/UndoPrefs.h"

int UndoPref(int id) {
    switch (id) {
        case kPrefUndoLimit:
            return 200;
        case kPrefUndoMinimum:
            return 12;
        case kPrefUndoMemory:
            return 100;
        case kPrefUndoOverage:
            return 5;
        default:
            return 0;
    }
}
