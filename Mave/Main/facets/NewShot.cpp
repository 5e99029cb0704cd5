// The new-shot set-up: a shot record with every default.

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "Mave/Base/RString.h"
#include "Mave/Main/facets/FacetPrefs.h"
#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/facets/ShotAccess.h"
#include "Mave/Main/lens/AdvLensParms.h"
#include "Mave/Main/scene/RUID.h"
#include "Mave/Main/scene/Scene.h"

namespace {

// Sizes the buffer and both area map lists alike, so a change here affects all three.
constexpr int kArealMapBytes = 1572;

struct IntField {
    int field;
    int value;
};

}  // namespace

// Appends a shot and returns its index. Containers and channels are created before the helpers
// that work on the shot, and the fields those helpers may read are written first. Returns 0
// without writing when the type check on table 1 fails.
ShInt ShotAccess::NewShot() {
    Scene* scene = GetScene();
    if (scene->GetSafeType(1) != 1) return 0;
    // The count before the append is the new index: with shots 0 to 2 present it is 3.
    const ShInt s = scene->GetCount(1);
    scene->Sprout(1, s);
    SetRUIDValue(scene, NewRUID(), 1, s, shotf::kIdentity);
    SetText(scene, "", 1, s, shotf::kFileName);
    // The operands are doubles, giving 1.777...; the integers 16 / 9 would give 1.
    for (int field : {shotf::kBaseAspect, shotf::kSourceAspect, shotf::kAspect})
        SetDouble(scene, 16.0 / 9.0, 1, s, field);

    // The last frame is inclusive, so frames 0 to 9 make 10 images. Keep the three numbers
    // consistent when changing one.
    const IntField kFrames[] = {
        {shotf::kInterlace, 0}, {shotf::kFirstFrame, 0}, {shotf::kLastFrame, 9}, {shotf::kImageCount, 10}};
    for (const auto& v : kFrames) SetInt(scene, v.value, 1, s, v.field);
    SetDouble(scene, 30.0, 1, s, shotf::kRate);
    SetDouble(scene, 0.0, 1, s, 16);
    const IntField kSettings[] = {{17, 0}, {5, 10}, {7, 4}, {67, 0}, {shotf::kStereoEye, 0}, {8, 0}};
    for (const auto& v : kSettings) SetInt(scene, v.value, 1, s, v.field);

    // Parent of the shot's coarse-tracking values: ObjectAccess::AdjustCoarseConfig writes its
    // children 0 to 9.
    scene->Sprout(1, s, 11);
    // Table 7 gets an entry at the same index, so the two tables run in parallel by shot number.
    scene->Sprout(7, s);
    const int noSpline = -1;
    MakeList(scene, DT_INT, &noSpline, sizeof noSpline, 1, s, 9);
    SetInt(scene, 0, 1, s, 10);
    SetInt(scene, 0, 1, s, 64);

    SetInt(scene, PrefInt(84), 1, s, 104);
    SetInt(scene, 0, 1, s, 106);
    SetInt(scene, PrefInt(114), 1, s, 107);
    SetDouble(scene, PrefDouble(115), 1, s, 108);
    SetInt(scene, PrefInt(12), 1, s, 12);
    SetInt(scene, -1, 1, s, 77);
    SetDouble(scene, PrefDouble(13), 1, s, 13);
    SetDouble(scene, PrefDouble(5), 1, s, 14);
    SetDouble(scene, 1.0, 1, s, shotf::kPixelAspect);
    SetShotScreenDefaults(s);
    SetInt(scene, PrefInt(61), 1, s, shotf::kMatchFrameNumbers);
    // These two preferences are read as integers but stored as doubles, so the fields must be read
    // back as doubles.
    SetDouble(scene, PrefInt(236), 1, s, 137);
    SetDouble(scene, PrefInt(237), 1, s, 138);
    for (int field : {78, 79, 80}) SetText(scene, "", 1, s, field);
    SetInt(scene, 0, 1, s, 81);
    for (int field : {109, 111, 110}) SetText(scene, "", 1, s, field);

    // A channel is made with three value slots and the frame -1, which belongs to its prototype
    // and is not a key. Levels use all three slots; the region corners use two, here (0, 0) and
    // (1, 1).
    MakeChannel(scene, 1, s, shotf::kLevels, {{0, 0.5, 1}, -1, 0});
    MakeChannel(scene, 1, s, shotf::kRoiFirst, {{0, 0, 0}, -1, 0});
    MakeChannel(scene, 1, s, shotf::kRoiLast, {{1, 1, 0}, -1, 0});
    // Single-value channels that start at 0, among them the classic distortion, cubic and quartic
    // terms that ShotPreLensPass binds.
    const int kZeroChannels[] = {
        shotf::kHue, shotf::kExposure, shotf::kDistort, shotf::kCubic, shotf::kQuartic, 28, 113, 114, 65,
        117};
    for (int field : kZeroChannels) MakeChannel(scene, 1, s, field, {{0, 0, 0}, -1, 1});
    // These start at 1 instead: scales multiply, so 1 leaves things unchanged where 0 would
    // collapse them.
    for (int field : {shotf::kColor, shotf::kScale, shotf::kVerticalScale, shotf::kEccentricity})
        MakeChannel(scene, 1, s, field, {{1, 0, 0}, -1, 1});

    InitKurves(1, s);
    ResetImgPrep(s);
    // The model is read back from the record, so it has to be settled before this call.
    // ShotPreLensPass later binds coefficient channels by the same model, from kAdvLens upwards.
    CheckAdvLensParms(scene, scene->GetI(1, s, shotf::kLensModel), 1, s, shotf::kAdvLens, 1);

    const char noSkip = 0;
    MakeList(scene, DT_CHAR, &noSkip, 1, 1, s, 33);
    unsigned char arealMap[kArealMapBytes] = {};
    const int32_t arealStart[3] = {-1, 10, 5};
    // Copying the bytes avoids writing integers through a pointer into a char buffer. The three
    // values take the first 12 bytes and the other 1560 stay zero.
    std::memcpy(arealMap, arealStart, sizeof arealStart);
    MakeList(scene, DT_AREALMAP, arealMap, kArealMapBytes, 1, s, 36);
    // Fields 36 and 73 start from identical maps but are separate lists.
    MakeList(scene, DT_AREALMAP, arealMap, kArealMapBytes, 1, s, 73);
    const double origin[2] = {0, 0};
    MakeList(scene, DT_PNT, origin, sizeof origin, 1, s, 37);
    scene->Sprout(1, s, 74);

    GyroReset(s, 1);
    ResetStereoGeometry(s, 1);

    scene->Sprout(1, s, 103);
    for (int field : {112, 126, 127}) SetText(scene, "", 1, s, field);
    SetInt(scene, 4, 1, s, 115);
    SetInt(scene, 0, 1, s, 116);
    SetText(scene, "", 1, s, 121);
    SetInt(scene, 1, 1, s, 122);
    SetText(scene, "", 1, s, shotf::kAlphaFileName);

    RString model;
    PrefText(model, 405);
    SetText(scene, model.Text(), 1, s, 128);
    SetInt(scene, PrefInt(409), 1, s, 129);
    SetInt(scene, PrefInt(410), 1, s, 130);
    SetInt(scene, PrefInt(411), 1, s, 131);
    SetDouble(scene, PrefDouble(407), 1, s, 132);
    SetDouble(scene, PrefDouble(408), 1, s, 133);
    SetDouble(scene, PrefDouble(406), 1, s, 134);
    SetInt(scene, PrefInt(416), 1, s, 135);

    SetInt(scene, 0, 1, s, shotf::kWidth);
    SetInt(scene, 0, 1, s, shotf::kHeight);
    SetRUIDValue(scene, 0, 1, s, 288);
    SetRUIDValue(scene, 0, 1, s, 289);
    // Left until the size, pixel aspect and base aspect are all written, so that it works on a
    // complete record.
    RegenAspect(s, 0);
    return s;
}
