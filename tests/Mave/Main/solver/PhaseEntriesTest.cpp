/*
 * Covers the parameters, selection and solve data that a phase keeps in its entry of root table
 * 14. The fixture offers two phases on one app: leaf, bound to no entry, for which all these calls
 * must be inert, and entry, bound to entry 0. Parameter n lives in field 256 + n, after the
 * reserved fields, while objects and trackers are stored by id and looked up again on each read.
 */
#include <gtest/gtest.h>

#include <vector>

#include "PhaseScene.h"

namespace {

constexpr int kTracker = 2, kObject = 3, kPhases = 14;

// A phase with parameter descriptions: parameter 3 of kind 5 with a negative fourth range number,
// parameter 4 of kind 2 with the same range.
class DescribedPhase : public LeafPhase {
  public:
    using LeafPhase::LeafPhase;
    // Hands out a pointer to the phase's own array, so the list is valid only as long as the phase
    // lives.
    int GetUISpec(GUITxSpec*& list, int) override {
        list = descriptions;
        return 2;
    }
    GUITxSpec descriptions[2] = {
        {1, 5, {0, 0}, 256 + 3, 0, "Gain", nullptr, "0 10 1 -1 0", "1", nullptr, nullptr},
        {2, 2, {0, 0}, 256 + 4, 0, "Bias", nullptr, "0 10 1 -1 0", "1", nullptr, nullptr},
    };
};

// Phase entry 0 of root table 14 with its 256 reserved slots; the phase is bound to it.
class PhaseEntries : public PhaseScene {
  protected:
    // Writing field 255 stretches the entry to exactly 256 fields, so the parameter count, which
    // is the entry's length minus 256, starts at 0. Setting phaseNo then binds the phase to this
    // entry.
    void SetUp() override {
        PhaseScene::SetUp();
        app.Sprout(kPhases, 0);
        SetI(kPhases, 0, 255, 0);
        entry.phaseNo = 0;
    }
    // Returns the ids in stored order, so a comparison checks the sorting as well as the contents.
    std::vector<RUID> SelectedIds() const {
        std::vector<RUID> ids;
        for (int i = 0; i < app.GetCount(kPhases, 0, 10); ++i) ids.push_back(app.GetRUID(kPhases, 0, 10, i));
        return ids;
    }
    LeafPhase entry{&app};
};

TEST_F(PhaseEntries, TheRegularScenePhaseNeitherReadsNorChangesThePhaseTable) {
    // Known values in parameter 0 and the run flag; both must be unchanged after all the calls
    // below.
    SetI(kPhases, 0, 256, 7);
    SetI(kPhases, 0, 3, 1);
    const TkInt t = app.NewTracker(0);
    RString s;
    // With no entry the length is 0, so the count comes out as 0 - 256.
    EXPECT_EQ(leaf.NPar(), -256);
    EXPECT_EQ(leaf.GetParI(0), 0);
    EXPECT_EQ(leaf.GetParD(0), 0);
    leaf.GetParS(0, s);
    EXPECT_STREQ(s.Text(), "");
    EXPECT_EQ(leaf.MainObj(), -1);
    // Each of the three references reads as -1, hence the sum of -3.
    EXPECT_EQ(leaf.GetParO(0) + leaf.GetParT(0) + leaf.GetParM(0), -3);
    EXPECT_EQ(leaf.IsAnimPar(0) + leaf.IsKeyParA(0, 0) + leaf.GetParA(0, 0), 0);
    EXPECT_EQ(leaf.GetParNSelected() + leaf.GetParIsSelected(t), 0);
    EXPECT_EQ(leaf.GetParSelected(0), -1);
    leaf.SetMainObj(0);
    leaf.SetParI(0, 1);
    leaf.SetParD(1, 1);
    leaf.SetParS(2, "x");
    leaf.SetParO(3, 0);
    leaf.SetParT(4, t);
    leaf.SetParM(5, 0);
    leaf.AnimPar(6, 1);
    leaf.SetParA(6, 3, 1);
    leaf.DelKeyParA(6, 0, 8);
    leaf.RescaleAnimPar(6, 2);
    leaf.DelPar(0);
    leaf.SetParSelected(t, 1);
    leaf.SetParClearSelection();
    leaf.ClearSolveData();
    EXPECT_EQ(app.GetCount(kPhases), 1);
    // 256 reserved fields plus parameter 0: none of the setters has appended another.
    EXPECT_EQ(app.GetCount(kPhases, 0), 257);
    EXPECT_EQ(app.GetI(kPhases, 0, 256), 7);
    EXPECT_EQ(app.GetI(kPhases, 0, 3), 1);
    EXPECT_EQ(app.GetSafeType(kPhases, 0, 9), DT_NUL);
}

TEST_F(PhaseEntries, PlainParametersAndReferences) {
    EXPECT_EQ(entry.NPar(), 0);
    entry.SetParI(0, 42);
    entry.SetParD(1, 2.5);
    entry.SetParS(2, "name");
    EXPECT_EQ(entry.NPar(), 3);
    EXPECT_EQ(entry.GetParI(0), 42);
    EXPECT_EQ(entry.GetParD(1), 2.5);
    RString s;
    entry.GetParS(2, s);
    EXPECT_STREQ(s.Text(), "name");
    entry.DelPar(0);
    EXPECT_EQ(entry.NPar(), 2);
    EXPECT_EQ(entry.GetParD(0), 2.5) << "later slots move down";

    const Pint camera = app.NewCamera();
    const TkInt t = app.NewTracker(0);
    entry.SetMainObj(camera);
    entry.SetParO(5, camera);
    entry.SetParT(6, t);
    entry.SetParO(7, -1);
    EXPECT_EQ(entry.MainObj(), camera);
    EXPECT_EQ(entry.GetParO(5), camera);
    EXPECT_EQ(entry.GetParT(6), t);
    EXPECT_EQ(app.GetRUID(kPhases, 0, 256 + 7), 0) << "no object stores id 0";
    EXPECT_EQ(entry.GetParO(7), -1);
    EXPECT_EQ(entry.GetParM(5), -1) << "no mesh has the object's id";
    // Because the stored reference is an id, it stops resolving once its target is deleted, where
    // a stored index could silently come to mean another object.
    app.Delete(1, kObject, camera);
    app.Delete(1, kTracker, t);
    EXPECT_EQ(entry.GetParO(5), -1) << "the object is gone";
    EXPECT_EQ(entry.MainObj(), -1);
    EXPECT_EQ(entry.GetParT(6), -1);
    entry.SetMainObj(-1);
    EXPECT_EQ(app.GetRUID(kPhases, 0, 9), 0);

    app.Delete(1, kPhases, 0);
    EXPECT_EQ(entry.NPar(), -256) << "the entry is missing";
}

TEST_F(PhaseEntries, AnimatedParameters) {
    // Starts the animation with a single key at frame 0, whose value holds for every frame,
    // negative ones included.
    entry.AnimPar(0, 2.5);
    EXPECT_EQ(entry.IsAnimPar(0), 1);
    EXPECT_EQ(entry.IsAnimPar(1), 0);
    for (const int f : {-10, 0, 7, 1000}) EXPECT_EQ(entry.GetParA(0, f), 2.5) << f;
    EXPECT_EQ(entry.IsKeyParA(0, 0), 1);
    EXPECT_EQ(entry.IsKeyParA(0, 1), 0);

    entry.AnimPar(1, 1.0);
    entry.SetParA(1, 10, 3.0);
    // Rescaling multiplies each key: 1 and 3 become 2 and 6. Once the key at frame 10 is deleted,
    // the one at frame 0 supplies its 2 there too.
    entry.RescaleAnimPar(1, 2);
    EXPECT_EQ(entry.GetParA(1, 0), 2.0);
    EXPECT_EQ(entry.GetParA(1, 10), 6.0);
    EXPECT_EQ(entry.IsKeyParA(1, 10), 1);
    entry.DelKeyParA(1, 10, 0);
    EXPECT_EQ(entry.IsKeyParA(1, 10), 0);
    EXPECT_EQ(entry.GetParA(1, 10), 2.0);
}

TEST_F(PhaseEntries, DescriptionsGiveNamesAndSigns) {
    RString s;
    // Without a description the name is built from the number and the sign is 1.
    entry.GetParName(7, s, 0);
    EXPECT_STREQ(s.Text(), "Param7");
    GUITxSpec desc;
    EXPECT_EQ(entry.GetParInfo(7, desc, 0), 0);
    EXPECT_EQ(entry.GetParSign(7, 0), 1.0);

    DescribedPhase described(&app);
    ASSERT_EQ(described.GetParInfo(3, desc, 0), 1);
    EXPECT_EQ(desc.tag, 1);
    described.GetParName(4, s, 0);
    EXPECT_STREQ(s.Text(), "Bias");
    EXPECT_EQ(described.GetParSign(3, 0), -1.0) << "kind 5, fourth range number -1";
    EXPECT_EQ(described.GetParSign(4, 0), 1.0) << "kind 2 has no sign";
    // A fourth number that is not a number counts as negative, while 0 below counts as positive.
    described.descriptions[0].rangeText = "0 10 1 nan";
    EXPECT_EQ(described.GetParSign(3, 0), -1.0);
    described.descriptions[0].rangeText = "0 10 1 0";
    EXPECT_EQ(described.GetParSign(3, 0), 1.0);
}

TEST_F(PhaseEntries, SelectionKeepsIdsAscendingAndOnce) {
    const TkInt a = app.NewTracker(0), b = app.NewTracker(0), c = app.NewTracker(0);
    const RUID ids[] = {app.GetRUID(kTracker, a, 16), app.GetRUID(kTracker, b, 16),
                        app.GetRUID(kTracker, c, 16)};
    // Added out of order and with a twice. The expected order relies on ids rising as trackers are
    // created.
    for (const TkInt t : {c, a, b, a}) entry.SetParSelected(t, 1);
    EXPECT_EQ(SelectedIds(), (std::vector<RUID>{ids[0], ids[1], ids[2]}));
    ASSERT_EQ(entry.GetParNSelected(), 3);
    EXPECT_EQ(entry.GetParSelected(2), c);
    entry.SetParSelected(b, 0);
    // Removing a tracker that is no longer selected changes nothing.
    entry.SetParSelected(b, 0);
    EXPECT_EQ(SelectedIds(), (std::vector<RUID>{ids[0], ids[2]}));
    EXPECT_EQ(entry.GetParIsSelected(b), 0);
    EXPECT_EQ(entry.GetParIsSelected(c), 1);
    entry.SetParSelected(-1, 1);
    entry.SetParSelected(99, 1);
    EXPECT_EQ(entry.GetParNSelected(), 2) << "indices that name no tracker";
    entry.SetParClearSelection();
    EXPECT_EQ(entry.GetParNSelected(), 0);
}

TEST_F(PhaseEntries, ClearSolveDataEmptiesOnlyTheSolveData) {
    for (const int field : {32, 47, 100, 200, 127, 35}) {
        MakeList(DT_INT, kPhases, 0, field, int32_t{0});
        // Writing element 2 makes each list three long, so an emptied list is easy to tell from an
        // untouched one.
        SetRecord(DT_INT, int32_t{5}, kPhases, 0, field, 2);
    }
    // The zero is stored as a double on purpose: if ClearSolveData wrote its integer 0 regardless,
    // the type would change.
    SetD(kPhases, 0, 3, 0.0);
    entry.ClearSolveData();
    EXPECT_EQ(app.GetSafeType(kPhases, 0, 3), DT_DBL) << "a clear run flag is not written";
    for (const int field : {32, 47, 100, 200, 127}) EXPECT_EQ(app.GetCount(kPhases, 0, field), 0) << field;
    EXPECT_EQ(app.GetCount(kPhases, 0, 35), 3) << "not solve data";
    SetI(kPhases, 0, 3, 1);
    entry.ClearSolveData();
    EXPECT_EQ(app.GetI(kPhases, 0, 3), 0);
}

}  // namespace
