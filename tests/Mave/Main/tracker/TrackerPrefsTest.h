#pragma once
// Tracker tests that change preferences: the User source's preferences loaded into a fresh store.

#include "Mave/Main/prefs/PrefsPreset.h"
#include "Mave/Main/prefs/ResetPrefs.h"
#include "tests/Mave/Main/prefs/PrefsFixture.h"

class TrackerPrefsTest : public prefs_test::PrefsTest {
  protected:
    void SetUp() override {
        PrefsTest::SetUp();
        AddEmptySources();
        ResetPrefs(2);
        prefs = new PrefsPreset(2);
    }
};
