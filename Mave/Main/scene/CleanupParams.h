#pragma once
// The seven settings of the tracker clean-up, carried between the preferences (the defaults of new
// scenes) and the scene.

class PrefsPreset;

class CleanupParams {
  public:
    // Reads preferences 277 to 283 of the global store `prefs` (integers through the guarded
    // read); all zero while there is no store.
    void LoadFromPrefs();
    // Writes preferences 277, 278, 279 (reals), 280 (integer), 281 (real), 282 and 283
    // (integers, through the guarded setter) of store. Opens a preset-store edit and accepts it as
    // "Save cleanup settings" unless an edit is already open on this thread, which it joins.
    void SaveToPrefs(PrefsPreset* store) const;

    double badFrameThreshold = 0;
    double badFramePercent = 0;  // a fraction
    double totalErrorThreshold = 0;
    int minimumFrames = 0;
    double minimumShift = 0;
    int itemsFixed = 0;  // an encoded set of fixes
    int itemsShown = 0;
};

// Preferences of the clean-up settings.
constexpr int kPrefBadFrameThreshold = 277;
constexpr int kPrefBadFramePercent = 278;
constexpr int kPrefTotalErrorThreshold = 279;
constexpr int kPrefMinimumFrames = 280;
constexpr int kPrefMinimumShift = 281;
constexpr int kPrefItemsFixed = 282;
constexpr int kPrefItemsShown = 283;
