// The core instance's start-up without AVX and its tear-down. Each test changes process-wide state
// for good, so each needs a process of its own (as ctest runs them).

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "Mave/Base/CpuFeatures.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/log/Loggia.h"
#include "Mave/Main/prefs/PrefsPreset.h"
#include "SceneFixture.h"
#include "libquorvista/LensReader.h"
#include "libquorvista/QuorvistaInstance.h"

namespace {

using namespace QuorvistaLib;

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

}  // namespace
