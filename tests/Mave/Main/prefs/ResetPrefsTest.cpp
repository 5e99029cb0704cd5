/*
 * Checks that resetting a source's preferences writes the default table, colours, folders and
 * signed Secure values, and that the live globals and the RAM budget follow on a reload. Most
 * tests reset the user source, then read it back through a second PrefsPreset over the same global
 * wfpresets store. Direct writes sit between OpenEdit and Accept, and the undo stack shows which
 * step was recorded and under what name. The last two tests need no preference store: they work on
 * the budget arithmetic and on the process-wide ramgr, whose budget has to be put back afterwards.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../image/SizedFrame.h"
#include "Mave/Main/image/FrameDesc.h"
#include "Mave/Main/image/FrameQueue.h"
#include "Mave/Main/image/RAManager.h"
#include "Mave/Main/image/ReaderSettings.h"
#include "Mave/Main/prefs/ColorInit.h"
#include "Mave/Main/prefs/LivePrefs.h"
#include "Mave/Main/prefs/PrefDefaults.h"
#include "Mave/Main/prefs/PrefSpec.h"
#include "Mave/Main/prefs/ResetPrefs.h"
#include "Mave/Main/prefs/SecurePref.h"
#include "Mave/Main/scene/CleanupParams.h"
#include "PrefsFixture.h"
#include "Rin/SystemInfo.h"

namespace {

using namespace prefs_test;
namespace fs = std::filesystem;

constexpr int kUser = 2;
constexpr int64_t kMiB = int64_t{1} << 20;

class ResetPrefsTest : public PrefsTest {
  protected:
    void SetUp() override {
        PrefsTest::SetUp();
        AddEmptySources();
    }

    // Records are appended at the end of the stack, so 0 means the newest step and 1 the one
    // before it. The index is not checked: the stack must hold more than fromNewest records.
    std::string StepName(int fromNewest) const {
        RString name;
        wfpresets->undoStack.records[wfpresets->undoStack.count - 1 - fromNewest]->Name(name);
        return name.Text();
    }

    // Returns a separate object holding the values and signature as stored at this moment. Later
    // edits to the store do not reach it, so tests can compare an earlier signature with a later
    // one.
    static SecurePref Loaded(PrefsPreset& store) {
        SecurePref secure(&store);
        secure.Load();
        return secure;
    }
};

TEST_F(ResetPrefsTest, EveryLabelHoldsItsDefault) {
    ResetPrefs(kUser);
    EXPECT_EQ(StepName(0), "Reset Preferences");
    PrefsPreset store(kUser);
    for (const PrefDefault& pref : prefDefaults) {
        // Secure numbers are left to SecureValuesAreSignedZeros, which reads them through the
        // signature check instead of comparing them with the table.
        if (store.IsSecure(pref.number)) continue;
        SCOPED_TRACE(pref.number);
        RString text;
        switch (pref.type) {
            case PrefValueType::kInteger:
                EXPECT_EQ(store.intGetI(pref.number), static_cast<int>(pref.value));
                break;
            case PrefValueType::kReal:
                EXPECT_EQ(store.GetD(pref.number), pref.value);
                break;
            case PrefValueType::kText:
                store.GetRS(text, pref.number);
                EXPECT_STREQ(text.Text(), pref.text);
                break;
        }
    }
    // Sections in table order, then colours and folders.
    const WFPreset* root = store.PrefsRoot(false);
    ASSERT_EQ(root->children.count, kPrefSections);
    for (int s = 0; s < kPrefSections; ++s) EXPECT_STREQ(root->children[s]->name.Text(), prefSectionNames[s]);

    EXPECT_EQ(store.GetI(0, 403), 0x1F1F1F);
    for (const ColorInit& colour : cinits) EXPECT_EQ(store.GetI(0, colour.number), colour.colour);
    // The equal count shows that the section holds nothing beyond the expected colour numbers,
    // which the lookups above could not reveal.
    EXPECT_EQ(store.SectionPreset(kPrefColourSection, false)->values.count, kColorNumbers);

    RString path;
    store.GetRS(path, 15, 10);
    EXPECT_EQ(std::string(path.Text()), folder + "/MeshDeDupe");
    EXPECT_TRUE(fs::is_directory(folder + "/MeshDeDupe"));
    EXPECT_TRUE(fs::is_directory(folder + "/PrepSetLibrary"));
    store.GetRS(path, 15, 13);
    EXPECT_STREQ(path.Text(), "<SCENEDIR>/MaskML/<SHOTNAME>_<MASKLAYER>_<STARTFRAME>.png");
    store.GetRS(path, 15, 2);
    EXPECT_STREQ(path.Text(), "");
    // Writing the defaults raises no Secure refusal.
    EXPECT_EQ(LogText().find("[ERROR]"), std::string::npos);

    // LensModelPref and LoadFromPrefs take no store argument, so the global preferences must point
    // at the user source before they are called.
    prefs = new PrefsPreset(kUser);
    EXPECT_EQ(LensModelPref(), 6);
    CleanupParams cleanup;
    cleanup.LoadFromPrefs();
    EXPECT_EQ(cleanup.badFrameThreshold, 2.0);
    EXPECT_EQ(cleanup.badFramePercent, 0.3);
    EXPECT_EQ(cleanup.totalErrorThreshold, 2.0);
    EXPECT_EQ(cleanup.minimumFrames, 6);
    EXPECT_EQ(cleanup.minimumShift, 5.0);
    EXPECT_EQ(cleanup.itemsFixed, -326);
    EXPECT_EQ(cleanup.itemsShown, 0);
}

TEST_F(ResetPrefsTest, SecureValuesAreSignedZeros) {
    ResetPrefs(kUser);
    PrefsPreset store(kUser);
    SecurePref secure = Loaded(store);
    // The signature packs a 16-byte MD5 digest and a 16-byte salt. Those 32 bytes make eleven
    // Base64 groups of four characters, hence 44.
    EXPECT_EQ(secure.signature.Length(), 44);
    EXPECT_EQ(secure.VerifySignature(), 1);
    for (int n = kPrefFirstSecure; n < kPrefFirstSecure + kPrefSecureValues; ++n)
        EXPECT_EQ(SecureGetI(&store, n), 0);

    // Re-signing gives another signature that verifies as well.
    const RString first = secure.signature;
    ASSERT_EQ(wfpresets->OpenEdit(), 1);
    secure.Save(1);
    store.Accept("Re-sign");
    SecurePref resigned = Loaded(store);
    EXPECT_NE(resigned.signature.Cmp(first), 0);
    EXPECT_EQ(resigned.VerifySignature(), 1);

    // Permissions granted and signed read back; a stored value edited without re-signing makes
    // every Secure read 0.
    ASSERT_EQ(wfpresets->OpenEdit(), 1);
    // The index counts from the first Secure number: values[3] is preference 525 and values[7] is
    // 529, the two read back below.
    resigned.values[3] = 1;
    resigned.values[7] = 1;
    resigned.Save(1);
    store.Accept("Grant");
    EXPECT_EQ(SecureGetI(&store, 525), 1);
    EXPECT_EQ(SecureGetI(&store, 529), 1);
    ASSERT_EQ(wfpresets->OpenEdit(), 1);
    // The value comes first and the number second. intSetI writes past the guard that SecureSetI
    // applies, so the stored signature no longer fits the values.
    store.intSetI(1, 524);
    store.Accept("Hand edit");
    // Only 524 was edited, yet the granted 525 and 529 must read 0 too, because one signature
    // covers all the values together.
    for (int n = kPrefFirstSecure; n < kPrefFirstSecure + kPrefSecureValues; ++n)
        EXPECT_EQ(SecureGetI(&store, n), 0);
}

TEST_F(ResetPrefsTest, ScriptedSecureChangeIsRefused) {
    ResetPrefs(kUser);
    PrefsPreset store(kUser);
    const RString signature = Loaded(store).signature;
    ASSERT_EQ(wfpresets->OpenEdit(), 1);
    // 523 lies in the Secure range and must keep its 0, while 100 is an ordinary number and takes
    // the 77. Both calls run in one edit, so a refusal must not spoil the writes that follow it.
    SecureSetI(&store, 1, 523);
    SecureSetI(&store, 77, 100);
    store.Accept("Script");
    EXPECT_EQ(store.intGetI(523), 0);
    EXPECT_EQ(store.intGetI(100), 77);
    EXPECT_EQ(Loaded(store).signature.Cmp(signature), 0);
    EXPECT_NE(LogText().find("[ERROR] Attempt to change Secure preference via scripting blocked."),
              std::string::npos);

    // The clean-up record writes through the same guard: nothing of it is Secure.
    CleanupParams cleanup;
    cleanup.minimumFrames = 9;
    cleanup.SaveToPrefs(&store);
    EXPECT_EQ(StepName(0), "Save cleanup settings");
    EXPECT_EQ(store.intGetI(280), 9);
}

TEST_F(ResetPrefsTest, CleanupJoinsAnOpenEdit) {
    PrefsPreset store(kUser);
    ASSERT_EQ(wfpresets->OpenEdit(), 1);
    // Counted after the edit is opened, so an unchanged count below means that SaveToPrefs
    // accepted no step of its own. With no edit open it records "Save cleanup settings", as the
    // previous test shows.
    const int steps = wfpresets->undoStack.count;
    CleanupParams cleanup;
    cleanup.itemsFixed = -5;
    cleanup.SaveToPrefs(&store);
    EXPECT_EQ(wfpresets->editing, 1);
    EXPECT_EQ(wfpresets->undoStack.count, steps);
    store.Accept("Outer");
    EXPECT_EQ(StepName(0), "Outer");
    EXPECT_EQ(store.intGetI(282), -5);
}

TEST_F(ResetPrefsTest, LockedSourceOnlyMakesFolders) {
    // The first reset runs while the source is still unlocked and creates the folders, so that one
    // can be removed and its return observed.
    ResetPrefs(0);
    ASSERT_EQ(wfpresets->OpenEdit(), 1);
    wfpresets->Source(0)->SetLocked(1);
    wfpresets->Accept("Lock");
    // fs::remove deletes a directory only when it is empty, so this relies on the reset putting
    // nothing inside MeshDeDupe.
    fs::remove(folder + "/MeshDeDupe");
    const int steps = wfpresets->undoStack.count;
    ResetPrefs(0);
    EXPECT_TRUE(fs::is_directory(folder + "/MeshDeDupe"));
    EXPECT_EQ(wfpresets->undoStack.count, steps);
    EXPECT_EQ(wfpresets->editing, 0);
}

TEST_F(ResetPrefsTest, LivePrefsFollowTheUserSource) {
    prefs = new PrefsPreset(kUser);
    ResetPrefs(kUser);  // reloads the live preferences
    MEMORYSTATUSEX memory = {};
    GlobalMemoryStatusEx(&memory);
    const double gigabytes = DefaultRamCacheGB(memory.ullTotalPhys);
    EXPECT_EQ(prefs->GetD(kPrefMaxRamCache), gigabytes);
    // With live preferences in place the reload records the cache size as a step after the reset,
    // so "Reset Preferences" is no longer the newest name.
    EXPECT_EQ(StepName(0), "Set default maximum RAM cache");
    EXPECT_EQ(ramgr.budget, RamCacheBudget(gigabytes));
    EXPECT_EQ(readerThreading, 2);
    EXPECT_EQ(read1FAtATime, 1);
    EXPECT_EQ(xfkey_default_keytype, 63);
    EXPECT_EQ(hitlineTOL, 4);

    ASSERT_EQ(wfpresets->OpenEdit(), 1);
    prefs->intSetI(1, 191);
    prefs->intSetI(0, 70);
    prefs->intSetI(0, 325);
    prefs->SetD(0.05, kPrefMaxRamCache);
    prefs->Accept("Change");
    EXPECT_EQ(readerThreading, 2);  // only a reload changes the globals
    global::ReloadLivePrefs();
    EXPECT_EQ(readerThreading, 1);
    EXPECT_EQ(read1FAtATime, 0);
    EXPECT_EQ(xfkey_default_keytype, 7);
    EXPECT_EQ(ramgr.budget, kRamBudgetFloor);
    // ramgr outlives the test, so a workable budget of 1 GiB replaces the floor for whatever runs
    // next.
    ramgr.budget = int64_t{1} << 30;
}

TEST(LivePrefs, RamCacheRule) {
    const uint64_t sixteenGiB = uint64_t{16} << 30;
    // The default is 60 percent of physical memory: 16 GiB gives 9.6. That is 9830.4 MiB, and the
    // budget drops the fraction to reach 9830.
    EXPECT_NEAR(DefaultRamCacheGB(sixteenGiB), 9.6, 1e-12);
    EXPECT_EQ(RamCacheBudget(DefaultRamCacheGB(sixteenGiB)), 9830 * kMiB);
    EXPECT_EQ(DefaultRamCacheGB(0), 0);
    // Gigabytes become whole MiB, rounded down: 0.2 is 204.8 and gives 204. 0.125 is 128 MiB and
    // still yields the floor. The huge value is capped at 8000000000000 MiB, which still fits in
    // int64_t once shifted to bytes.
    const struct {
        double gigabytes;
        int64_t budget;
    } kCases[] = {
        {0.05, kRamBudgetFloor},  // 51 MiB is raised to the floor
        {0.125, kRamBudgetFloor},
        {0.2, 204 * kMiB},
        {1, 1024 * kMiB},
        {-3, kRamBudgetFloor},
        {1e300, int64_t{8000000000000} << 20},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.gigabytes);
        EXPECT_EQ(RamCacheBudget(c.gigabytes), c.budget);
    }
}

TEST(LivePrefs, BudgetLoopStopsWhenNothingCanGo) {
    const int64_t before = ramgr.budget;
    {
        // Three frames each: more than the budget, but no queue can give one up.
        FrameQueue a, b;
        for (int frame = 0; frame < 3; ++frame) {
            a.Store(frame, FrameDesc(), new SizedFrame(100 * kMiB));
            b.Store(frame, FrameDesc(), new SizedFrame(100 * kMiB));
        }
        ApplyRamCacheBudget(kRamBudgetFloor);
        EXPECT_EQ(ramgr.budget, kRamBudgetFloor);
        // The new budget is in force although usage stays above it. A loop that waited for usage
        // to fit would never return here.
        EXPECT_EQ(ramgr.inUse, 600 * kMiB);

        // A fourth frame makes b evictable: the loop drops frames until four would remain.
        ramgr.budget = before;
        b.Store(3, FrameDesc(), new SizedFrame(100 * kMiB));
        // 700 MiB are in use. Dropping one frame of b leaves 600, still over 500, but both queues
        // are then down to three frames and the loop has to end.
        ApplyRamCacheBudget(500 * kMiB);
        EXPECT_EQ(b.count, 3);
        EXPECT_EQ(a.count, 3);
        EXPECT_EQ(ramgr.inUse, 600 * kMiB);
        EXPECT_EQ(ramgr.budget, 500 * kMiB);
    }
    // Leaving the scope destroys both queues, and their frames must give back every byte they were
    // counted for.
    EXPECT_EQ(ramgr.inUse, 0);
    ramgr.budget = before;
}

}  // namespace
