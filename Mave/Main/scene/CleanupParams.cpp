/*
 * Moves the clean-up settings between this object and a preference store, grouping the writes of a
 * save into one edit.
 */
#include "Mave/Main/scene/CleanupParams.h"

#include "Mave/Main/prefs/PrefsPreset.h"
#include "Mave/Main/presets/WFPresetStore.h"

void CleanupParams::LoadFromPrefs() {
    // Without a store the fields keep what they held, which is zero in a new object.
    if (!prefs) return;
    badFrameThreshold = prefs->GetD(kPrefBadFrameThreshold);
    badFramePercent = prefs->GetD(kPrefBadFramePercent);
    totalErrorThreshold = prefs->GetD(kPrefTotalErrorThreshold);
    minimumFrames = SecureGetI(prefs, kPrefMinimumFrames);
    minimumShift = prefs->GetD(kPrefMinimumShift);
    itemsFixed = SecureGetI(prefs, kPrefItemsFixed);
    itemsShown = SecureGetI(prefs, kPrefItemsShown);
}

void CleanupParams::SaveToPrefs(PrefsPreset* store) const {
    if (!store || !wfpresets) return;
    const int opened = wfpresets->OpenEdit();
    // SetD takes the value first and the preference number second.
    store->SetD(badFrameThreshold, kPrefBadFrameThreshold);
    store->SetD(badFramePercent, kPrefBadFramePercent);
    store->SetD(totalErrorThreshold, kPrefTotalErrorThreshold);
    SecureSetI(store, minimumFrames, kPrefMinimumFrames);
    store->SetD(minimumShift, kPrefMinimumShift);
    SecureSetI(store, itemsFixed, kPrefItemsFixed);
    SecureSetI(store, itemsShown, kPrefItemsShown);
    // An edit that was already open is left for its opener to accept.
    if (opened) store->Accept("Save cleanup settings");
}
