// The core instance's start-up without AVX, its tear-down and the scene wrapper's. Each test changes
// process-wide state for good, so each needs a process of its own (as ctest runs them).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "FailingAllocation.h"
#include "Mave/Base/CpuFeatures.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/log/Loggia.h"
#include "Mave/Main/prefs/PrefsPreset.h"
#include "SceneFixture.h"
#include "libquorvista/LensReader.h"
#include "libquorvista/QuorvistaInstance.h"
#include "libquorvista/SceneWrapper.h"

namespace {

using namespace QuorvistaLib;

std::string LogText() {
    std::ifstream in(Loggia::FILENAME());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(QuorvistaInstance, WithoutAvxNothingStartsAndEveryReadFails) {
    scenefixture::UseScratchUserFolder();
    CheckCPUFeatures();
    cpu_features &= ~kCpuAvx;
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            LensReaderImpl reader("/nonexistent.qvs", Callbacks());
            ADD_FAILURE() << "a reader was made";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Can't access quorvista object.");
        }
    }
    EXPECT_EQ(loggia, nullptr);
    EXPECT_EQ(prefs, nullptr);
    EXPECT_EQ(direct_qvs, nullptr);
    EXPECT_TRUE(std::filesystem::is_empty(getenv("QUORVISTA_USER_FOLDER")));
}

TEST(QuorvistaInstance, TearDownReleasesPreferencesAndTheApplicationObject) {
    scenefixture::UseScratchUserFolder();
    {
        QuorvistaInstance core;
        EXPECT_NE(direct_qvs, nullptr);
        EXPECT_NE(prefs, nullptr);
        std::unique_ptr<QvoI> taken = core.takeApplication();
        ASSERT_NE(taken, nullptr);
        EXPECT_EQ(core.takeApplication(), nullptr);
        taken->viewFlags |= 0x100;
        core.returnApplication(std::move(taken));
    }
    EXPECT_EQ(prefs, nullptr);
    EXPECT_EQ(direct_qvs, nullptr);
}

// Out of memory while the view settings are saved: logged, and the rest of the tear-down still runs.
TEST(QuorvistaInstance, TearDownThatRaisesIsLoggedAndFinishes) {
    scenefixture::UseScratchUserFolder();
    {
        QuorvistaInstance core;
        FailNextAllocation();
    }
    EXPECT_EQ(prefs, nullptr);
    EXPECT_EQ(direct_qvs, nullptr);
    EXPECT_NE(LogText().find("Saving the view settings failed: std::bad_alloc"), std::string::npos);
}

// Out of memory while the wrapper flushes its trackers: logged, and the object goes back, so that the
// next wrapper gets it.
TEST(SceneWrapper, TearDownThatRaisesStillHandsTheObjectBack) {
    scenefixture::UseScratchUserFolder();
    const auto core = std::make_shared<QuorvistaInstance>();
    {
        SceneWrapper wrapper(core);
        ASSERT_GE(wrapper.application().NewTracker(0), 0);
        FailNextAllocation();
    }
    EXPECT_NE(LogText().find("Clearing the scene of the lens reader failed: std::bad_alloc"),
              std::string::npos);
    const SceneWrapper next(core);
    EXPECT_EQ(next.application().GetCount(2), 0);
}

}  // namespace
