#pragma once
// A scratch application folder (QUORVISTA_USER_FOLDER under $QV_TEST_TMP) with its log, a fresh
// process-wide preset store and machine identifier, torn down after each test.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "Mave/Base/Folders.h"
#include "Mave/Main/log/Loggia.h"
#include "Mave/Main/prefs/PrefsPreset.h"
#include "Mave/Main/prefs/PresetSources.h"
#include "Mave/Main/prefs/ResetPrefs.h"
#include "Mave/Main/presets/WFPresetStore.h"
#include "Mave/Main/scene/CreatorID.h"
#include "tests/Rin/ScratchFolder.h"

namespace prefs_test {

// Sets an environment variable (null unsets it) for the life of the object.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        const char* old = getenv(name);
        hadValue_ = old != nullptr;
        if (old) old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (hadValue_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* name_;
    bool hadValue_ = false;
    std::string old_;
};

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

class PrefsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = ScratchFolder();
        userFolder_ = std::make_unique<ScopedEnv>("QUORVISTA_USER_FOLDER", folder.c_str());
        facility_ = std::make_unique<ScopedEnv>("QUORVISTA_FACILITY_PRESETS", nullptr);
        userPresets_ = std::make_unique<ScopedEnv>("QUORVISTA_USER_PRESETS", nullptr);
        SetupFolderLocations(nullptr);
        loggia = std::make_unique<Loggia>();
        myCreatorID = 0;
        wfpresets = new WFPresetStore;
    }

    void TearDown() override {
        delete prefs;
        prefs = nullptr;
        delete wfpresets;
        wfpresets = nullptr;
        direct_qvs_scene = nullptr;
        loggia.reset();
    }

    // The four fixed sources without files, as a start-up with recording suspended leaves them.
    void AddEmptySources() {
        RString error;
        for (const char* name : {"Built-in", "Facility", "User", "Scene"})
            wfpresets->AddSource(name, "", error);
        ASSERT_EQ(error.Length(), 0);
    }

    // A new preset store, as a second start of the program finds it.
    void Restart() {
        delete prefs;
        prefs = nullptr;
        delete wfpresets;
        wfpresets = new WFPresetStore;
    }

    std::string LogText() const { return ReadAll(folder + "/Quorvista.log"); }

    std::string folder;

  private:
    std::unique_ptr<ScopedEnv> userFolder_;
    std::unique_ptr<ScopedEnv> facility_;
    std::unique_ptr<ScopedEnv> userPresets_;
};

// The User source's preferences reset to their defaults and loaded into a fresh store.
class DefaultPrefsTest : public PrefsTest {
  protected:
    void SetUp() override {
        PrefsTest::SetUp();
        AddEmptySources();
        ResetPrefs(2);
        prefs = new PrefsPreset(2);
    }
};

}  // namespace prefs_test
