#pragma once
// Numbered access to the preferences of one preset source. The store holds no values: it maps each
// preference number to a section and a label, and reads and writes the values in the preset tree of
// the process-wide preset store `wfpresets` under the path: the source, its child "Current" of type
// "CompletePreset", that preset's child of type "Preferences", then one child per section whose name
// and type are the section name. Each preference is a value named by its label.
//
// Writes happen inside an edit of the preset store (WFPUndoBase::OpenEdit ... Accept); a write to a
// section that is locked, or lies below a locked preset short of the root, does nothing and reports
// nothing. Reads take no lock and never create presets: a missing step reads as 0 or empty text.

#include <cstdint>

#include "Mave/Base/RString.h"
#include "Mave/Base/Tab.h"

class WFPreset;
struct WFPresetVal;

// Preference numbers with a meaning of their own.
constexpr int kPrefColours = 0;   // the interface colour section; colour n at position n
constexpr int kPrefFolders = 15;  // the folder section; folder n named by pref_folder_names[n]
constexpr int kPrefRecentScenes = 8;
constexpr int kPrefRecentExporters = 33;
constexpr int kPrefRecentScripts = 319;
constexpr int kPrefFirstSecure = 522;  // 522..529: the Secure permissions
constexpr int kPrefSecureValues = 8;
constexpr int kPrefSignature = 530;

// Value names in "Folder Preferences", by folder number.
constexpr int kPrefFolderCount = 16;
extern const char* const pref_folder_names[kPrefFolderCount];

struct PrefEntry {
    int16_t section;    // index into sections; -1 for numbers without a preference
    int16_t position;   // position among its section's numbers; -1 for 0 and 15
    const char* label;  // the value's name (borrowed); null for 0, 15 and gaps
    const char* help;   // the tooltip of written values (borrowed); may be null
};

class PrefsPreset {
  public:
    // Builds the maps from the preference table; touches no preset.
    explicit PrefsPreset(int sourceIndex);
    PrefsPreset(const PrefsPreset&) = delete;
    PrefsPreset& operator=(const PrefsPreset&) = delete;

    // Adds number to the named section (which must exist) at its next position.
    void AddNonUI(const char* sectionName, const char* label, int number, const char* help);

    // The value rounded to the nearest integer (ties to even, clamped to the int range) when it is a
    // number; 0 when the path, the label or the value is missing or the value is not a number.
    int intGetI(int number) const;
    // The value when it is a number, else 0.
    double GetD(int number) const;
    // Clears text, then copies the value when it is a text.
    void GetRS(RString& text, int number) const;

    // Writers: a number value (label as name, the help as tooltip) or a text value replacing the
    // value of the same name, or appended.
    void intSetI(int value, int number);
    void SetD(double value, int number);
    void SetS(const char* text, int number);

    // The value at position of the number's section, rounded, for any value that is not of the
    // missing kind; 0 when out of range. Number 0 reads interface colour position.
    int GetI(int number, int position) const;
    // Writes interface colour colourNumber (number must be 0): the colour section is first padded
    // with black placeholders "color_index%d" up to that position, then the colour's value of the
    // colour table replaces the value there. Numbers without a colour keep their placeholder.
    void SetI(int colour, int number, int colourNumber);

    // Indexed text lists: 8, 33 and 319 name the recent scene files, exporters and scripts of the
    // User source (the name of the list's value at index), 15 the folder index of this source. The
    // text is empty when a step is missing; any other list leaves the text unchanged.
    void GetRS(RString& text, int list, int index) const;
    // Writes path as the text value named folderName of "Folder Preferences".
    void SetFolderPref(const char* folderName, const char* path);

    // Brings this source's preferences up to those of source other: sections missing here are
    // copied; folders and colours only gain what they lack; other sections lose the values whose
    // names other lacks and gain those they lack. 1 when done, 0 when either Preferences preset is
    // missing or this one is locked.
    int FreshenFrom(int other);

    // Commits the open preset-store edit as a "Preset values changed" step named name.
    void Accept(const char* name);

    // The Preferences preset of the source; created (with "Current") when create is set, the preset
    // store may create, and nothing on the way is locked. Null when missing.
    WFPreset* PrefsRoot(bool create) const;
    // The section preset of section index, created like PrefsRoot; null when missing.
    WFPreset* SectionPreset(int sectionIndex, bool create) const;
    // Whether entry number lies in the Secure section.
    bool IsSecure(int number) const;

    int source;
    Tab<PrefEntry> entries;     // by preference number, 0..530
    Tab<const char*> sections;  // section names: the 34 of the table, then colours and folders
    Tab<int> sectionCounts;     // numbers per table section
    int secureSection = -1;
    Tab<int> colourIndex;  // colour number to its entry in cinits, -1 where none

  private:
    // The value of entry number in its section, or null; also its section preset when asked.
    WFPresetVal* FindValue(int number, WFPreset** sectionOut) const;
    // The section preset of entry number for a write; null when missing or locked.
    WFPreset* WritableSection(int number) const;
    void WriteNumber(double value, int number);
};

// The preferences of the User source that every subsystem reads; null until the preset sources
// are loaded.
extern PrefsPreset* prefs;

// Guarded integer read: a Secure number reads its stored value only while the Secure signature
// verifies, else 0 (the least permissive value); any other number is intGetI. A null store gives 0.
int SecureGetI(PrefsPreset* store, int number);
// Guarded integer write: a Secure number is refused with the log line "Attempt to change Secure
// preference via scripting blocked."; any other number is intSetI.
void SecureSetI(PrefsPreset* store, int value, int number);
