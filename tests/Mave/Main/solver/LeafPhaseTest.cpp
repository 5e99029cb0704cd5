/*
 * Writes fields straight into a scene and checks that the read accessors of two phases, leaf and
 * pass, give those values back. The fixture supplies both phases, the application object and the
 * setters, and each write goes to an address made of a root, an entity and a field number.
 * Single-value fields run through one table, while lists, packed bits, keyed channels, stereo
 * pairs and selection have tests of their own. Writes come before the reads that depend on them,
 * and some tests change the same field again to see the answer follow. The last test covers names,
 * defaults and the switches where leaf and pass differ.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "Mave/Main/facets/KeyAccessor.h"
#include "Mave/Main/solver/IndividualPathRecord.h"
#include "PhaseScene.h"

namespace {

// Root numbers, the first part of each field address. Scene fields have no entity and are written
// with entity -1; the other roots take the index of a shot, tracker, object or constraint.
constexpr int kScene = 0, kShot = 1, kTracker = 2, kObject = 3, kConstraint = 16;

using Getter = std::function<double(Phase&)>;

class LeafPhaseReads : public PhaseScene {};

// Each getter reads the single-value field its row names.
TEST_F(LeafPhaseReads, SingleValueFieldsReadThroughTheirGetters) {
    // The tracker and the constraint must exist before the table is built, because its rows store
    // their indices and the lambdas capture them by value.
    const TkInt t = app.NewTracker(0);
    const int r = NewConstraint();
    // The flag isDouble must match how the field is stored, since it picks the setter. Each getter
    // returns through double, which holds the small integers used here exactly, so one comparison
    // serves both kinds.
    const struct {
        const char* name;
        int root, entity, field;
        bool isDouble;
        Getter get;
    } kRows[] = {
        {"want constraints", kScene, -1, 11, false, [](Phase& p) { return p.GetWantConstraints(); }},
        {"advanced enabled", kScene, -1, 115, false, [](Phase& p) { return p.GetSceneAdvCnsEnabled(); }},
        {"advanced weight", kScene, -1, 116, true, [](Phase& p) { return p.GetSceneAdvCnsOverallWeight(); }},
        {"shot start", kShot, 0, 2, false, [](Phase& p) { return p.GetShotStart(0); }},
        {"shot end", kShot, 0, 3, false, [](Phase& p) { return p.GetShotEnd(0); }},
        {"shot rate", kShot, 0, 4, true, [](Phase& p) { return p.GetShotRate(0); }},
        {"shot bias", kShot, 0, 16, true, [](Phase& p) { return p.GetShotBiasTime(0); }},
        {"shot stereo", kShot, 0, 69, false, [](Phase& p) { return p.GetShotStereo(0); }},
        {"dominance", kShot, 0, 83, false, [](Phase& p) { return p.GetShotStereoDominance(0); }},
        {"rig mode 3", kShot, 0, 87, false, [](Phase& p) { return p.GetShotStereoChanMode(3, 0); }},
        {"rolling on", kShot, 0, 107, false, [](Phase& p) { return p.GetShotEnableRolling(0); }},
        {"rolling", kShot, 0, 108, true, [](Phase& p) { return p.GetShotRollingShutter(0); }},
        {"world size", kObject, 0, 5, true, [](Phase& p) { return p.GetObjWorldSize(0); }},
        {"lens mode", kObject, 0, 11, false, [](Phase& p) { return p.GetObjLensMode(0); }},
        {"distort", kObject, 0, 12, true, [](Phase& p) { return p.GetObjDistort(0); }},
        {"calc distort", kObject, 0, 13, false, [](Phase& p) { return p.GetObjCalcDistort(0); }},
        {"solver mode", kObject, 0, 15, false, [](Phase& p) { return p.GetSolverMode(0); }},
        {"effort", kObject, 0, 16, false, [](Phase& p) { return p.GetSolverEffort(0); }},
        {"transition", kObject, 0, 17, false, [](Phase& p) { return p.GetSolverTransition(0); }},
        {"scene error", kObject, 0, 18, true, [](Phase& p) { return p.GetSolverSceneError(0); }},
        {"auto mode", kObject, 0, 19, false, [](Phase& p) { return p.GetSolverAutoMode(0); }},
        {"start auto", kObject, 0, 20, false, [](Phase& p) { return p.GetSolverStartAuto(0); }},
        {"end auto", kObject, 0, 21, false, [](Phase& p) { return p.GetSolverEndAuto(0); }},
        {"start frame", kObject, 0, 22, false, [](Phase& p) { return p.GetSolverStartFrame(0); }},
        {"end frame", kObject, 0, 23, false, [](Phase& p) { return p.GetSolverEndFrame(0); }},
        {"weight", kObject, 0, 36, true, [](Phase& p) { return p.GetObjWeight(0); }},
        {"no far", kObject, 0, 49, false, [](Phase& p) { return p.GetSolverNoFarConvert(0); }},
        {"identi weight", kObject, 0, 50, true, [](Phase& p) { return p.GetObjIdentiWeight(0); }},
        {"filter mode", kObject, 0, 54, false, [](Phase& p) { return p.GetObjFilterMode(0); }},
        {"cubic", kObject, 0, 117, true, [](Phase& p) { return p.GetObjCubic(0); }},
        {"quartic", kObject, 0, 118, true, [](Phase& p) { return p.GetObjQuartic(0); }},
        {"eccentricity", kObject, 0, 120, true, [](Phase& p) { return p.GetObjEccentricity(0); }},
        {"squash fov", kObject, 0, 121, true, [](Phase& p) { return p.GetObjSquashFOV(0); }},
        {"squash slope", kObject, 0, 122, true, [](Phase& p) { return p.GetObjSquashSlope(0); }},
        {"solved rolling", kObject, 0, 123, true, [](Phase& p) { return p.GetObjSolvedRolling(0); }},
        {"lens type", kObject, 0, 138, false, [](Phase& p) { return p.GetObjAdvLensType(0); }},
        {"anamorph mode", kObject, 0, 269, false, [](Phase& p) { return p.GetObjAnamorphDistanceMode(0); }},
        {"selected", kTracker, t, 12, false, [t](Phase& p) { return p.IsSelected(t); }},
        {"seed", kTracker, t, 18, false, [t](Phase& p) { return p.GetTrackerIsSeed(t); }},
        {"solved", kTracker, t, 21, false, [t](Phase& p) { return p.GetTrackerIsSolved(t); }},
        {"want far", kTracker, t, 22, false, [t](Phase& p) { return p.GetTrackerWantFar(t); }},
        {"error", kTracker, t, 23, true, [t](Phase& p) { return p.GetTrackerError(t); }},
        {"distance", kTracker, t, 25, true, [t](Phase& p) { return p.GetTrackerDist(t); }},
        {"polarity", kTracker, t, 34, false, [t](Phase& p) { return p.GetTrackerAxisPolarity(t); }},
        {"got far", kTracker, t, 35, false, [t](Phase& p) { return p.GetTrackerGotFar(t); }},
        {"zwt", kTracker, t, 36, false, [t](Phase& p) { return p.IsZWT(t); }},
        {"cns enable", kConstraint, r, 4, false, [r](Phase& p) { return p.GetAdvCnsEnable(r); }},
        {"cns weight", kConstraint, r, 8, true, [r](Phase& p) { return p.GetAdvCnsWeight(r); }},
        {"cns argument 2", kConstraint, r, 13, true, [r](Phase& p) { return p.GetAdvCnsArgVal(r, 2); }},
        {"cns options", kConstraint, r, 15, false, [r](Phase& p) { return p.GetAdvCnsOptions(r); }},
        {"cns freeze", kConstraint, r, 16, false, [r](Phase& p) { return p.GetAdvCnsFreeze(r); }},
        {"cns solved", kConstraint, r, 17, false, [r](Phase& p) { return p.GetAdvCnsIsSolved(r); }},
    };
    // Raised before each use, so no two rows write the same number: the first row writes 4, the
    // second 5 and the third, a double, 6.25. A getter that read a field set by another row would
    // therefore return a wrong value instead of passing by luck.
    int value = 3;
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        ++value;
        const int entity = row.entity < 0 ? 0 : row.entity;
        // The added 0.25 has an exact binary form, so EXPECT_EQ needs no tolerance, and a getter
        // that cut the value to an integer would fail.
        if (row.isDouble)
            SetD(row.root, row.root == kScene ? -1 : entity, row.field, value + 0.25);
        else
            SetI(row.root, row.root == kScene ? -1 : entity, row.field, value);
        const double want = row.isDouble ? value + 0.25 : value;
        EXPECT_EQ(row.get(leaf), want);
        // The second phase must see the same scene data, not only the one that is read first.
        EXPECT_EQ(row.get(pass), want) << "both phases read alike";
    }
}

// Covers the fields that need more than a plain read: vectors, text, links that are checked,
// packed bits, lists with an index, and a key count turned into a yes or no.
TEST_F(LeafPhaseReads, RecordsListsAndBits) {
    const TkInt t = app.NewTracker(0);
    const int r = NewConstraint();
    SetRecord(DT_VEC, Vector{1, 2, 3}, kTracker, t, 17);
    SetRecord(DT_VEC, Vector{4, 5, 6}, kTracker, t, 20);
    SetRecord(DT_PNT, QvPoint{0.1, -0.2}, kObject, 0, 119);
    // The index of a constraint result is part of the field number: field 20 answers for result 2,
    // as field 13 answers for argument 2 in the table of single values.
    SetRecord(DT_VEC, Vector{7, 8, 9}, kConstraint, r, 20);
    SetText(&app, "bad fit", kConstraint, r, 22);
    EXPECT_EQ(leaf.GetTrackerSeedPos(t).z, 3);
    EXPECT_EQ(leaf.GetTrackerSolvePos(t).x, 4);
    EXPECT_EQ(leaf.GetObjLensCenter(0).y, -0.2);
    EXPECT_EQ(leaf.GetAdvCnsResult(r, 2).y, 8);
    RString error;
    leaf.GetAdvCnsError(r, error);
    EXPECT_STREQ(error.Text(), "bad fit");

    const TkInt other = app.NewTracker(0);
    // The field keeps whatever number was stored; the getter does the checking. Only the index of
    // an existing tracker comes back, while 999 and -7 both turn into -1, so callers have one
    // value to test for.
    for (const int link : {other, 999, -7}) {
        SetI(kTracker, t, 24, link);
        EXPECT_EQ(leaf.GetTrackerLink(t), link == other ? other : -1) << "a link outside the scene is none";
    }
    // One word serves two getters. 0x1B is 0x10 plus 0xB: the axis lock drops the 0x10 bit and
    // returns 0xB, and the pegged test returns exactly 1, not the raw bit.
    SetI(kTracker, t, 19, 0x1B);
    EXPECT_EQ(leaf.GetTrackerAxisLock(t), 0xB);
    EXPECT_EQ(leaf.GetTrackerIsPegged(t), 1);
    // Only the sign bit counts. 0x7fffffff has every other bit set and is not golden, while
    // 0x80000000 has the sign bit alone and is.
    for (const int flags : {-1, 0, 0x7fffffff, int(0x80000000)}) {
        SetI(kTracker, t, 26, flags);
        EXPECT_EQ(leaf.TrackerIsGolden(t), flags < 0) << flags;
    }

    MakeList(DT_CHAR, kShot, 0, 33, uint8_t{0});
    // 200 does not fit a signed byte and would read as -56 there. Entry 3 was not written, so it
    // gives the 0 passed to MakeList.
    SetRecord(DT_CHAR, uint8_t{200}, kShot, 0, 33, 4);
    EXPECT_EQ(leaf.GetShotSkipFrame(0, 4), 200) << "unsigned bytes";
    EXPECT_EQ(leaf.GetShotSkipFrame(0, 3), 0);
    MakeList(DT_CHAR, kObject, 0, 139, int8_t{0});
    // The same DT_CHAR type holds signed values in this list: -2 read as an unsigned byte would
    // come back as 254. The parameter number comes first in this getter and the object second.
    SetRecord(DT_CHAR, int8_t{-2}, kObject, 0, 139, 5);
    EXPECT_EQ(leaf.GetObjAdvLensParmMode(5, 0), -2) << "signed bytes";
    MakeList(DT_INT, kShot, 0, 102, int32_t{0});
    // 0x10041 has bit 16 set, so a read of one or two bytes would lose it and return 0x41.
    SetRecord(DT_INT, int32_t{0x10041}, kShot, 0, 102, 2);
    EXPECT_EQ(leaf.GetStereoAxisLock(0, 2), 0x10041) << "4-byte lock words";
    MakeList(DT_INT, kObject, 0, 41, int32_t{0});
    // The list stores the full word 0x7123, and the getter masks it with 0xFFF, which leaves
    // 0x123.
    SetRecord(DT_INT, int32_t{0x7123}, kObject, 0, 41, 6);
    EXPECT_EQ(leaf.GetSolverAxisLock(0, 6), 0x123) << "low 12 bits";

    MakeList(DT_INDIV, kTracker, t, 31, IndividualPathRecord{0, 0, 0, 0});
    // The first member is the getter's return value and the next three are the position. As 0.5 is
    // exact in a float, the comparison with the double needs no tolerance.
    SetRecord(DT_INDIV, IndividualPathRecord{2, 0.5f, -1, 4}, kTracker, t, 31, 3);
    Vector p;
    EXPECT_EQ(leaf.GetTrackerIndividualPath(t, 3, &p), 2);
    EXPECT_EQ(p.x, 0.5);
    // The position is optional: with a null pointer the getter still returns the status.
    EXPECT_EQ(leaf.GetTrackerIndividualPath(t, 3, nullptr), 2);
    // The length counts entries from 0, so writing index 3 makes it 4, although entries 0 to 2
    // were not set here.
    EXPECT_EQ(leaf.GetTrackerIndividualPathLength(t), 4);

    KeyAccessor weights(1, &app, kTracker, t, 29);
    // Old keys go first, so that the next call leaves a single key. One key is a constant weight
    // and counts as not animated; the second key, on frame 10, changes the answer to 1.
    weights.DeleteKeys(0, 8, 0);
    weights.SetKeyDbl(0, 1.0);
    EXPECT_EQ(leaf.IsTrackerWeightAnimated(t), 0);
    weights.SetKeyDbl(10, 2.0);
    EXPECT_EQ(leaf.IsTrackerWeightAnimated(t), 1);
}

TEST_F(LeafPhaseReads, FieldOfViewKeysClampToTheListAndKeySearchFindsExactFrames) {
    // The record given to MakeList is the prototype, which answers while the list is empty. Its
    // first member is the field of view, the second is the getter's return value and the third is
    // the key type.
    MakeList(DT_FOVKEY, kObject, 0, 10, FovKey{0.7, 9, 4});
    double fov = 0;
    EXPECT_EQ(leaf.GetObjSeedFOV(0, 9, fov), 9) << "an empty list reads the prototype";
    EXPECT_EQ(fov, 0.7);
    // Key k holds 0.1 * k, so the last one, key 4, holds 0.4. That is what a request for frame 9
    // must return, together with the 2 stored in these keys instead of the prototype's 9.
    for (int k = 0; k < 5; ++k) SetRecord(DT_FOVKEY, FovKey{0.1 * k, 2, k}, kObject, 0, 10, k);
    EXPECT_EQ(leaf.GetObjSeedFOV(0, 9, fov), 2);
    EXPECT_DOUBLE_EQ(fov, 0.4) << "past the end: the last key";
    EXPECT_EQ(leaf.GetObjSeedFOVKeyType(0, 3), 3);
    EXPECT_EQ(leaf.GetObjSeedFOVKeyType(0, 9), 4) << "key types past the end read the prototype";

    // Field 141 is read as lens parameter 1 of object 0, field 268 as its anamorph distance and
    // field 92 as stereo channel 2 of shot 0. The three get the same keys, so one table of
    // searches serves them all.
    MakeChannel(&app, kObject, 0, 141, GenKey{{0, 0, 0}, -1, 1});
    MakeChannel(&app, kObject, 0, 268, GenKey{{0, 0, 0}, -1, 1});
    MakeChannel(&app, kShot, 0, 92, GenKey{{0, 0, 0}, -1, 1});
    for (int k = 0; k < 3; ++k) {
        // The second member is the frame, which puts the keys on frames 0, 10 and 20.
        const GenKey key = {{1, 0, 0}, 10 * k, 1};
        for (const auto& [root, field] : {std::pair{kObject, 141}, {kObject, 268}, {kShot, 92}})
            SetRecord(DT_GENKEY, key, root, 0, field, k);
    }
    EXPECT_EQ(leaf.ObjAdvLensParmNumKey(1, 0), 3);
    EXPECT_EQ(leaf.ObjAnamorphDistanceNumKey(0), 3);
    // Only an exact frame gives an index. Frame 15 lies between two keys and returns -1, just as
    // frames before the first key and after the last one do.
    const struct { int frame, index; } kSearches[] = {{10, 1}, {15, -1}, {0, 0}, {20, 2}, {-5, -1}, {25, -1}};
    for (const auto& s : kSearches) {
        SCOPED_TRACE(s.frame);
        EXPECT_EQ(leaf.ObjAdvLensParmKeyIdx(1, 0, s.frame), s.index);
        EXPECT_EQ(leaf.ObjAnamorphDistanceKeyIdx(0, s.frame), s.index);
        EXPECT_EQ(leaf.ShotStereoChanValueKeyIdx(2, 0, s.frame), s.index);
    }
    EXPECT_EQ(leaf.ObjAdvLensParmKeyIdx(2, 0, 10), -1) << "no keys";
}

TEST_F(LeafPhaseReads, KeyedChannelsAtFrameLists) {
    MakeChannel(&app, kObject, 0, 42, GenKey{{0, 0, 0}, -1, 1});
    KeyAccessor weights(1, &app, kObject, 0, 42);
    weights.SetKeyDbl(0, 60);
    weights.SetKeyDbl(10, 80);
    int frames[] = {0, 10};
    // Starting at -1 makes an entry that was not filled show up, since neither the keys nor the
    // weights are negative.
    double out[2] = {-1, -1};
    EXPECT_EQ(leaf.FetchKeyed(out, frames, 2, 0, kObject, 0, 42), 0);
    EXPECT_EQ(out[1], 80);
    // The fourth argument asks for weights instead of raw keys. A key is taken as decibels with 60
    // as unity, 10^((key - 60) / 20), so 60 gives 1 and 80 gives 10.
    pass.FetchKeyed(out, frames, 2, 1, kObject, 0, 42);
    EXPECT_DOUBLE_EQ(out[0], 1.0) << "decibel weights";
    EXPECT_DOUBLE_EQ(out[1], 10.0);
}

// Stereo queries are made before and after a pair exists, then the selection list is read before
// and after a change.
TEST_F(LeafPhaseReads, StereoEyesAndSelection) {
    EXPECT_EQ(leaf.StereoLeft(0), -1) << "outside a pair";
    EXPECT_EQ(leaf.StereoRight(0), -1);
    EXPECT_EQ(leaf.InStereoPair(0), 0);
    // The new camera is addressed in two ways: as shot 1 when its stereo field is set, and by its
    // object index in the queries. Field 69 holds 1 for the left eye and 2 for the right, and
    // either camera of the pair can be asked for both.
    const Pint right = app.NewCamera();
    SetI(kShot, 0, 69, 1);
    SetI(kShot, 1, 69, 2);
    EXPECT_EQ(leaf.OtherStereo(0), right);
    EXPECT_EQ(leaf.InStereoPair(right), 1);
    EXPECT_EQ(leaf.StereoLeft(0), 0);
    EXPECT_EQ(leaf.StereoLeft(right), 0);
    EXPECT_EQ(leaf.StereoRight(0), right);
    EXPECT_EQ(leaf.StereoRight(right), right);

    const TkInt a = app.NewTracker(0), b = app.NewTracker(0);
    app.SetActiveObject(0, 1);
    // This first read matters: the selection that follows makes its result out of date, so the
    // next count is right only if the phase notices the change.
    EXPECT_EQ(leaf.NSelected(), 0);
    app.SetSelected(b, 1);
    // An assertion, because the reads by position below make sense only with exactly one tracker
    // selected. Position 1 is then past the end and gives -1.
    ASSERT_EQ(leaf.NSelected(), 1) << "a stale selection is reloaded";
    EXPECT_EQ(leaf.Selected(0), b);
    EXPECT_EQ(leaf.Selected(1), -1);
    EXPECT_EQ(leaf.IsSelected(a), 0);
}

TEST_F(LeafPhaseReads, IdentityRunAndStageTests) {
    RString s;
    leaf.GetKindName(s);
    EXPECT_STREQ(s.Text(), "LeafKind");
    leaf.GetPhaseName(s);
    EXPECT_STREQ(s.Text(), "LeafPhase");
    leaf.GetPhaseDescription(s);
    EXPECT_STREQ(s.Text(), "Read-only Access to 'Regular' Scene");
    pass.GetKindName(s);
    EXPECT_STREQ(s.Text(), "PassThruKind");
    pass.GetPhaseName(s);
    EXPECT_STREQ(s.Text(), "Overall Scene");
    pass.GetPhaseDescription(s);
    EXPECT_STREQ(s.Text(), "Access to 'Regular' Scene");
    // Both phases must share these defaults, so they are checked through base pointers. The casts
    // give the braced list a single element type.
    for (Phase* phase : {static_cast<Phase*>(&leaf), static_cast<Phase*>(&pass)}) {
        phase->GetInputName(0, s);
        EXPECT_STREQ(s.Text(), "Source");
        phase->GetInputName(12, s);
        EXPECT_STREQ(s.Text(), "In12");
        // The string still holds "In12" at this point, so an empty result shows that the getter
        // overwrites it.
        phase->GetCategory(s);
        EXPECT_STREQ(s.Text(), "");
        // A pointer that is neither null nor valid: the call must set it to null itself. It is not
        // dereferenced here.
        GUITxSpec* list = reinterpret_cast<GUITxSpec*>(1);
        EXPECT_EQ(phase->GetUISpec(list, 0), 0);
        EXPECT_EQ(list, nullptr);
        EXPECT_EQ(phase->Upgrade(), 0);
        EXPECT_EQ(phase->ModifyFetchKeyed(), 0);
        EXPECT_EQ(phase->GetPhaseKind(), -1);
        EXPECT_EQ(phase->MyPhaseNo(), -1);
        EXPECT_EQ(phase->GetUniqueID() + phase->GetIsRoot() + phase->NInput() + phase->CrankMe(), 0);
        EXPECT_EQ(phase->GetInput(0), nullptr);
        EXPECT_EQ(phase->HasBeenRun() + phase->RunMyself(), 2);
    }
    // The leaf phase answers 1 to each of these codes, whatever their sign or size, and 0 to code
    // 100.
    for (const int code : {99, -3, 1, 7}) EXPECT_EQ(leaf.TestSF(code), 1) << code;
    EXPECT_EQ(leaf.TestSF(100), 0);
    // Code 5 depends on scene field 62 in the pass phase only. With the field at 0 the leaf still
    // answers 1 and the pass answers 0; with the field at 1 both answer 1.
    SetI(kScene, -1, 62, 0);
    EXPECT_EQ(leaf.TestSF(5), 1);
    EXPECT_EQ(pass.TestSF(5), 0) << "the scene's texture switch";
    SetI(kScene, -1, 62, 1);
    EXPECT_EQ(pass.TestSF(5), 1);
    EXPECT_EQ(pass.TestSF(6), 0) << "a fresh instance assigns no coordinate systems";
    EXPECT_EQ(pass.TestSF(8), 1);
    EXPECT_EQ(pass.TestSF(100), 0);

    SetD(kObject, 0, 12, 0.5);
    EXPECT_EQ(leaf.Run(), 1);
    EXPECT_EQ(leaf.GetObjDistort(0), 0.5) << "a leaf run changes nothing";
}

}  // namespace
