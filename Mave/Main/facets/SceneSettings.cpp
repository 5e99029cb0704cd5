// The scene record's information text, time stamps and the fine-tune, perspective and hold-tool
// settings.

#include <ctime>

#include "Mave/Base/RString.h"
#include "Mave/Main/facets/FacetPrefs.h"
#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/facets/SceneAccess.h"
#include "Mave/Main/scene/Scene.h"

namespace {

// Ties one scene field to the preference that supplies its value; the two numbers differ for some
// settings, so both are spelled out.
struct Setting {
    int field;
    int pref;
};

// Reads each preference as a double and writes it to the scene record, so only settings stored as
// doubles belong in the array.
void CopyDoublePrefs(Scene* scene, const Setting* settings, int n) {
    for (int i = 0; i < n; ++i) SetDouble(scene, PrefDouble(settings[i].pref), 0, settings[i].field, -1);
}

}  // namespace

void SceneAccess::SetSceneInfo(const char* text) {
    RString info("[[QUORVISTA_SCENE_INFO]]: ");
    info += text;
    SetText(scene, info.Text(), 0, scenef::kSceneInfo, -1);
}

// A single clock reading feeds both conversions, so the local and the UTC text name the same
// instant.
void SceneAccess::SetSceneTime(int which) {
    const std::time_t now = std::time(nullptr);
    std::tm local{}, utc{};
    localtime_r(&now, &local);
    gmtime_r(&now, &utc);
    char localText[256], utcText[256];
    // strftime returns 0 when the text does not fit and then leaves the buffer's contents
    // unspecified, so the buffer is emptied before it is read as a string.
    if (std::strftime(localText, sizeof localText, "%Y-%m-%dT%H:%M:%S", &local) == 0) localText[0] = 0;
    if (std::strftime(utcText, sizeof utcText, " (%Y-%m-%dT%H:%M:%SGMT)", &utc) == 0) utcText[0] = 0;
    RString stamp(localText);
    stamp += utcText;
    SetText(scene, stamp.Text(), 0, which ? scenef::kCreated : scenef::kModified, -1);
}

void SceneAccess::ResetFineTune() {
    SetInt(scene, PrefInt(54), 0, 54, -1);
    SetInt(scene, PrefInt(55), 0, 55, -1);
    const Setting kDoubles[] = {{56, 56}, {57, 57}, {58, 58}, {59, 59}};
    CopyDoublePrefs(scene, kDoubles, 4);
}

void SceneAccess::ResetPerspSizes() {
    for (int field = 14; field <= 21; ++field) SetDouble(scene, 0.0, 0, field, -1);
    SetDouble(scene, PrefDouble(42), 0, 22, -1);
    SetDouble(scene, PrefDouble(491), 0, 108, -1);
    // These two are fixed numbers here, while LoadPerspFromPrefs with bit 2 fills the same fields
    // from preferences 68 and 69.
    SetDouble(scene, 0.2, 0, 60, -1);
    SetDouble(scene, 10.0, 0, 61, -1);
}

void SceneAccess::LoadPerspFromPrefs(int bits) {
    if (bits & 1) {
        Setting sizes[9];
        // Fields and preferences run in parallel: i = 0 pairs field 14 with preference 34, i = 8
        // field 22 with preference 42.
        for (int i = 0; i < 9; ++i) sizes[i] = {14 + i, 34 + i};
        CopyDoublePrefs(scene, sizes, 9);
    }
    if (bits & 2) {
        const Setting kStereo[] = {{60, 68}, {61, 69}};
        CopyDoublePrefs(scene, kStereo, 2);
    }
    if (bits & 4) {
        const Setting kSmall[] = {{108, 491}};
        CopyDoublePrefs(scene, kSmall, 1);
    }
}

void SceneAccess::ResetHoldTool() {
    // Values in field order, so position matters: 27 = 2, 28 = 1, 29 = 1, 30 = 6, 31 = 3, 32 = 0.
    // Field 33 is a double and is written separately.
    const int kInts[] = {2, 1, 1, 6, 3, 0};
    for (int i = 0; i < 6; ++i) SetInt(scene, kInts[i], 0, 27 + i, -1);
    SetDouble(scene, 0.3, 0, 33, -1);
}
