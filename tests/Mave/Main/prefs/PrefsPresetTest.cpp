/*
 * Checks that preferences addressed by number reach the right values in the preset store, and that
 * reads by number find them again. A PrefsPreset is bound to one source by its index; a test
 * writes through it inside Edit, then reads back through it or looks at the stored presets
 * directly. The fixture makes the shared wfpresets anew for each test, so two PrefsPreset objects
 * can stand for a source of defaults and a user's source.
 */
#include <gtest/gtest.h>

#include <string>

#include "Mave/Main/prefs/ColorInit.h"
#include "Mave/Main/prefs/PrefSpec.h"
#include "Mave/Main/prefs/PrefsPreset.h"
#include "Mave/Main/prefs/SecurePref.h"
#include "PrefsFixture.h"

namespace {

using namespace prefs_test;

// Index of the User source, third of the four that AddEmptySources adds; 0 is Built-in and 1 is
// Facility.
constexpr int kUser = 2;

class PrefsPresetTest : public PrefsTest {
  protected:
    // The base SetUp has to run first, because it creates the wfpresets that AddEmptySources adds
    // to.
    void SetUp() override {
        PrefsTest::SetUp();
        AddEmptySources();
    }

    // Runs the writes inside one preset-store edit.
    template <class Writes>
    void Edit(PrefsPreset& store, Writes writes) {
        // A failed ASSERT leaves only this function, so the writes are skipped while the calling
        // test carries on with its reads.
        ASSERT_EQ(wfpresets->OpenEdit(), 1);
        writes();
        store.Accept("test");
    }
};

TEST_F(PrefsPresetTest, MapsEveryNumber) {
    PrefsPreset store(kUser);
    EXPECT_EQ(store.entries.count, kPrefNumbers);
    EXPECT_EQ(store.sections.count, kPrefSections);
    EXPECT_EQ(store.secureSection, kPrefSecureSection);
    EXPECT_EQ(store.colourIndex.count, kColorNumbers);
    int fromRows = 0, added = 0;
    for (int n = 0; n < store.entries.count; ++n) {
        const PrefEntry& entry = store.entries[n];
        if (!entry.label) continue;
        bool inTable = false;
        // The whole table is searched for each number, so a number listed in several rows would
        // still count once.
        for (const PrefSpecRow& row : prefspec) inTable = inTable || row.number == n;
        ++(inTable ? fromRows : added);
    }
    EXPECT_EQ(fromRows, 393);
    EXPECT_EQ(added, 27);  // 18 bookkeeping and 9 Secure numbers; 0 and 15 carry no label
    EXPECT_EQ(store.entries[kPrefColours].section, kPrefColourSection);
    EXPECT_EQ(store.entries[kPrefFolders].section, kPrefFolderSection);
    EXPECT_EQ(store.entries[2].section, -1);
    // The Secure numbers take the positions of their section in order.
    for (int k = 0; k < 9; ++k) EXPECT_EQ(store.entries[kPrefFirstSecure + k].position, k);
}

TEST_F(PrefsPresetTest, ReadsWritesAndSharedLabels) {
    PrefsPreset store(kUser);
    Edit(store, [&] {
        store.intSetI(7, 100);
        store.SetD(2.5, 110);
        store.SetS("Menlo", 99);
        // Numbers 453 and 454 lead to the same stored value, so the 0 written second replaces the
        // 1 and both read 0 below.
        store.intSetI(1, 453);
        store.intSetI(0, 454);
        store.intSetI(5, 2);  // no such preference
    });
    EXPECT_EQ(store.intGetI(100), 7);
    EXPECT_DOUBLE_EQ(store.GetD(110), 2.5);
    EXPECT_EQ(store.intGetI(110), 2);  // rounded, ties to even
    RString text;
    store.GetRS(text, 99);
    EXPECT_STREQ(text.Text(), "Menlo");
    EXPECT_EQ(store.intGetI(99), 0);  // a text is no number
    EXPECT_EQ(store.intGetI(2), 0);
    EXPECT_EQ(store.intGetI(453), 0);
    EXPECT_EQ(store.intGetI(454), 0);
    const WFPreset* output = store.SectionPreset(store.entries[453].section, false);
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->values.count, 1);
    // The written value carries the row's help as its tooltip.
    const WFPresetVal* font = store.SectionPreset(0, false)->FindValue("UI font size");
    ASSERT_NE(font, nullptr);
    EXPECT_NE(font->tooltip, nullptr);
}

TEST_F(PrefsPresetTest, ReadsScanWhenTheSectionDiffers) {
    PrefsPreset store(kUser);
    // A section with one extra value in front: the cached position misses, the scan finds it.
    Edit(store, [&] {
        WFPreset* section = store.SectionPreset(store.entries[21].section, true);
        section->AppendValue(WFNewDblValue("Stranger", 9));
        store.intSetI(1, 21);
        store.intSetI(1, 20);
        store.intSetI(0, 26);
        store.intSetI(1, 47);
    });
    EXPECT_EQ(store.intGetI(21), 1);
    EXPECT_EQ(store.intGetI(26), 0);
    EXPECT_EQ(store.intGetI(47), 1);
    // Reads never create presets.
    PrefsPreset other(1);
    EXPECT_EQ(other.intGetI(21), 0);
    EXPECT_EQ(wfpresets->Source(1)->children.count, 0);
}

TEST_F(PrefsPresetTest, LockedSourcesRefuseWrites) {
    PrefsPreset builtin(0);
    // One value is stored before the lock goes on, so the refused writes have a 3 to leave intact
    // and a section count of 1 to leave unchanged.
    Edit(builtin, [&] { builtin.intSetI(3, 100); });
    ASSERT_EQ(builtin.intGetI(100), 3);
    wfpresets->Source(0)->SetLocked(1);
    Edit(builtin, [&] {
        builtin.intSetI(4, 100);
        builtin.SetS("x", 99);
        builtin.SetI(0x123456, 0, 30);
        builtin.SetFolderPref("Image", "/images");
    });
    EXPECT_EQ(builtin.intGetI(100), 3);
    EXPECT_EQ(builtin.PrefsRoot(false)->children.count, 1);  // nothing created under the lock
    EXPECT_EQ(LogText().find("[ERROR]"), std::string::npos);
}

TEST_F(PrefsPresetTest, ColoursSitAtTheirNumber) {
    PrefsPreset store(kUser);
    // The last argument is the colour number. Writing 30 into an empty list first fills places 0
    // to 29 with placeholders, which gives the 31 values counted below; a placeholder and a number
    // past the end both read as 0.
    Edit(store, [&] { store.SetI(0x1F2E3D, 0, 30); });
    const WFPreset* colours = store.SectionPreset(kPrefColourSection, false);
    ASSERT_NE(colours, nullptr);
    ASSERT_EQ(colours->values.count, 31);
    EXPECT_STREQ(colours->values[0]->name, "color_index0");
    EXPECT_STREQ(colours->values[29]->name, "color_index29");
    EXPECT_EQ(store.GetI(0, 29), 0);
    EXPECT_EQ(store.GetI(0, 30), 0x1F2E3D);
    EXPECT_EQ(store.GetI(0, 31), 0);
    // The packed colour is stored as three doubles from the low byte up: 0x1F2E3D becomes 61, 46,
    // 31.
    const double* rgb = colours->values[30]->Doubles();
    EXPECT_EQ(rgb[0], 0x3D);
    EXPECT_EQ(rgb[1], 0x2E);
    EXPECT_EQ(rgb[2], 0x1F);
    EXPECT_EQ(colours->values[30]->tooltip, nullptr);
    // A colour number without a table entry keeps its placeholder.
    int unnamed = -1;
    for (int n = 0; n < store.colourIndex.count && unnamed < 0; ++n)
        if (store.colourIndex[n] < 0) unnamed = n;
    ASSERT_GE(unnamed, 0);
    Edit(store, [&] { store.SetI(0xFFFFFF, 0, unnamed); });
    EXPECT_EQ(store.GetI(0, unnamed), 0);
}

TEST_F(PrefsPresetTest, IndexedLists) {
    PrefsPreset store(kUser);
    // The starting text tells an untouched result from an emptied one: the read of 7 leaves it as
    // it was, while a folder that is not set clears it.
    RString text("kept");
    store.GetRS(text, 7, 0);
    EXPECT_STREQ(text.Text(), "kept");
    store.GetRS(text, 15, 9);
    EXPECT_STREQ(text.Text(), "");

    Edit(store, [&] {
        store.SetFolderPref("Disk Cache", "/cache");
        WFPreset* recent = new WFPreset;
        recent->type = "MostRecentlyUsed";
        WFPreset* scenes = new WFPreset;
        scenes->type = "MRUQuorvistaFiles";
        scenes->AppendValue(WFNewStrValue("/a.qvs", ""));
        scenes->AppendValue(WFNewStrValue("/b.qvs", ""));
        recent->AddChild(scenes);
        // The recent-files list hangs directly under the source, and its values are read by place
        // from 0: index 1 gives /b.qvs and index 2 is past the end.
        wfpresets->Source(kUser)->AddChild(recent);
    });
    store.GetRS(text, 15, 9);
    EXPECT_STREQ(text.Text(), "/cache");
    store.GetRS(text, 15, 16);
    EXPECT_STREQ(text.Text(), "");
    store.GetRS(text, 8, 1);
    EXPECT_STREQ(text.Text(), "/b.qvs");
    store.GetRS(text, 8, 2);
    EXPECT_STREQ(text.Text(), "");
    store.GetRS(text, 33, 0);
    EXPECT_STREQ(text.Text(), "");
}

TEST_F(PrefsPresetTest, FreshenKeepsUserValuesOfCurrentLabels) {
    PrefsPreset builtin(0), user(kUser);
    Edit(builtin, [&] {
        builtin.intSetI(12, 100);
        builtin.intSetI(24, 104);
        builtin.SetI(0x111111, 0, 1);
        builtin.SetI(0x222222, 0, 2);
        builtin.SetFolderPref("Image", "/builtin");
        builtin.SetFolderPref("Scenes", "/scenes");
        builtin.intSetI(1, 21);
    });
    Edit(user, [&] {
        user.intSetI(14, 100);
        user.SectionPreset(0, true)->AppendValue(WFNewDblValue("Retired label", 1));
        user.SetI(0x333333, 0, 1);
        user.SetFolderPref("Image", "/mine");
    });
    // The user's own value wins where both sources have one (14 over 12 for number 100), and gaps
    // are filled from source 0 (24 for number 104). Colours and folders are merged entry by entry
    // in the same way: colour 1 stays 0x333333 and colour 2 arrives as 0x222222.
    EXPECT_EQ(user.FreshenFrom(0), 1);
    EXPECT_EQ(user.intGetI(100), 14);
    EXPECT_EQ(user.intGetI(104), 24);
    EXPECT_EQ(user.SectionPreset(0, false)->FindValue("Retired label"), nullptr);
    EXPECT_EQ(user.GetI(0, 1), 0x333333);
    EXPECT_EQ(user.GetI(0, 2), 0x222222);
    RString folder;
    user.GetRS(folder, 15, 2);
    EXPECT_STREQ(folder.Text(), "/mine");
    user.GetRS(folder, 15, 3);
    EXPECT_STREQ(folder.Text(), "/scenes");
    EXPECT_EQ(user.intGetI(21), 1);  // a whole section copied

    PrefsPreset facility(1);
    EXPECT_EQ(facility.FreshenFrom(0), 0);  // no Preferences preset there
}

TEST_F(PrefsPresetTest, SecureReadsNeedTheSignature) {
    PrefsPreset store(kUser);
    Edit(store, [&] {
        SecurePref secure(&store);
        // Index k of values answers to preference number 522 + k, so 1 is read back as 523 and 6
        // as 528.
        secure.values[1] = 1;
        secure.values[6] = 2;
        secure.Save(1);
    });
    EXPECT_EQ(SecureGetI(&store, 523), 1);
    EXPECT_EQ(SecureGetI(&store, 528), 2);
    EXPECT_EQ(SecureGetI(&store, 100), 0);

    Edit(store, [&] { store.intSetI(0, 523); });  // a hand edit, not re-signed
    // One changed value invalidates the signature for the whole section, so 528 reads 0 here too,
    // although the plain read below still finds its stored 2.
    for (int n = kPrefFirstSecure; n < kPrefFirstSecure + kPrefSecureValues; ++n)
        EXPECT_EQ(SecureGetI(&store, n), 0);
    EXPECT_EQ(store.intGetI(528), 2);
    EXPECT_EQ(SecureGetI(nullptr, 523), 0);
}

}  // namespace
