/*
 * Answers preference reads from the store when it exists, and otherwise from the built-in default
 * tables. The number readers share NumberDefault, which filters out text preferences, so a
 * mismatched type reads as 0.
 */
#include "Mave/Main/facets/FacetPrefs.h"

#include <cmath>
#include <limits>

#include "Mave/Base/RString.h"
#include "Mave/Main/prefs/ColorInit.h"
#include "Mave/Main/prefs/PrefDefaults.h"
#include "Mave/Main/prefs/PrefsPreset.h"

namespace {

const PrefDefault* NumberDefault(int number) {
    const PrefDefault* pref = FindPrefDefault(number);
    return pref && pref->type != PrefValueType::kText ? pref : nullptr;
}

}  // namespace

int PrefInt(int number) {
    if (prefs) return SecureGetI(prefs, number);
    const PrefDefault* pref = NumberDefault(number);
    // Written as a negated comparison so that NaN also gives 0. The strict limit keeps the rounded
    // value within int, where the cast is defined.
    if (!pref || !(std::fabs(pref->value) < std::numeric_limits<int>::max())) return 0;
    return static_cast<int>(std::nearbyint(pref->value));
}

double PrefDouble(int number) {
    if (prefs) return prefs->GetD(number);
    const PrefDefault* pref = NumberDefault(number);
    return pref ? pref->value : 0;
}

void PrefText(RString& out, int number) {
    if (prefs) return prefs->GetRS(out, number);
    const PrefDefault* pref = FindPrefDefault(number);
    out = pref && pref->type == PrefValueType::kText ? pref->text : nullptr;
}

int InterfaceColour(int n) {
    if (prefs) return prefs->GetI(kPrefColours, n);
    // The table is scanned linearly, and the first entry with the number wins.
    for (int i = 0; i < cinits_count; ++i)
        if (cinits[i].number == n) return cinits[i].colour;
    return 0;
}
