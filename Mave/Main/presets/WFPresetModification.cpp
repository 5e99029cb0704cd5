/*
 * Turns the number of a modification kind into its fixed text through one table lookup.
 */
#include "Mave/Main/presets/WFPresetModification.h"

const char* WFModificationText(int kind) {
    // Entries stand in the order of WFModificationKind, so a new kind needs its text at the
    // matching position.
    static const char* const kTexts[] = {
        "Preset changed",
        "Preset added",
        "Preset deleted",
        "Preset moved",
        "Preset locked",
        "Preset unlocked",
        "Preset changed",
        "Preset metadata changed",
        "Preset source added",
        "Preset source removed",
        "Preset source reloaded",
        "Preset values added",
        "Preset values deleted",
        "Preset values changed",
        "Undo",
        "Redo",
    };
    // Negative kinds also get the first text.
    return kind >= 0 && kind <= kWFModRedo ? kTexts[kind] : kTexts[0];
}
