/*
 * Turns a constant parameter description into a working form whose numbers and choices can be used
 * directly. LoadFrom copies the texts first and then decodes the copies according to kind, handing
 * choice lists to ParseChoice. Choice values and labels grow in step, so one index serves both
 * lists. Loading appends choices, so a spec being reused needs ClearChoices first if the old ones
 * are to go; the destructor calls it too.
 */
#include "Mave/Main/solver/GUISpec.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const double kRadPerDeg = 0.017453292519943295;

// The decimal integer at the start of text, clamped to int; 0 when there is none.
int LeadingInt(const char* text) {
    const long value = strtol(text, nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

// The copy comes from malloc because ClearChoices releases labels with free.
char* CopyText(const char* text, size_t n) {
    char* copy = static_cast<char*>(malloc(n + 1));
    memcpy(copy, text, n);
    copy[n] = 0;
    return copy;
}

}  // namespace

GUISpec::~GUISpec() { ClearChoices(); }

void GUISpec::LoadFrom(const GUITxSpec& desc, GUITxSpec* secondDesc) {
    tag = desc.tag;
    kind = desc.kind;
    auxText3 = desc.auxText3;
    name = desc.name;
    auxText1 = desc.auxText1;
    auxText2 = desc.auxText2;
    rangeText = desc.rangeText;
    defaultText = desc.defaultText;
    extraCopy[0] = desc.extra[0];
    extraCopy[1] = desc.extra[1];
    extraCopy[2] = desc.parNo;
    extraCopy[3] = desc.extra2;
    second = secondDesc;

    if (kind >= 2 && kind <= 6) {
        static const int kSubtypes[] = {1, 0, 2, 3, 4};
        numSubtype = kSubtypes[kind - 2];
        sscanf(rangeText.Text(), "%lg%lg%lg%lg%d", &range1, &range2, &range3, &range4, &rangeInt);
        defaultValue = strtod(defaultText.Text(), nullptr);
        if (kind == 2 || kind == 4) rangeInt = 0;
        // range4 stays unscaled because only its sign counts. A range text of "-90 90" becomes
        // about -1.571 and 1.571; a missing range3 is scaled as well, so an initial 1.0 becomes
        // one degree in radians.
        if (kind == 6) {
            range1 *= kRadPerDeg;
            defaultValue *= kRadPerDeg;
            range2 *= kRadPerDeg;
            range3 *= kRadPerDeg;
        }
    } else if (kind == 8 || kind == 9) {
        defaultValue = LeadingInt(rangeText.Text());
    } else if (kind == 12) {
        ParseChoice(rangeText.Text());
    }
}

void GUISpec::ParseChoice(const char* text) {
    if (!text) return;
    const char* rest = text;
    int value = 0;
    while (*rest) {
        const char* bar = strchr(rest, '|');
        const char* item = rest;
        const char* end = bar ? bar : rest + strlen(rest);
        // Stepping past the bar before the item is parsed ends the loop on a trailing bar: "A|"
        // gives one choice, while "A||B" gives three, the middle one with an empty label.
        rest = bar ? bar + 1 : end;

        const char* equals = static_cast<const char*>(memchr(item, '=', end - item));
        if (equals && equals > item && (isdigit(static_cast<unsigned char>(*item)) || *item == '-')) {
            // For "5=Five|Six", Five takes 5 and the increment below leaves 6 for Six.
            value = LeadingInt(item);
            item = equals + 1;
        }
        choiceValues.Append(value);
        choiceLabels.Append(CopyText(item, end - item));
        // Wraps at the int limit rather than overflowing.
        value = static_cast<int>(static_cast<unsigned>(value) + 1u);
    }
}

void GUISpec::ClearChoices() {
    for (int i = 0; i < choiceLabels.count; ++i) free(choiceLabels[i]);
    choiceValues.count = 0;
    spare.count = 0;
    choiceLabels.count = 0;
}
