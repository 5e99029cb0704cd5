/*
 * Fills the preset store's root with its sources at start-up and writes single sources back.
 * LoadAllSources drives the sequence: AddSource hangs a new preset under the root and has
 * LoadBasic fill it from a file or the scene slot, then the preferences are completed and the lock
 * is set. The order matters, because User and Scene may be seeded from sources loaded before them,
 * and the library list is read from the User source. The "filename" value in a source ties loading
 * and saving together: both read it to choose between the scene, a file and doing nothing.
 */
#include "Mave/Main/prefs/PresetSources.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "Mave/Base/FileFunctions.h"
#include "Mave/Base/Folders.h"
#include "Mave/Main/log/Loggia.h"
#include "Mave/Main/prefs/PrefsPreset.h"
#include "Mave/Main/prefs/ResetPrefs.h"
#include "Mave/Main/presets/WFJSONNode.h"
#include "Mave/Main/presets/WFPresetFile.h"
#include "Mave/Main/presets/WFPresetStore.h"
#include "Mave/Main/presets/WFUpdater.h"
#include "Mave/Main/scene/Scene.h"

Scene* direct_qvs_scene = nullptr;

namespace {

// These numbers hold because LoadAllSources adds the four fixed sources in this order to an empty
// root; changing the order of its calls means changing them too.
enum SourceIndex { kBuiltin = 0, kFacility = 1, kUser = 2, kScene = 3, kFirstLibrary = 4 };

constexpr int kScenePresetsSlot = 110;
constexpr int kStringType = 5;

const char kFilename[] = "filename";

// The largest preset file read: preset files are a few megabytes at most, so a larger one is refused
// rather than read whole into memory.
constexpr long kMaxPresetFileBytes = 64L << 20;

// An unset folder gives an empty path, and a source with an empty filename is neither read nor
// written.
RString FolderFile(const char* folder, const char* name) {
    RString path;
    if (folder) path.MakePath(nullptr, folder, name, ".json");
    return path;
}

RString FromEnvironment(const char* variable, const char* folder, const char* name) {
    const char* given = getenv(variable);
    return given && *given ? RString(given) : FolderFile(folder, name);
}

// The scene holding the Scene source, when its scene record has the presets slot.
Scene* PresetsScene() {
    // The slot is an index, so the record needs at least 111 entries before slot 110 may be used.
    return direct_qvs_scene && direct_qvs_scene->GetCount(0) > kScenePresetsSlot ? direct_qvs_scene : nullptr;
}

RString FilenameOf(const WFPreset* source) {
    RString path;
    if (source) source->GetS(kFilename, path);
    return path;
}

// Only a path that surely names nothing may receive a new file: any other state, an unreadable
// parent included, counts as existing.
bool SurelyMissing(const char* path) {
    // The error code keeps a failed lookup from throwing. Links are not followed, so a dangling
    // link counts as existing and is not written through.
    std::error_code status;
    const std::filesystem::file_status found = std::filesystem::symlink_status(path, status);
    return found.type() == std::filesystem::file_type::not_found;
}

void Log(const RString& text) {
    if (loggia) loggia->ReportError(text.Text());
}

}  // namespace

RString BuiltinPresetsPath() { return FolderFile(home_bin_dir, "builtin_presets"); }

RString FacilityPresetsPath() {
    return FromEnvironment("QUORVISTA_FACILITY_PRESETS", home_bin_dir, "facility_presets");
}

RString UserPresetsPath() { return FromEnvironment("QUORVISTA_USER_PRESETS", home_app_dir, "user_presets"); }

// The new source is appended, so its index is the child count taken beforehand. A failed load
// still leaves the source in place and returns its index; the failure shows as text added to
// error.
int WFPresetStore::AddSource(const char* name, const char* path, RString& error) {
    RString sourceName;
    if (name)
        sourceName = name;
    else
        RString(path).SplitPath(nullptr, nullptr, &sourceName, nullptr);

    const int index = root->children.count;
    WFPreset* source = new WFPreset;
    source->name = sourceName;
    root->SetLocked(0);
    root->AddChild(source);
    root->SetLocked(1);
    // This must precede LoadBasic, which takes the path from the source itself. A null path stands
    // for the scene.
    source->SetValue(WFNewStrValue(kFilename, path ? path : sceneToken.Text()));

    RString message;
    LoadBasic(index, 0, message);
    if (message.Length() > 0) error.SPrintfMore("%s: %s\n", sourceName.Text(), message.Text());
    return index;
}

// With nothing to load, as for an empty path or a scene token without a usable scene, the result
// stays 1. A missing source or an unreadable file gives 0; otherwise the result is LoadString's.
int WFPresetStore::LoadBasic(int index, int mode, RString& error) {
    WFPreset* source = Source(index);
    if (!source) return 0;
    const RString path = FilenameOf(source);
    // Starting at the current version keeps a source for which nothing was loaded away from the
    // updater below.
    double version = kWFPresetVersion;
    int result = 1;
    if (path.Cmp(sceneToken) == 0) {
        if (Scene* scene = PresetsScene()) {
            RString text, dropped;
            scene->GetRS(text, 0, kScenePresetsSlot);
            // Messages about the scene text go into a local string that is discarded, so the
            // result alone tells the caller of a failure.
            result = LoadString(text.Text(), mode, source, version, dropped);
        }
    } else if (path.Length() > 0) {
        const std::optional<RString> text = GetFileData(path.Text(), kMaxPresetFileBytes);
        RString message;
        if (!text) {
            message = "Couldn't open preset file.";
            result = 0;
        } else {
            result = LoadString(text->Text(), mode, source, version, message);
        }
        error += message;
    }
    // The path is written again so that, whatever the loaded text did to this value, a later save
    // still goes back to where the source came from.
    source->SetValue(WFNewStrValue(kFilename, path.Text()));
    if (index != kBuiltin && result && version < kWFPresetVersion) {
        WFUpdater updater;
        updater.Update(source, index, nullptr, version);
    }
    return result;
}

// Returns 1 without writing when there is no place to write to: a missing source, an empty
// filename, or the scene token without a usable scene.
int WFPresetStore::SaveSource(int index, RString& error) {
    const RString path = FilenameOf(Source(index));
    if (path.Cmp(sceneToken) == 0)
        return PresetsScene() ? scene::SaveSceneJSONPresets(this, index, error) : 1;
    if (path.Length() == 0) return 1;
    Tab<RUID> uids;
    RString message;
    const int result = SaveFile(0, index, path.Text(), uids, message, 0);
    error += message;
    return result;
}

// Seeds the Scene source with a copy of the first "Current" preset found in User, Facility,
// Built-in order, so those three must be loaded first. Without such a preset it returns before
// removing anything, and the scene's children stay as they are.
void WFPresetStore::InitializeScenePresets() {
    WFPreset* sceneSource = Source(kScene);
    const WFPreset* current = nullptr;
    for (int from : {kUser, kFacility, kBuiltin}) {
        const WFPreset* source = Source(from);
        for (int i = 0; source && !current && i < source->children.count; ++i) {
            const WFPreset* child = source->children[i];
            if (child->name.Cmp("Current") == 0 && child->type.Cmp("CompletePreset") == 0) current = child;
        }
        if (current) break;
    }
    if (!sceneSource || !current) return;

    for (int i = sceneSource->children.count - 1; i >= 0; --i) sceneSource->RemoveChild(i);
    WFPreset* copy = current->Clone(2);
    // The removal works on the copy, so the source it came from keeps both presets. For each type
    // the last matching child goes, and the break stops there.
    for (const char* dropped : {"Preferences", "SourceLibraryList"}) {
        for (int i = copy->children.count - 1; i >= 0; --i) {
            if (copy->children[i]->type.Cmp(dropped) == 0) {
                copy->RemoveChild(i);
                break;
            }
        }
    }
    sceneSource->AddChild(copy);
}

// Expects an empty root. The result is 1 only if error is empty at the end, so text the caller
// left in it also gives 0.
int WFPresetStore::LoadAllSources(QvoI*, RString& error) {
    AddSource("Built-in", BuiltinPresetsPath().Text(), error);
    // The reset comes before the lock, since a locked source refuses writes, and before the first
    // FreshenPrefs, which merges from this source.
    ResetPrefs(kBuiltin);
    Source(kBuiltin)->SetLocked(1);

    AddSource("Facility", FacilityPresetsPath().Text(), error);
    if (Source(kFacility)->children.count > 0) FreshenPrefs(kFacility);
    Source(kFacility)->SetLocked(1);

    const RString userPath = UserPresetsPath();
    // Collected apart from error so that the log note below can quote the User message without
    // those of the earlier sources.
    RString userError;
    AddSource("User", userPath.Text(), userError);
    error += userError;
    WFPreset* user = Source(kUser);
    // A User source without children is seeded whether its file was absent, unreadable or held no
    // presets. Facility is the seed if it has children, else Built-in.
    if (user->children.count == 0) {
        seededUser = 1;
        const WFPreset* seed = Source(kFacility)->children.count > 0 ? Source(kFacility) : Source(kBuiltin);
        for (int i = 0; i < seed->children.count; ++i)
            if (seed->children[i]->name.Cmp("Update Instructions") != 0)
                user->AddChild(seed->children[i]->Clone(1));
        // A user file that exists keeps what it holds: it is not replaced by the seeded presets.
        if (SurelyMissing(userPath.Text())) {
            SaveSource(kUser, error);
        } else {
            RString reason(userError.Length() > 0 ? userError.Text() : "it holds no presets");
            // AddSource ends its message with a newline, which would break the sentence: "User:
            // Couldn't open preset file." plus newline loses just the newline.
            if (reason.Char(reason.Length() - 1) == '\n') reason.Resize(reason.Length() - 1);
            RString note;
            note.SPrintf(
                "User presets file \"%s\" not used (%s); this session works from the default presets "
                "and the file is left unchanged.",
                userPath.Text(), reason.Text());
            Log(note);
        }
    }

    delete prefs;
    // The store must exist before the next call, which reloads the live preferences only when
    // prefs is set.
    prefs = new PrefsPreset(kUser);
    FreshenPrefs(kUser);
    user->SetLocked(0);

    AddSource("Scene", nullptr, error);
    if (Source(kScene)->children.count == 0) InitializeScenePresets();
    FreshenPrefs(kScene);
    Source(kScene)->SetLocked(0);

    WFPreset* current = FindNamedOrCreate(user, "Current", "CompletePreset", 0);
    const WFPreset* list = FindOrCreate(current, "Current Sources", "SourceLibraryList", 0);
    // Positions below next are settled. For a list A, B, A of new libraries, A lands at 4 and B at
    // 5; the third entry finds A at 4, below next = 6, and is skipped.
    int next = kFirstLibrary;
    for (int v = 0; list && v < list->values.count; ++v) {
        const WFPresetVal* entry = list->values[v];
        if (entry->type != kWFStr) continue;
        const char* file = entry->Text() ? entry->Text() : "";
        int index = -1;
        for (int i = 0; i < root->children.count && index < 0; ++i)
            if (root->children[i]->name.Cmp(entry->name) == 0) index = i;
        // Only the first source of that name is compared. If its file differs, the entry gets a
        // source of its own, so two sources may share a name.
        if (index >= 0 && FilenameOf(root->children[index]).Cmp(file) != 0) index = -1;
        // A source already in place stays there: the four fixed sources keep their positions, and
        // an entry repeating an earlier one reuses it.
        if (index >= 0 && index < next) continue;
        if (index < 0) {
            index = AddSource(entry->name, file, error);
            // Merging has to come before the lock, because FreshenFrom does nothing on a locked
            // source.
            FreshenPrefs(index);
            Source(index)->SetLocked(1);
        }
        root->MoveChild(index, next);
        ++next;
    }
    // Sources from next on were claimed by no list entry. Going backwards keeps the remaining
    // indexes valid.
    for (int i = root->children.count - 1; i >= next; --i) root->RemoveChild(i);
    return error.Length() == 0 ? 1 : 0;
}

int scene::SaveSceneJSONPresets(WFPresetStore* store, int index, RString& error) {
    Scene* target = PresetsScene();
    if (!store || !target) return 1;
    // Taken before the slot is written, so the test sees just the edits that were already pending.
    const bool ownStep = target->pending.count == 0;
    BigString text;
    Tab<RUID> uids;
    RString message;
    const int result = store->SaveString(0, index, text, uids, message, 0);
    error += message;
    // The length counts the terminating NUL, so an empty text is stored as one byte.
    target->Set(kStringType, text.Text() ? text.Text() : "", static_cast<int>(text.Length()) + 1, 0,
                kScenePresetsSlot);
    if (ownStep) target->Accept("Save presets in scene");
    return result;
}
