/*
 * Reads an undo setting from the preference store, or without one from its rounded default, giving
 * 0 for an unknown id.
 */
#include "Mave/Main/scene/UndoPrefs.h"

#include <cmath>

#include "Mave/Main/prefs/PrefDefaults.h"
#include "Mave/Main/prefs/PrefsPreset.h"

int UndoPref(int id) {
    if (prefs) return prefs->intGetI(id);
    const PrefDefault* fallback = FindPrefDefault(id);
    return fallback ? static_cast<int>(std::lround(fallback->value)) : 0;
}
