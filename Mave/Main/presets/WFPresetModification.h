#pragma once
// What a preset-store notification tells its listeners.

#include <cstdint>

#include "Mave/Base/RString.h"
#include "Mave/Main/scene/RUID.h"

enum WFModificationKind : int32_t {
    kWFModChanged = 0,
    kWFModAdded = 1,
    kWFModDeleted = 2,
    kWFModMoved = 3,
    kWFModLocked = 4,
    kWFModUnlocked = 5,
    kWFModPresetChanged = 6,
    kWFModMetadataChanged = 7,
    kWFModSourceAdded = 8,
    kWFModSourceRemoved = 9,
    kWFModSourceReloaded = 10,
    kWFModValuesAdded = 11,
    kWFModValuesDeleted = 12,
    kWFModValuesChanged = 13,
    kWFModUndo = 14,
    kWFModRedo = 15,
};

struct WFPresetModification {
    int32_t kind = kWFModChanged;
    RUID uid = 0;  // the preset concerned, 0 for none
    RString detail;
    RString name;  // the step's name; when empty the kind's text names it
    bool inDialog = false;
};

// The text of a kind: "Preset changed" for 0 and for kinds above 15.
const char* WFModificationText(int kind);
