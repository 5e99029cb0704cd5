/*
 * Writes the preference defaults into one source, or merges the Built-in source's preferences into
 * it. A reset creates the sections, then fills them from the default table, the Secure block, the
 * folder list and the colour table, all through one PrefsPreset and inside one edit. The clean-up
 * record and the signed Secure values are skipped in the table loop and written by helpers of
 * their own. Both entry points finish by reloading the live preferences if the source is the User
 * one and prefs exists.
 */
#include "Mave/Main/prefs/ResetPrefs.h"

#include <string>

#include "Mave/Base/Folders.h"
#include "Mave/Main/prefs/ColorInit.h"
#include "Mave/Main/prefs/LivePrefs.h"
#include "Mave/Main/prefs/PrefDefaults.h"
#include "Mave/Main/prefs/PrefSpec.h"
#include "Mave/Main/prefs/PrefsPreset.h"
#include "Mave/Main/prefs/SecurePref.h"
#include "Mave/Main/presets/WFPresetStore.h"
#include "Mave/Main/scene/CleanupParams.h"
#include "Rin/File.h"

namespace {

constexpr int kPrefAutoClean = 284;
constexpr int kUserSource = 2;

// The defaults of the clean-up settings, written as one record.
void WriteCleanupDefaults(PrefsPreset& store) {
    CleanupParams cleanup;
    cleanup.badFrameThreshold = 2.0;
    cleanup.badFramePercent = 0.3;
    cleanup.totalErrorThreshold = 2.0;
    cleanup.minimumFrames = 6;
    cleanup.minimumShift = 5.0;
    cleanup.itemsFixed = -326;
    cleanup.itemsShown = 0;
    cleanup.SaveToPrefs(&store);
}

// Relies on the clean-up preferences having consecutive numbers, both ends included.
bool IsCleanupNumber(int number) { return number >= kPrefBadFrameThreshold && number <= kPrefItemsShown; }

void WriteDefaults(PrefsPreset& store) {
    for (const PrefDefault& pref : prefDefaults) {
        // The Secure numbers are written and signed on their own; the clean-up numbers as a record.
        if (store.IsSecure(pref.number) || IsCleanupNumber(pref.number)) continue;
        switch (pref.type) {
            case PrefValueType::kInteger:
                // Secure numbers were skipped above, so the guard has nothing to refuse here. The
                // cast drops any fraction.
                SecureSetI(&store, static_cast<int>(pref.value), pref.number);
                break;
            case PrefValueType::kReal:
                store.SetD(pref.value, pref.number);
                break;
            case PrefValueType::kText:
                store.SetS(pref.text, pref.number);
                break;
        }
        // The record is written when the loop reaches number 284, so removing that entry from the
        // table would also drop the clean-up defaults.
        if (pref.number == kPrefAutoClean) WriteCleanupDefaults(store);
    }
}

void WriteSecureDefaults(PrefsPreset& store) {
    // Uses intSetI because SecureSetI refuses these numbers. The zeros and the blank signature are
    // stored before SecurePref loads and saves, so the new signature follows the reset values.
    for (int k = 0; k < kPrefSecureValues; ++k) store.intSetI(0, kPrefFirstSecure + k);
    store.SetS("", kPrefSignature);
    SecurePref secure(&store);
    secure.Load();
    secure.Save(1);
}

void WriteFolderDefaults(PrefsPreset& store) {
    const std::string app = std::string(home_app_dir ? home_app_dir : "") + "/";
    // The folder number indexes pref_folder_names and must stay within 0 to 15. Tokens in angle
    // brackets are stored as they stand, not expanded here.
    const struct {
        int folder;
        std::string path;
        bool create;
    } kFolders[] = {
        {0, app + "BatchIn", false},
        {1, app + "BatchOut", false},
        {2, "", false},
        {3, "", false},
        {4, "", false},
        {5, "<QVODOCS>/ExportOut", false},
        {6, app + "Previews", false},
        {7, "", false},
        {8, app + "PhaseLibrary", false},
        {9, "", false},
        {10, app + "MeshDeDupe", true},
        {11, app + "SubImage Upload", false},
        {12, app + "PrepSetLibrary", true},
        {13, "<SCENEDIR>/MaskML/<SHOTNAME>_<MASKLAYER>_<STARTFRAME>.png", false},
        {14, "<EXPORTS>/<SHOTNAME>", false},
        {15, "", false},
    };
    for (const auto& folder : kFolders) {
        // A folder that exists already or cannot be made is left as a path; without an application
        // folder nothing is created.
        if (folder.create && home_app_dir) CreateDirectory(folder.path.c_str(), nullptr);
        store.SetFolderPref(pref_folder_names[folder.folder], folder.path.c_str());
    }
}

}  // namespace

void ResetPrefs(int source) {
    if (!wfpresets) return;
    PrefsPreset store(source);
    const int opened = wfpresets->OpenEdit();
    // Creating the sections up front makes their order follow the section list, not the order in
    // which the defaults happen to touch them.
    for (int section = 0; section < store.sections.count; ++section) store.SectionPreset(section, true);
    WriteDefaults(store);
    WriteSecureDefaults(store);
    WriteFolderDefaults(store);
    // SetI pads the colour section up to the number it is given, so cinits need not be sorted by
    // number.
    for (const ColorInit& colour : cinits) store.SetI(colour.colour, kPrefColours, colour.number);
    if (opened) store.Accept("Reset Preferences");
    if (source == kUserSource && prefs) global::ReloadLivePrefs();
}

void FreshenPrefs(int source) {
    PrefsPreset store(source);
    // Source 0 must already hold its defaults. The result is not passed on, so callers do not
    // learn when a lock or a missing Preferences preset prevented the merge.
    store.FreshenFrom(0);
    if (source == kUserSource && prefs) global::ReloadLivePrefs();
}
