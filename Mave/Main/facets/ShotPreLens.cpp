// The keyed lens, scale and colour channels of a shot's preprocessor, and its stabilisation reset.

#include <initializer_list>

#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/facets/KeyAccessor.h"
#include "Mave/Main/facets/ShotAccess.h"
#include "Mave/Main/lens/SolverLensModel.h"
#include "Mave/Main/scene/Scene.h"

// The accessor lives only for this call, so no channel state is kept between reads and edits. The
// public getters below differ only in the field they pass.
double ShotAccess::ChannelAt(ShInt shot, int field, int frame) {
    KeyAccessor channel(1, GetScene(), 1, shot, field);
    return channel.GetDbl(frame);
}

// Shared by the public setters and by GyroReset, for channels set through a single double.
void ShotAccess::SetChannelKey(ShInt shot, int field, int frame, double value) {
    KeyAccessor channel(1, GetScene(), 1, shot, field);
    channel.SetKeyDbl(frame, value);
}

// With keys at 0, 10 and 20, mode 4 at frame 10 leaves the key at 0. Mode 4 at frame 0 empties the
// channel, which is then refilled with one key from its prototype, and the result is 1.
int ShotAccess::DeleteChannelKeys(ShInt shot, int field, int frame, int mode) {
    KeyAccessor channel(1, GetScene(), 1, shot, field);
    return channel.DeleteKeys(frame, mode, 1);
}

// The frame is passed on unchanged, so these take the frame numbers the keys are stored under,
// without the display bias of gBiasFrameNum.
double ShotAccess::GetShotPreColor(ShInt s, int f) { return ChannelAt(s, shotf::kColor, f); }
double ShotAccess::GetShotPreHue(ShInt s, int f) { return ChannelAt(s, shotf::kHue, f); }
double ShotAccess::GetShotPreExposure(ShInt s, int f) { return ChannelAt(s, shotf::kExposure, f); }
double ShotAccess::GetShotPreDistort(ShInt s, int f) { return ChannelAt(s, shotf::kDistort, f); }
double ShotAccess::GetShotPreCubic(ShInt s, int f) { return ChannelAt(s, shotf::kCubic, f); }
double ShotAccess::GetShotPreQuartic(ShInt s, int f) { return ChannelAt(s, shotf::kQuartic, f); }
double ShotAccess::GetShotPreScale(ShInt s, int f) { return ChannelAt(s, shotf::kScale, f); }
double ShotAccess::GetShotPreVerticalScale(ShInt s, int f) { return ChannelAt(s, shotf::kVerticalScale, f); }
double ShotAccess::GetShotPreEccentricity(ShInt s, int f) { return ChannelAt(s, shotf::kEccentricity, f); }

void ShotAccess::SetShotPreColor(ShInt s, int f, double v) { SetChannelKey(s, shotf::kColor, f, v); }
void ShotAccess::SetShotPreHue(ShInt s, int f, double v) { SetChannelKey(s, shotf::kHue, f, v); }
void ShotAccess::SetShotPreExposure(ShInt s, int f, double v) { SetChannelKey(s, shotf::kExposure, f, v); }
void ShotAccess::SetShotPreDistort(ShInt s, int f, double v) { SetChannelKey(s, shotf::kDistort, f, v); }
void ShotAccess::SetShotPreCubic(ShInt s, int f, double v) { SetChannelKey(s, shotf::kCubic, f, v); }
void ShotAccess::SetShotPreQuartic(ShInt s, int f, double v) { SetChannelKey(s, shotf::kQuartic, f, v); }
void ShotAccess::SetShotPreScale(ShInt s, int f, double v) { SetChannelKey(s, shotf::kScale, f, v); }
void ShotAccess::SetShotPreVerticalScale(ShInt s, int f, double v) {
    SetChannelKey(s, shotf::kVerticalScale, f, v);
}
void ShotAccess::SetShotPreEccentricity(ShInt s, int f, double v) {
    SetChannelKey(s, shotf::kEccentricity, f, v);
}

int ShotAccess::DeleteShotPreColorKey(ShInt s, int f, int m) {
    return DeleteChannelKeys(s, shotf::kColor, f, m);
}
int ShotAccess::DeleteShotPreHueKey(ShInt s, int f, int m) { return DeleteChannelKeys(s, shotf::kHue, f, m); }
int ShotAccess::DeleteShotPreExposureKey(ShInt s, int f, int m) {
    return DeleteChannelKeys(s, shotf::kExposure, f, m);
}
int ShotAccess::DeleteShotPreDistortKey(ShInt s, int f, int m) {
    return DeleteChannelKeys(s, shotf::kDistort, f, m);
}
int ShotAccess::DeleteShotPreCubicKey(ShInt s, int f, int m) {
    return DeleteChannelKeys(s, shotf::kCubic, f, m);
}
int ShotAccess::DeleteShotPreQuarticKey(ShInt s, int f, int m) {
    return DeleteChannelKeys(s, shotf::kQuartic, f, m);
}
int ShotAccess::DeleteShotPreScaleKey(ShInt s, int f, int m) {
    return DeleteChannelKeys(s, shotf::kScale, f, m);
}
int ShotAccess::DeleteShotPreVerticalScaleKey(ShInt s, int f, int m) {
    return DeleteChannelKeys(s, shotf::kVerticalScale, f, m);
}
int ShotAccess::DeleteShotPreEccentricityKey(ShInt s, int f, int m) {
    return DeleteChannelKeys(s, shotf::kEccentricity, f, m);
}

// Coefficient channels lie side by side from field 160, so n = 3 reads field 163. n is not checked
// here; the caller has to pass one that names a coefficient channel.
double ShotAccess::GetShotPreAdvLensParm(int n, ShInt shot, int frame) {
    return ChannelAt(shot, shotf::kAdvLens + n, frame);
}

// Looks only at the channels the shot's current lens model uses, so keys left in another model's
// channels do not count. The search ends at the first channel that changes.
int ShotAccess::ShotHasAnimatedPreLensDistortion(ShInt shot) {
    const int model = GetScene()->GetI(1, shot, shotf::kLensModel);
    // Rejects unknown models before the coefficient count is asked for.
    if (model < kLensClassic || model > kLensTypeCount) return 0;
    // Several keys of equal value still count as constant, so having more than one key is not
    // enough to make a channel animated.
    auto animated = [&](int field) {
        KeyAccessor channel(1, GetScene(), 1, shot, field);
        return !channel.IsConstant();
    };
    if (model == kLensClassic) {
        for (int field :
             {shotf::kDistort, shotf::kCubic, shotf::kQuartic, shotf::kEccentricity, shotf::kVerticalScale})
            if (animated(field)) return 1;
        return 0;
    }
    // A count of 4 would test fields 160 to 163.
    const int count = AdvLensCoefficientCount(model);
    for (int n = 0; n < count; ++n)
        if (animated(shotf::kAdvLens + n)) return 1;
    return 0;
}

// Both paths meet in the same writes below: a new shot first gets its channels and lists, an
// existing one has its channels emptied. The channels must exist before SetChannelKey is used on
// them.
void ShotAccess::GyroReset(ShInt shot, int newShot) {
    Scene* scene = GetScene();
    // Stabilisation shift, zoom, roll, field of view and setting 46, in the order they are made.
    const struct {
        int field;
        // The value a channel reads while it has no keys. The keys written further down repeat
        // these numbers, so a reset channel gives the same value from its key as from its
        // prototype.
        GenKey prototype;
    } kChannels[] = {
        {48, {{0, 0, 0}, -1, 0}},          {49, {{1, 0, 0}, -1, 0}}, {50, {{0, 0, 0}, -1, 0}},
        {51, {{kQuarterPi, 0, 0}, -1, 1}}, {46, {{4, 0, 0}, -1, 1}},
    };
    if (newShot) {
        for (const auto& c : kChannels) MakeChannel(scene, 1, shot, c.field, c.prototype);
        // Serves only to create lists 56 and 57 with their element type; both are emptied at the
        // end, so new and existing shots finish alike.
        const double zero[3] = {0, 0, 0};
        scene->SetList(DT_VEC, zero, sizeof zero, 1, shot, 56);
        scene->SetList(DT_VEC, zero, sizeof zero, 1, shot, 57);
    } else {
        // Without this, old keys at frames other than 0 would survive and the channel would still
        // be animated after the reset.
        for (const auto& c : kChannels) DeleteAllElements(scene, 1, shot, c.field);
    }
    // Clears bit 7 with the other flags, so RegenAspect goes back to deriving field 1 from field
    // 35 instead of taking the fixed aspect.
    SetInt(scene, 0, 1, shot, shotf::kGyroFlags);
    SetChannelKey(shot, 46, 0, 4.0);
    SetDouble(scene, 2.0, 1, shot, 47);
    // The shift has two components, so it needs an accessor opened for two values and a point key;
    // SetChannelKey handles one value only.
    KeyAccessor shift(2, scene, 1, shot, 48);
    shift.SetKeyPt(0, {0, 0});
    SetChannelKey(shot, 50, 0, 0.0);
    SetChannelKey(shot, 49, 0, 1.0);
    SetChannelKey(shot, 51, 0, kQuarterPi);
    SetInt(scene, 1920, 1, shot, 52);
    SetInt(scene, 1080, 1, shot, 53);
    // Matches the 1920 x 1080 just stored, about 1.778. RegenAspect reads this field only while
    // bit 7 of field 45 is set.
    SetDouble(scene, 16.0 / 9.0, 1, shot, shotf::kFixedAspect);
    // Comes last for both paths: it removes the zero element made for a new shot as well as the
    // entries of an existing one.
    DeleteAllElements(scene, 1, shot, 56);
    DeleteAllElements(scene, 1, shot, 57);
}
