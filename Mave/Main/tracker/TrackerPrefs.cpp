/*
 * Reads numeric preferences from the store, or from the default table while prefs is null; there,
 * text and unknown numbers give 0 and halves round away from zero.
 */
#include "Mave/Main/tracker/TrackerPrefs.h"

#include <cmath>

#include "Mave/Main/prefs/PrefDefaults.h"
#include "Mave/Main/prefs/PrefsPreset.h"

namespace {

double StoredDefault(int number) {
    const PrefDefault* found = FindPrefDefault(number);
    return found && found->type != PrefValueType::kText ? found->value : 0;
}

}  // namespace

double TrackerPref(int number) { return prefs ? prefs->GetD(number) : StoredDefault(number); }

int TrackerPrefI(int number) {
    return prefs ? prefs->intGetI(number) : static_cast<int>(std::lround(StoredDefault(number)));
}
