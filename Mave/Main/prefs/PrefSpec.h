#pragma once
// The numbered preferences of the core. Every preference is named by a number from 0 to 530; the store
// (PrefsPreset) maps numbers to a section and a label and keeps the values in the workflow-preset tree.
// `prefspec` is the table a preferences editor shows, in editor order; the numbers without a row (the
// store's own bookkeeping and the Secure permissions) are listed in prefBookkeeping and prefSecureNumbers.
// All tables are constant and every text they point to lives as long as the process.

#include <cstdint>

// Row kinds of prefspec.
enum PrefKind : int32_t {
    kPrefText = 1,
    kPrefInteger = 2,      // range "min max [step]"
    kPrefReal = 3,         // range "min max step [scale [decimals]]"; shown as value times scale
    kPrefAngle = 6,        // range in degrees; stored in radians, shown in degrees
    kPrefCheckbox = 7,     // 0 or 1; a few rows default to -1
    kPrefButton = 10,      // range is the digit of the button's action; number -1
    kPrefHeading = 11,     // section heading; number -1, key empty
    kPrefChoice = 12,      // range "opt|opt|..."; "N=opt" stores N, otherwise the previous value plus one
    kPrefModelName = 14,   // neural-net model name
    kPrefCompression = 17  // image-compression name
};

struct PrefSpecRow {
    int32_t reserved;         // always 0
    int32_t kind;             // PrefKind
    int32_t number;           // preference number 0..521; -1 for headings and buttons
    int32_t unused[3];        // always -1
    const char* key;          // script identifier; empty for headings; not unique
    const char* label;        // the value's name in its section preset
    const char* range;        // limits or options, by kind
    const char* defaultText;  // the default as an editor shows it (not always the stored default)
    const char* help;         // copied into the tooltip of written values
    const char* section;      // one of prefSectionNames[0..33]
};

constexpr int kPrefSpecRows = 428;
// Preference numbers run from 0 to kPrefNumbers - 1.
constexpr int kPrefNumbers = 531;

// Filled at load; row 508's options come from lensModelList().
extern const PrefSpecRow prefspec[kPrefSpecRows];

// Section names by section index: the 34 sections of the table, then the two the store appends after
// them, the interface colours (preference number 0) and the folders (preference number 15).
constexpr int kPrefTableSections = 34;
constexpr int kPrefSecureSection = 27;
constexpr int kPrefColourSection = 34;
constexpr int kPrefFolderSection = 35;
constexpr int kPrefSections = 36;
extern const char* const prefSectionNames[kPrefSections];

// A preference that the store adds without a table row. help is null where the number carries none.
struct PrefAddedNumber {
    int32_t number;
    const char* section;
    const char* label;
    const char* help;
};

// Bookkeeping numbers in the order the store adds them (before the colour and folder sections).
constexpr int kPrefBookkeepingCount = 18;
extern const PrefAddedNumber prefBookkeeping[kPrefBookkeepingCount];

// The eight Secure permissions 522..529 and their signature 530, added after the colour and folder
// sections.
constexpr int kPrefSecureCount = 9;
extern const PrefAddedNumber prefSecureNumbers[kPrefSecureCount];

// Option text of row 508: the names of lens-model types 1 to 12 joined by "|". Built on first use and
// kept for the life of the process. Safe from several threads.
const char* lensModelList();
