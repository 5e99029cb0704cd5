/*
 * Maps preference numbers to a section and a label, and reads and writes the values under that
 * label in the preset tree of one source. The constructor builds the number table once; after that
 * a call looks up its entry, walks from the source through "Current" and "Preferences" to the
 * section preset, and finds the value there. Reads create nothing and give 0 or empty text when a
 * step is missing, while writes create missing presets unless a lock stands in the way. Colours
 * and folders have no label in the table and go through their own methods. SecureGetI and
 * SecureSetI sit in front of the integer accessors and treat the Secure section specially.
 */
#include "Mave/Main/prefs/PrefsPreset.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "Mave/Main/log/Loggia.h"
#include "Mave/Main/prefs/ColorInit.h"
#include "Mave/Main/prefs/PrefSpec.h"
#include "Mave/Main/prefs/SecurePref.h"
#include "Mave/Main/presets/WFPresetStore.h"

PrefsPreset* prefs = nullptr;

const char* const pref_folder_names[kPrefFolderCount] = {"Batch In",
                                                         "Batch Out",
                                                         "Image",
                                                         "Scenes",
                                                         "Imports",
                                                         "Exports",
                                                         "Previews",
                                                         "Scripts",
                                                         "Phase Library",
                                                         "Disk Cache",
                                                         "Mesh DeDuplication Area",
                                                         "Upload storage (obsolete)",
                                                         "Prepset Library",
                                                         "Mask ML Masks",
                                                         "Multi-Export Files",
                                                         "Projects"};

namespace {

const char kCurrent[] = "Current";
const char kCompletePreset[] = "CompletePreset";
const char kPreferences[] = "Preferences";

// Whether preset or an ancestor short of the store's root carries the locked mark.
bool LockedBelowRoot(const WFPreset* preset) {
    // The walk stops at the root without testing it, so a lock on the root itself does not count.
    // A null preset gives false.
    for (; preset && !preset->rootFlag; preset = preset->parent)
        if (preset->locked) return true;
    return false;
}

// One step down the preference path: the first child of that name and type (named) or the last
// of that type. Nothing is created under a locked preset.
WFPreset* Step(WFPreset* parent, const char* name, const char* type, bool named, bool create) {
    // A null parent passes through, so callers can chain steps and test only the last result.
    if (!parent) return nullptr;
    const int noCreate = !create || LockedBelowRoot(parent);
    return named ? wfpresets->FindNamedOrCreate(parent, name, type, noCreate)
                 : wfpresets->FindOrCreate(parent, name, type, noCreate);
}

WFPreset* PrefsRootOf(int source, bool create) {
    if (!wfpresets) return nullptr;
    // The first step matches by name and type, because a source may hold other complete presets
    // beside "Current".
    WFPreset* current = Step(wfpresets->Source(source), kCurrent, kCompletePreset, true, create);
    return Step(current, kPreferences, kPreferences, false, create);
}

int RoundToInt(double value) {
    // NaN and out-of-range values are handled before the cast, whose result would otherwise be
    // undefined. In the default rounding mode halves go to the even neighbour: 2.5 gives 2, 3.5
    // gives 4.
    if (std::isnan(value)) return 0;
    if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(std::nearbyint(value));
}

int ClampToInt(int64_t value) {
    return value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : static_cast<int>(value);
}

// Handle values are not numbers here, so intGetI and GetD give 0 for them, although IntegerOf can
// convert them for the positional GetI.
bool IsNumber(const WFPresetVal* value) { return value->type == kWFDbl || value->type == kWFI64; }

double NumberOf(const WFPresetVal* value) {
    return value->type == kWFI64 ? static_cast<double>(value->number.i) : value->number.d;
}

int IntegerOf(const WFPresetVal* value) {
    return value->type == kWFI64 || value->type == kWFHwnd ? ClampToInt(value->number.i)
                                                           : RoundToInt(value->number.d);
}

// The help text as a tooltip: none when it is empty.
void SetHelp(WFPresetVal* value, const char* help) {
    if (help && *help) value->SetTooltip(help);
}

// A deep copy of value appended to preset.
void AppendCopy(WFPreset* preset, const WFPresetVal* value) { preset->AppendValue(new WFPresetVal(*value)); }

}  // namespace

// The order of the steps matters: table rows set the positions, bookkeeping numbers extend the
// same 34 sections, and only then are the colour and folder sections appended, so that they land
// at indexes 34 and 35. They get no sectionCounts element, which keeps them out of the positional
// lookup.
PrefsPreset::PrefsPreset(int sourceIndex) : source(sourceIndex) {
    for (int i = 0; i < kPrefTableSections; ++i) {
        sections.Append(prefSectionNames[i]);
        sectionCounts.Append(0);
    }
    entries.Reserve(kPrefSpecRows);

    for (const PrefSpecRow& row : prefspec) {
        // Headings and buttons carry -1, which cannot index entries.
        if (row.number < 0) continue;
        int section = -1;
        for (int i = 0; i < kPrefTableSections && section < 0; ++i)
            if (strcmp(row.section, sections[i]) == 0) section = i;
        while (entries.count <= row.number) entries.Append({-1, -1, nullptr, nullptr});
        // The running count is the row's position: the first row of a section gets 0 and leaves
        // the count at 1. The final count is what FindValue compares with the stored section.
        const int16_t position = section >= 0 ? static_cast<int16_t>(sectionCounts[section]++) : -1;
        entries[row.number] = {static_cast<int16_t>(section), position, row.label, row.help};
    }

    for (const PrefAddedNumber& added : prefBookkeeping)
        AddNonUI(added.section, added.label, added.number, added.help);

    // The null labels make the single-number getters and setters ignore these two numbers.
    entries[kPrefColours] = {kPrefColourSection, -1, nullptr, nullptr};
    sections.Append(prefSectionNames[kPrefColourSection]);
    entries[kPrefFolders] = {kPrefFolderSection, -1, nullptr, nullptr};
    sections.Append(prefSectionNames[kPrefFolderSection]);

    // Inverts cinits, from colour number to row. Numbers without a row stay -1; if a number occurs
    // twice, the later row wins.
    for (int j = 0; j < cinits_count; ++j) {
        while (colourIndex.count <= cinits[j].number) colourIndex.Append(-1);
        colourIndex[cinits[j].number] = j;
    }

    for (int i = 0; i < sections.count && secureSection < 0; ++i)
        if (strcmp(sections[i], "Secure") == 0) secureSection = i;

    for (const PrefAddedNumber& added : prefSecureNumbers)
        AddNonUI(added.section, added.label, added.number, added.help);
}

// A number outside 0 to 530 or a section name not yet in sections is dropped silently, so the
// section must be appended before its numbers are added.
void PrefsPreset::AddNonUI(const char* sectionName, const char* label, int number, const char* help) {
    if (number < 0 || number >= kPrefNumbers) return;
    int section = -1;
    for (int i = 0; i < sections.count && section < 0; ++i)
        if (strcmp(sectionName, sections[i]) == 0) section = i;
    if (section < 0) return;
    while (entries.count <= number) entries.Append({-1, -1, nullptr, nullptr});
    const int16_t position =
        section < sectionCounts.count ? static_cast<int16_t>(sectionCounts[section]++) : -1;
    entries[number] = {static_cast<int16_t>(section), position, label, help};
}

WFPreset* PrefsPreset::PrefsRoot(bool create) const { return PrefsRootOf(source, create); }

WFPreset* PrefsPreset::SectionPreset(int sectionIndex, bool create) const {
    if (sectionIndex < 0 || sectionIndex >= sections.count) return nullptr;
    const char* name = sections[sectionIndex];
    // A section preset is found by its type, which equals its name, so a renamed one is still
    // found.
    return Step(PrefsRoot(create), name, name, false, create);
}

bool PrefsPreset::IsSecure(int number) const {
    return number >= 0 && number < entries.count && secureSection >= 0 &&
           entries[number].section == secureSection;
}

WFPresetVal* PrefsPreset::FindValue(int number, WFPreset** sectionOut) const {
    // On this early return sectionOut is left unwritten; a caller that passes it must initialise
    // it.
    if (number < 0 || number >= entries.count || !entries[number].label) return nullptr;
    const PrefEntry& entry = entries[number];
    WFPreset* section = SectionPreset(entry.section, false);
    if (sectionOut) *sectionOut = section;
    if (!section) return nullptr;
    // The value sits at its table position while the section holds exactly the table's values.
    if (entry.section < sectionCounts.count && section->values.count == sectionCounts[entry.section] &&
        entry.position >= 0 && entry.position < section->values.count) {
        WFPresetVal* candidate = section->values[entry.position];
        // An equal count does not prove equal order: FreshenFrom can delete one value and append
        // another. The name check catches that, and the search by name below takes over.
        if (strcmp(candidate->name, entry.label) == 0) return candidate;
    }
    return section->FindValue(entry.label);
}

WFPreset* PrefsPreset::WritableSection(int sectionIndex) const {
    WFPreset* section = SectionPreset(sectionIndex, true);
    // Step only refuses to create under a lock; an existing section may itself be locked, so it is
    // tested again before a write.
    return section && !LockedBelowRoot(section) ? section : nullptr;
}

int PrefsPreset::intGetI(int number) const {
    const WFPresetVal* value = FindValue(number, nullptr);
    // Absent, text and handle values all give 0, which a caller cannot tell from a stored 0.
    return value && IsNumber(value) ? IntegerOf(value) : 0;
}

double PrefsPreset::GetD(int number) const {
    const WFPresetVal* value = FindValue(number, nullptr);
    return value && IsNumber(value) ? NumberOf(value) : 0;
}

void PrefsPreset::GetRS(RString& text, int number) const {
    text.Clear();
    const WFPresetVal* value = FindValue(number, nullptr);
    if (value && value->type == kWFStr) text = value->Text();
}

// Integers are stored as doubles too, which hold every 32-bit int exactly, so intGetI returns what
// intSetI wrote. A locked or unreachable section drops the write without a report.
void PrefsPreset::WriteNumber(double value, int number) {
    if (number < 0 || number >= entries.count || !entries[number].label) return;
    const PrefEntry& entry = entries[number];
    WFPreset* section = WritableSection(entry.section);
    if (!section) return;
    WFPresetVal* written = WFNewDblValue(entry.label, value);
    SetHelp(written, entry.help);
    section->SetValue(written);
}

void PrefsPreset::intSetI(int value, int number) { WriteNumber(value, number); }

void PrefsPreset::SetD(double value, int number) { WriteNumber(value, number); }

void PrefsPreset::SetS(const char* text, int number) {
    if (number < 0 || number >= entries.count || !entries[number].label) return;
    const PrefEntry& entry = entries[number];
    WFPreset* section = WritableSection(entry.section);
    if (!section) return;
    WFPresetVal* written = WFNewStrValue(entry.label, text);
    SetHelp(written, entry.help);
    section->SetValue(written);
}

// Reads by position and ignores the label, which is how colours are read under number 0: SetI
// leaves the packed colour in number.d, and IntegerOf returns it.
int PrefsPreset::GetI(int number, int position) const {
    if (number < 0 || number >= entries.count) return 0;
    const WFPreset* section = SectionPreset(entries[number].section, false);
    if (!section || position < 0 || position >= section->values.count) return 0;
    const WFPresetVal* value = section->values[position];
    return value->type == kWFMissing ? 0 : IntegerOf(value);
}

void PrefsPreset::SetI(int colour, int number, int colourNumber) {
    if (number != kPrefColours || colourNumber < 0 || colourNumber >= colourIndex.count) return;
    WFPreset* section = WritableSection(kPrefColourSection);
    if (!section) return;
    const double black[3] = {0, 0, 0};
    // The position in the section is the colour number, so gaps are filled with black
    // placeholders. With 3 values stored and colour number 5, this appends color_index3 to
    // color_index5, and the last is then replaced.
    while (section->values.count <= colourNumber) {
        RString name;
        name.SPrintf("color_index%d", section->values.count);
        WFPresetVal* placeholder = WFNewArrayValue(name.Text(), kWFRgb, black);
        placeholder->number.d = 0;
        section->AppendValue(placeholder);
    }
    const int entry = colourIndex[colourNumber];
    // A colour number without a cinits row keeps its placeholder.
    if (entry < 0) return;
    // Red is in the low byte: 0x0080FF gives red 255, green 128, blue 0.
    const double rgb[3] = {static_cast<double>(colour & 255), static_cast<double>((colour >> 8) & 255),
                           static_cast<double>((colour >> 16) & 255)};
    WFPresetVal* value = WFNewArrayValue(cinits[entry].name, kWFRgb, rgb);
    // Keeps the packed form beside the three components for GetI.
    value->number.d = colour;
    section->ReplaceValue(colourNumber, value);
}

// An index out of range gives empty text, but a list number that is none of the four leaves text
// as it was.
void PrefsPreset::GetRS(RString& text, int list, int index) const {
    const char* listType = list == kPrefRecentScenes      ? "MRUQuorvistaFiles"
                           : list == kPrefRecentExporters ? "MRUExporters"
                           : list == kPrefRecentScripts   ? "MRUScripts"
                                                          : nullptr;
    if (listType) {
        text.Clear();
        const WFPreset* user = wfpresets ? wfpresets->Source(2) : nullptr;
        const WFPreset* recent = nullptr;
        // Searching from the end picks the last child of the type, as the preference path does.
        for (int i = user ? user->children.count - 1 : -1; i >= 0 && !recent; --i)
            if (user->children[i]->type.Cmp("MostRecentlyUsed") == 0) recent = user->children[i];
        const WFPreset* files = nullptr;
        for (int i = recent ? recent->children.count - 1 : -1; i >= 0 && !files; --i)
            if (recent->children[i]->type.Cmp(listType) == 0) files = recent->children[i];
        // A recent file is kept as the name of its value, not as its content.
        if (files && index >= 0 && index < files->values.count) text = files->values[index]->name;
    } else if (list == kPrefFolders) {
        text.Clear();
        const WFPreset* folders = SectionPreset(kPrefFolderSection, false);
        if (!folders || index < 0 || index >= kPrefFolderCount) return;
        const WFPresetVal* value = folders->FindValue(pref_folder_names[index]);
        if (value && value->type == kWFStr) text = value->Text();
    }
}

void PrefsPreset::SetFolderPref(const char* folderName, const char* path) {
    WFPreset* section = WritableSection(kPrefFolderSection);
    // Other names than those in pref_folder_names are stored too, but GetRS looks up only the
    // listed ones.
    if (section && folderName) section->SetValue(WFNewStrValue(folderName, path));
}

// Brings the sections of this source in line with another source while keeping the values already
// set here. Returns 0 and changes nothing when either tree is missing or the target is locked.
int PrefsPreset::FreshenFrom(int other) {
    const WFPreset* origin = PrefsRootOf(other, false);
    WFPreset* target = PrefsRoot(false);
    if (!origin || !target || LockedBelowRoot(target)) return 0;
    const char* colourName = prefSectionNames[kPrefColourSection];
    const char* folderName = prefSectionNames[kPrefFolderSection];

    for (int s = 0; s < origin->children.count; ++s) {
        const WFPreset* from = origin->children[s];
        WFPreset* into = nullptr;
        for (int t = target->children.count - 1; t >= 0 && !into; --t)
            if (target->children[t]->type.Cmp(from->type) == 0) into = target->children[t];
        if (!into) {
            // A section missing here is taken over whole.
            target->AddChild(from->Clone(1));
        } else if (from->type.Cmp(folderName) == 0) {
            // Folders are only added, so folder names the origin lacks survive.
            for (int v = 0; v < from->values.count; ++v)
                if (!into->FindValue(from->values[v]->name)) AppendCopy(into, from->values[v]);
        } else if (from->type.Cmp(colourName) == 0) {
            // Colours are matched by position, so only the tail is copied: with 40 here and 45 in
            // the origin, positions 40 to 44 are appended.
            for (int v = into->values.count; v < from->values.count; ++v) AppendCopy(into, from->values[v]);
        } else {
            // Values the origin no longer has are removed first. The index advances only past a
            // kept value, because a deletion moves the next one into the same place.
            for (int v = 0; v < into->values.count;) {
                if (from->FindValue(into->values[v]->name))
                    ++v;
                else
                    into->DeleteValue(v);
            }
            for (int v = 0; v < from->values.count; ++v)
                if (!into->FindValue(from->values[v]->name)) AppendCopy(into, from->values[v]);
        }
    }
    return 1;
}

void PrefsPreset::Accept(const char* name) {
    if (!wfpresets) return;
    const WFPreset* root = PrefsRoot(false);
    WFPresetModification modification;
    modification.kind = kWFModValuesChanged;
    // A uid of 0 stands in when the preferences root does not exist.
    modification.uid = root ? root->uid : 0;
    modification.name = name;
    wfpresets->Accept(modification);
}

int SecureGetI(PrefsPreset* store, int number) {
    if (!store) return 0;
    if (store->IsSecure(number)) {
        SecurePref secure(store);
        secure.Load();
        // A failed signature makes a Secure preference read as 0, whatever is stored. The check is
        // repeated at each read of one.
        if (!secure.VerifySignature()) return 0;
    }
    return store->intGetI(number);
}

void SecureSetI(PrefsPreset* store, int value, int number) {
    if (!store) return;
    // Secure numbers are refused here whatever the signature says; without a loggia the refusal is
    // silent.
    if (store->IsSecure(number)) {
        if (loggia) loggia->ReportError("Attempt to change Secure preference via scripting blocked.");
        return;
    }
    store->intSetI(value, number);
}
