#pragma once
// Tracker tests that change preferences: the User source's preferences loaded into a fresh store.

#include "tests/Mave/Main/prefs/PrefsFixture.h"

using TrackerPrefsTest = prefs_test::DefaultPrefsTest;
