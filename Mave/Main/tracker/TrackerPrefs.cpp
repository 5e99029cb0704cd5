#include "Mave/Main/tracker/TrackerPrefs.h"

#include "Mave/Main/prefs/PrefDefaults.h"

double TrackerPref(int number) {
    const PrefDefault* found = FindPrefDefault(number);
    return found && found->type != PrefValueType::kText ? found->value : 0;
}
