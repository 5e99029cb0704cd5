#pragma once
// The working form of a parameter description: its texts copied, its range, default and choices
// decoded. Kind 6 is an angle, given in degrees and held in radians. One thread at a time.

#include <cstdint>

#include "Mave/Base/RString.h"
#include "Mave/Base/Tab.h"
#include "Mave/Main/solver/GUITxSpec.h"

class GUISpec {
  public:
    GUISpec() = default;
    GUISpec(const GUISpec&) = delete;
    GUISpec& operator=(const GUISpec&) = delete;
    ~GUISpec();

    // Fills the spec from desc and keeps second (not owned). Numeric kinds read the range text as
    // "%lg%lg%lg%lg%d"; items it lacks leave their fields as they were. Kind 12 appends its choices.
    void LoadFrom(const GUITxSpec& desc, GUITxSpec* second);
    // Appends the choices of "item|item|...", each item a label or "value=label"; an item without a
    // value takes the previous value + 1 (the first 0). An explicit value needs a digit or "-" first
    // and a "=" after the first character. Null or empty appends nothing.
    void ParseChoice(const char* text);
    // Frees the choice labels and empties the choice lists, keeping their storage.
    void ClearChoices();

    uintptr_t reserved[2] = {0, 0};
    int tag = 0;
    int kind = 0;
    RString auxText3;
    RString name;
    RString auxText1;
    RString auxText2;
    RString rangeText;
    RString defaultText;
    // Numeric kinds: kind 2 gives 1, 3 gives 0, 4 gives 2, 5 gives 3, 6 gives 4.
    int numSubtype = 0;
    double range1 = 0;
    double defaultValue = 0;
    double range2 = 0;
    double range3 = 1.0;
    double range4 = 1.0;  // its sign is the parameter's sign
    int rangeInt = 3;
    Tab<int> choiceValues;
    Tab<int> spare;
    Tab<char*> choiceLabels;              // owned, malloc family
    int extraCopy[4] = {-1, -1, -1, -1};  // the description's extra, parNo and extra2
    GUITxSpec* second = nullptr;
};
