// Resets of a shot's preprocessor settings, its curves and its screen keying, and the padding read.

#include <initializer_list>

#include "Mave/Main/facets/FacetPrefs.h"
#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/facets/KeyAccessor.h"
#include "Mave/Main/facets/ShotAccess.h"
#include "Mave/Main/lens/AdvLensParms.h"
#include "Mave/Main/prefs/LivePrefs.h"
#include "Mave/Main/scene/Scene.h"

namespace {

// A curve's points and its corner flags sit in consecutive fields, base plus curve index, so only
// the indices 0 to 4 are valid.
constexpr int kCurveCount = 5;
constexpr int kFlatCurve = 4;  // the curve that starts flat at 1 with cornered ends

// Writes key 0 of a keyed field directly. ResetImgPrep empties the list first, so this key becomes
// the field's only one.
void SetFirstKey(Scene* scene, int shot, int field, const GenKey& key) {
    scene->Set(DT_GENKEY, &key, kGenKeyBytes, 1, shot, field, 0);
}

}  // namespace

// Brings each preprocessor setting to its neutral value. The key lists and channels are emptied
// before key 0 is written, because keys left on later frames would otherwise still animate the
// setting. The curves come last, through ResetKurves, which needs the lists that InitKurves makes.
void ShotAccess::ResetImgPrep(ShInt shot) {
    Scene* scene = GetScene();
    const struct {
        int field;
        int value;
    } kInts[] = {{18, 1}, {shotf::kApplyPipeline, 0}, {26, 0}, {27, 0}, {66, 1}, {82, 0}};
    for (const auto& v : kInts) SetInt(scene, v.value, 1, shot, v.field);
    // The four paddings are consecutive fields in the order left, top, right, bottom, the order in
    // which GetShotPrePad reads them.
    for (int side = 0; side < 4; ++side) SetDouble(scene, 0.0, 1, shot, shotf::kPadLeft + side);

    DeleteAllElements(scene, 1, shot, shotf::kLevels);
    // One key carries black, mid and white as x, y and z. These are the same 0, 0.5 and 1 that
    // GetShotPreLevel returns for a shot without level keys.
    SetFirstKey(scene, shot, shotf::kLevels, {{0, 0.5, 1}, 0, 0});
    DeleteAllElements(scene, 1, shot, shotf::kRoiFirst);
    DeleteAllElements(scene, 1, shot, shotf::kRoiLast);
    // The region is kept as two opposite corners, (0, 0) and (1, 1), which together cover the full
    // frame.
    SetFirstKey(scene, shot, shotf::kRoiFirst, {{0, 0, 0}, 0, 0});
    SetFirstKey(scene, shot, shotf::kRoiLast, {{1, 1, 0}, 0, 0});

    // Channels that keep a default key while they are emptied, then take their reset value.
    auto reset = [&](int field, double value) {
        DeleteChannelKeys(shot, field, 0, 8);
        SetChannelKey(shot, field, 0, value);
    };
    reset(shotf::kExposure, 0.0);
    reset(shotf::kHue, 0.0);
    reset(shotf::kColor, 1.0);
    // Blur, high-pass, luma blur, chroma blur, denoise: emptied without a default key first.
    for (int field : {28, 65, 113, 114, 117}) {
        KeyAccessor channel(1, scene, 1, shot, field);
        channel.DeleteKeys(0, 8, 0);
        channel.SetKeyDbl(0, 0.0);
    }
    reset(shotf::kDistort, 0.0);
    reset(shotf::kCubic, 0.0);
    reset(shotf::kQuartic, 0.0);
    reset(shotf::kVerticalScale, 1.0);
    reset(shotf::kEccentricity, 1.0);
    reset(shotf::kScale, 1.0);

    SetText(scene, "", 1, shot, 71);
    SetText(scene, "", 1, shot, 75);
    SetInt(scene, 0, 1, shot, 118);
    const int model = LensModelPref();
    // The model is stored before the advanced parameters are checked, and both calls use the one
    // value read from the preference, so they agree.
    SetInt(scene, model, 1, shot, shotf::kLensModel);
    CheckAdvLensParms(scene, model, 1, shot, shotf::kAdvLens, 1);
    ResetKurves(1, shot);
}

void ShotAccess::InitKurves(int root, int shot) {
    Scene* scene = GetScene();
    const double zero = 0;
    MakeList(scene, DT_DBL, &zero, sizeof zero, root, shot, shotf::kCurveRange);
    for (int curve = 0; curve < kCurveCount; ++curve) {
        const char corner = curve == kFlatCurve ? 1 : 0;
        scene->Sprout(root, shot, shotf::kCurvePoints + curve);
        // The prototype flag matches what ResetKurveChan writes for the same curve: 1 for curve 4,
        // 0 for the others.
        MakeList(scene, DT_CHAR, &corner, 1, root, shot, shotf::kCurveCorners + curve);
    }
}

void ShotAccess::ResetKurves(int root, int shot) {
    Scene* scene = GetScene();
    SetInt(scene, 0, root, shot, shotf::kCurveBits);
    // Left, top, right and bottom of the unit square, in the order GetShotPreKurveRange returns
    // them.
    const double range[4] = {0, 0, 1, 1};
    for (int i = 0; i < 4; ++i) SetDouble(scene, range[i], root, shot, shotf::kCurveRange, i);
    for (int curve = 0; curve < kCurveCount; ++curve) ResetKurveChan(root, shot, curve);
}

void ShotAccess::ResetKurveChan(int root, int shot, int curve) {
    // An index outside 0 to 4 would address a field that belongs to something else, so it is
    // ignored.
    if (curve < 0 || curve >= kCurveCount) return;
    Scene* scene = GetScene();
    const int points = shotf::kCurvePoints + curve;
    DeleteAllElements(scene, root, shot, points);
    const GenKey prototype = {{0, 0, 0}, 0, 1};
    // Each control point is a key list of its own within the curve's list, so both points are made
    // here before their first keys are written below.
    for (int j = 0; j < 2; ++j) scene->SetList(DT_GENKEY, &prototype, kGenKeyBytes, root, shot, points, j);
    const bool flat = curve == kFlatCurve;
    // Curves 0 to 3 run from (0, 0) to (1, 1), which maps a value to itself; curve 4 runs from (0,
    // 1) to (1, 1), a constant 1.
    const GenKey ends[2] = {{{0, flat ? 1.0 : 0.0, 0}, 0, 1}, {{1, 1, 0}, 0, 1}};
    for (int j = 0; j < 2; ++j) scene->Set(DT_GENKEY, &ends[j], kGenKeyBytes, root, shot, points, j, 0);
    const int corners = shotf::kCurveCorners + curve;
    DeleteAllElements(scene, root, shot, corners);
    const char corner = flat ? 1 : 0;
    // One flag for each of the two points, which keeps the corner list in step with the point
    // list.
    for (int j = 0; j < 2; ++j) scene->Set(DT_CHAR, &corner, 1, root, shot, corners, j);
}

void ShotAccess::SetShotScreenDefaults(ShInt shot) {
    Scene* scene = GetScene();
    SetInt(scene, 0, 1, shot, 38);
    const double kScreen[] = {0.375, 0.25, -135.0, 10.0, 20.0, 75.0};
    // The values fill fields 39 to 44 in order; for example, kScreen[2], -135, goes to field 41.
    for (int i = 0; i < 6; ++i) SetDouble(scene, kScreen[i], 1, shot, 39 + i);
}

void ShotAccess::GetShotPrePad(ShInt shot, DRect& padding) const {
    const Scene* scene = GetScene();
    padding.left = scene->GetD(1, shot, shotf::kPadLeft);
    padding.top = scene->GetD(1, shot, shotf::kPadLeft + 1);
    padding.right = scene->GetD(1, shot, shotf::kPadLeft + 2);
    padding.bottom = scene->GetD(1, shot, shotf::kPadLeft + 3);
}
