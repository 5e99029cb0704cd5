/*
 * Checks what creating a tracker writes to a scene and what it leaves alone. The first test
 * compares the whole record, field by field, with tables of types and defaults; the others follow
 * numbering, identifiers, object membership, caches, undo and the reset of the planar fields. Each
 * test works on a scene of its own, made by TrackedScene, and reads results back by the path table
 * 2, tracker, field. Defaults that depend on preferences are looked up in the preference table,
 * and the last test changes the stored preferences to show that new trackers follow them.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <vector>

#include "Mave/Base/RString.h"
#include "Mave/Main/facets/BinAccessor.h"
#include "Mave/Main/facets/KeyAccessor.h"
#include "Mave/Main/prefs/PrefDefaults.h"
#include "Mave/Main/scene/Datum.h"
#include "Mave/Main/scene/ListHdr.h"
#include "Mave/Main/scene/RUID.h"
#include "Mave/Main/tracker/TrackerCache.h"
#include "TrackedScene.h"
#include "TrackerPrefsTest.h"

namespace {

// Expected values are taken from the table of defaults, so they follow a change made there. A
// number without an entry gives 0.
double Pref(int number) {
    const PrefDefault* found = FindPrefDefault(number);
    return found ? found->value : 0;
}

// Copies the object's whole memory, so the later memcmp covers every byte of a prototype and not
// just chosen members.
template <class T>
std::vector<unsigned char> Bytes(const T& value) {
    std::vector<unsigned char> bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

// A prototype is a hard key at frame -1, which sets it apart from a real key such as the weight's
// at frame 0.
std::vector<unsigned char> Channel(double v0, double v1) { return Bytes(GenKey{{v0, v1, 0}, -1, 1}); }

const std::vector<unsigned char> kBins = Bytes(uint32_t{0xFFFFFFFFu});

struct ListCase {
    int field;
    int type;
    std::vector<unsigned char> prototype;
};

// Every list of a new record, with its type and prototype.
std::vector<ListCase> ListCases() {
    // One element of list 89 is nine doubles, 72 bytes, although the list's type is DT_DBL: the
    // element size cannot be derived from the type alone.
    struct Drift {
        double v[9];
    };
    const Drift noDrift = {{0, 0, 0, 0, 0, 0, 0, 0, DBL_MAX}};
    const double origin[3] = {0, 0, 0};
    const double noPoint[2] = {0, 0};
    std::vector<ListCase> cases = {
        {1, DT_ENAKEY, kBins},
        {2, DT_SN_KEY, Bytes(TrackerKey{-1, 0, 0})},
        {3, DT_SN_HIST, Bytes(TrackerHistory{0, 0, 0, 0})},
        {5, DT_GENKEY, Channel(0.02, 0.01125)},
        {7, DT_GENKEY, Channel(0.015, 0.02)},
        {29, DT_GENKEY, Channel(1.0, 0)},
        {31, DT_INDIV, Bytes(TrackerPathPoint{0, 0, 0, 0})},
        {37, DT_GENKEY, Channel(0, 0)},
        {38, DT_ENAKEY, kBins},
        {56, DT_PNT, Bytes(noPoint)},
        {57, DT_CHAR, {0}},
        {74, DT_GENKEY, Channel(Pref(257), 0)},
        {75, DT_GENKEY, Channel(0, Pref(258))},
        {76, DT_GENKEY, Channel(1.0, 0)},
        {77, DT_GENKEY, Channel(1.0, 0)},
        {78, DT_GENKEY, Channel(1.0, 0)},
        {79, DT_ENAKEY, kBins},
        {89, DT_DBL, Bytes(noDrift)},
    };
    // The four corners take consecutive fields: 44 to 47, 48 to 51 and 52 to 55. These 12 lists
    // and the 18 above make 30.
    for (int corner = 0; corner < 4; ++corner) {
        cases.push_back({44 + corner, DT_GENKEY, Channel(0, 0)});
        cases.push_back({48 + corner, DT_GENKEY, Channel(0, 0)});
        cases.push_back({52 + corner, DT_VEC, Bytes(origin)});
    }
    return cases;
}

TEST(NewTracker, WritesEveryFieldWithItsDefault) {
    TrackedScene scene;
    const TkInt t = scene.NewTracker(1);
    ASSERT_EQ(t, 0);
    ASSERT_EQ(scene.GetSafeType(2, t), DT_NOD);

    // Field 13 holds the object passed to NewTracker, so its 1 comes from the call above and is
    // not a fixed default.
    const struct {
        int field;
        int value;
    } kInts[] = {{4, int(Pref(422))},
                 {9, 0},
                 {12, 0},
                 {13, 1},
                 {14, 0},
                 {15, 0},
                 {18, 0},
                 {19, 0},
                 {21, 0},
                 {22, 0},
                 {24, -1},
                 {26, -1},
                 {27, -1},
                 {28, 0},
                 {30, 1},
                 {32, 0x818283},
                 {33, 1},
                 {34, 0},
                 {35, 0},
                 {36, 0},
                 {39, 0x818283},
                 {41, 1},
                 {42, 0},
                 {62, 4},
                 {63, 4},
                 {64, 0},
                 {65, 0},
                 {66, 0},
                 {67, 0},
                 {68, 0},
                 {73, 0},
                 {86, 1},
                 {87, 5}};
    for (const auto& c : kInts) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(scene.GetSafeType(2, t, c.field), DT_INT);
        EXPECT_EQ(scene.GetLength(2, t, c.field), 4);
        EXPECT_EQ(scene.GetI(2, t, c.field), c.value);
    }

    const struct {
        int field;
        double value;
    } kDoubles[] = {{10, 1.0},   {11, 0.0},       {23, 0.0},  {25, 0.0},       {59, 0.04363323129985824},
                    {60, 0.015}, {61, 0.015},     {69, 0.12}, {70, 0.5},       {71, 0.02},
                    {72, 0.0},   {81, Pref(418)}, {82, 0.0},  {83, Pref(420)}, {84, Pref(421)},
                    {85, 90.0},  {88, 0.0}};
    // Exact comparison is intended: the defaults are stored and read back without arithmetic.
    for (const auto& c : kDoubles) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(scene.GetSafeType(2, t, c.field), DT_DBL);
        EXPECT_EQ(scene.GetLength(2, t, c.field), 8);
        EXPECT_EQ(scene.GetD(2, t, c.field), c.value);
    }

    for (const ListCase& c : ListCases()) {
        SCOPED_TRACE(c.field);
        // Has to stop the test on a mismatch, because the node is cast to a list header next.
        ASSERT_EQ(scene.GetSafeType(2, t, c.field), DT_LIS);
        const ListHdr* list = static_cast<const ListHdr*>(scene.GetNode(2, t, c.field));
        EXPECT_EQ(list->type, c.type);
        // The memcmp below reads list->size bytes from both sides; with a different size it could
        // run past the expected prototype.
        ASSERT_EQ(list->size, static_cast<int>(c.prototype.size()));
        // Only the weight channel starts with a key; the other lists are empty and offer nothing
        // but their prototype.
        EXPECT_EQ(list->count, c.field == 29 ? 1 : 0);
        EXPECT_EQ(std::memcmp(list->prototype, c.prototype.data(), list->size), 0);
    }
    // The weight channel's one key: {1, 0, 0} at frame 0, hard.
    const GenKey unitWeight = {{1.0, 0, 0}, 0, 1};
    EXPECT_EQ(std::memcmp(scene.GetQuickListPtr(DT_GENKEY, 32, 2, t, 29, 0), &unitWeight, 32), 0);

    RString text;
    scene.GetRS(text, 2, t, 0);
    EXPECT_STREQ(text.Text(), "Tracker1");
    EXPECT_EQ(scene.GetSafeType(2, t, 80), DT_STR);
    scene.GetRS(text, 2, t, 80);
    EXPECT_STREQ(text.Text(), "");
    for (int field : {17, 20}) {
        EXPECT_EQ(scene.GetSafeType(2, t, field), DT_VEC);
        EXPECT_EQ(scene.GetLength(2, t, field), 24);
    }
    EXPECT_EQ(scene.GetSafeType(2, t, 43), DT_PNT);
    const double half[2] = {0.5, 0.5};
    ASSERT_EQ(scene.GetLength(2, t, 43), 16);
    EXPECT_EQ(std::memcmp(static_cast<const Datum*>(scene.GetNode(2, t, 43))->data, half, 16), 0);
    EXPECT_EQ(scene.GetSafeType(2, t, 16), DT_RUID);
    EXPECT_NE(scene.GetRUID(2, t, 16), 0);
    EXPECT_EQ(scene.GetSafeType(2, t, 58), DT_RUID);
    // A new tracker names itself in field 58; InitPlanarPortion restores the same state.
    EXPECT_EQ(scene.GetRUID(2, t, 58), scene.GetRUID(2, t, 16));
    EXPECT_EQ(scene.GetSafeType(2, t, 40), DT_NOD);
    EXPECT_EQ(scene.GetCount(2, t, 40), 0);
    // Fields 6 and 8 hold no data but still count towards the record's length.
    EXPECT_EQ(scene.GetSafeType(2, t, 6), DT_NUL);
    EXPECT_EQ(scene.GetSafeType(2, t, 8), DT_NUL);
    // The 33 integers, 17 doubles and 30 lists of the tables and the 10 fields checked singly add
    // up to 90, so no field goes unchecked. A new field needs an entry above as well as a new
    // count here.
    EXPECT_EQ(scene.GetCount(2, t), 90);
}

TEST(NewTracker, NumbersFromSceneFieldZero) {
    TrackedScene scene;
    const int32_t stale = 57;
    // A leftover number in a scene without trackers: the first tracker must still be called
    // Tracker1 and set the stored number to 2.
    scene.Set(DT_INT, &stale, 4, 0, 0);
    RString name;
    const struct {
        const char* name;
        int next;
    } kExpected[] = {{"Tracker1", 2}, {"Tracker2", 3}, {"Tracker3", 4}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const TkInt t = scene.NewTracker(0);
        EXPECT_EQ(t, i);
        scene.GetRS(name, 2, t, 0);
        EXPECT_STREQ(name.Text(), kExpected[i].name);
        // Scene field 0 holds the number for the next tracker, one more than the number just used.
        EXPECT_EQ(scene.GetI(0, 0), kExpected[i].next);
    }
    // Only the first tracker of a scene ignores the stored number.
    scene.Set(DT_INT, &stale, 4, 0, 0);
    // Three trackers exist by now, so the stored 57 is taken as it stands.
    scene.GetRS(name, 2, scene.NewTracker(0), 0);
    EXPECT_STREQ(name.Text(), "Tracker57");
}

TEST(NewTracker, IdentifiersAscendAlsoWithinOneTick) {
    TrackedScene scene;
    const TkInt first = scene.NewTracker(0);
    // A high-water mark far ahead of the clock: every new identifier is the previous one plus one.
    RUID_high_water = scene.GetRUID(2, first, 16) + (RUID{1} << 50);
    // Copied because the following calls move the mark on; tracker t, counted from 1, must get
    // mark + t.
    const RUID mark = RUID_high_water;
    // Alternates between two objects to show that they share one sequence of identifiers.
    for (int i = 0; i < 4; ++i) scene.NewTracker(i % 2);
    for (int t = 1; t < 5; ++t) EXPECT_EQ(scene.GetRUID(2, t, 16), mark + t);
    // The lookup must also find tracker 0, whose identifier was made before the jump.
    for (int t = 0; t < 5; ++t) EXPECT_EQ(scene.GetTrackerByID(scene.GetRUID(2, t, 16)), t);
}

TEST(NewTracker, ReadsAsANewTrackerThroughTheAccessors) {
    TrackedScene scene;
    const TkInt t = scene.NewTracker(0);
    EXPECT_EQ(scene.GetCount(2, t, 1), 0);  // no enable bin: off at every frame
    EXPECT_EQ(scene.GetCount(2, t, 2), 0);
    EXPECT_EQ(scene.GetCount(2, t, 3), 0);
    // Covers frames before, at and far after frame 0. The weight's single key holds in both
    // directions, while the channels without keys answer with their prototype's values at any
    // frame.
    for (int frame : {-10, 0, 7, 100000}) {
        SCOPED_TRACE(frame);
        EXPECT_EQ(KeyAccessor(1, &scene, 2, t, 29).GetDbl(frame), 1.0);
        const QvPoint size = KeyAccessor(2, &scene, 2, t, 5).GetPt(frame);
        EXPECT_EQ(size.x, 0.02);
        EXPECT_EQ(size.y, 0.01125);
        const QvPoint search = KeyAccessor(2, &scene, 2, t, 7).GetPt(frame);
        EXPECT_EQ(search.x, 0.015);
        EXPECT_EQ(search.y, 0.02);
        const QvPoint offset = KeyAccessor(2, &scene, 2, t, 37).GetPt(frame);
        EXPECT_EQ(offset.x, 0);
        EXPECT_EQ(offset.y, 0);
    }
}

TEST(NewTracker, JoinsItsObjectAndTheCaches) {
    TrackedScene scene(3);
    scene.NewTracker(2);
    scene.NewTracker(0);
    scene.NewTracker(2);
    // An object lists its trackers by their index in the scene, in order of creation; object 1 got
    // none and stays empty.
    EXPECT_EQ(scene.TrackerList(0), std::vector<int>({1}));
    EXPECT_EQ(scene.TrackerList(1), std::vector<int>());
    EXPECT_EQ(scene.TrackerList(2), std::vector<int>({0, 2}));
    ASSERT_EQ(scene.caches.count, 3);
    // Caches run parallel to the tracker table: the cache at index t carries the identifier of
    // tracker t, whichever object the tracker belongs to.
    for (int t = 0; t < 3; ++t) EXPECT_EQ(scene.caches[t]->id, scene.GetRUID(2, t, 16));
}

TEST(NewTracker, ObjectOutsideTheTableLeavesTheObjectsAlone) {
    // An edit through object -1 would end at root table 3 and replace it.
    for (Pint bad : {-1, 2, 1000}) {
        SCOPED_TRACE(bad);
        // A fresh scene per value keeps the expected index at 0. With two objects, 2 is the first
        // number past the end.
        TrackedScene scene(2);
        const TkInt t = scene.NewTracker(bad);
        EXPECT_EQ(t, 0);
        // The tracker is created all the same and records the number it was given, though no
        // object lists it.
        EXPECT_EQ(scene.GetI(2, t, 13), bad);
        ASSERT_EQ(scene.GetSafeType(3), DT_NOD);
        EXPECT_EQ(scene.GetCount(3), 2);
        EXPECT_EQ(scene.TrackerList(0), std::vector<int>());
        EXPECT_EQ(scene.TrackerList(1), std::vector<int>());
    }
}

TEST(NewTracker, MakesTheTrackersTableOnlyWhereNoneIs) {
    TrackedScene scene;
    const int32_t damaged = 5;
    scene.Set(DT_INT, &damaged, 4, 2);
    // Something other than a table already sits at root 2, so creation gives up with -1 and must
    // not replace it, nor enter a tracker in the object's list.
    EXPECT_EQ(scene.NewTracker(0), -1);
    EXPECT_EQ(scene.GetSafeType(2), DT_INT);
    EXPECT_EQ(scene.GetI(2), 5);
    EXPECT_EQ(scene.TrackerCount(), 0);
    EXPECT_EQ(scene.TrackerList(0), std::vector<int>());
}

TEST(NewTracker, UndoRemovesTheWholeRecord) {
    TrackedScene scene;
    scene.NewTracker(0);
    scene.Accept("first");
    scene.NewTracker(0);
    scene.Accept("second");
    // Accept closed each creation as one step, so a single undo takes back the second record, the
    // next number (from 3 to 2) and the entry in the object's list together.
    ASSERT_EQ(scene.UndoStep(), 1);
    EXPECT_EQ(scene.GetCount(2), 1);
    EXPECT_EQ(scene.GetI(0, 0), 2);
    EXPECT_EQ(scene.TrackerList(0), std::vector<int>({0}));
    ASSERT_EQ(scene.RedoStep(), 1);
    EXPECT_EQ(scene.GetCount(2), 2);
    // Redo must bring back the complete record, not just its place in the table.
    EXPECT_EQ(scene.GetCount(2, 1), 90);
}

TEST(InitPlanarPortion, ResetsThePlanarFields) {
    TrackedScene scene;
    const TkInt t = scene.NewTracker(0);
    // The values set here differ from the defaults, so each check after the reset can only pass if
    // InitPlanarPortion wrote the field.
    const int32_t flags = 0x5f;
    const double range = 0.3;
    const GenKey corner = {{0.25, -0.5, 0}, 4, 1};
    scene.Set(DT_INT, &flags, 4, 2, t, 41);
    scene.Set(DT_DBL, &range, 8, 2, t, 59);
    scene.Set(DT_GENKEY, &corner, 32, 2, t, 45, 0);
    // An identifier other than the tracker's own, so that the reset of field 58 shows.
    const RUID front = scene.GetRUID(2, t, 16) + 1000;
    scene.Set(DT_RUID, &front, 8, 2, t, 58);

    scene.InitPlanarPortion(t);
    EXPECT_EQ(scene.GetI(2, t, 41), 1);
    EXPECT_EQ(scene.GetD(2, t, 59), 0.04363323129985824);
    // Resetting a corner channel means emptying its list, not adding a key with the default value.
    EXPECT_EQ(scene.GetCount(2, t, 45), 0);
    EXPECT_EQ(scene.GetRUID(2, t, 58), scene.GetRUID(2, t, 16));
    // A tracker that does not exist: nothing is written anywhere.
    scene.InitPlanarPortion(-1);
    // The scene has one tracker, so 1 is the first index past the end. The count below shows that
    // no record was made for it.
    scene.InitPlanarPortion(1);
    EXPECT_EQ(scene.GetCount(2), 1);
    EXPECT_EQ(scene.GetSafeType(2), DT_NOD);
}

// New trackers with the User source's preferences loaded, changed by the test.
using NewTrackerPrefs = TrackerPrefsTest;

TEST_F(NewTrackerPrefs, TakesItsSettingsFromThePreferenceStore) {
    ASSERT_EQ(wfpresets->OpenEdit(), 1);
    // The value comes first and the preference number second, here and in SetD below.
    prefs->intSetI(3, 422);
    const struct {
        int number;
        double value;
    } kPrefs[] = {{257, 0.3}, {258, 0.4}, {418, 0.2}, {420, 0.25}, {421, 0.8}};
    for (const auto& p : kPrefs) prefs->SetD(p.value, p.number);
    // Accepted before the tracker is made, since the settings are taken over at creation.
    prefs->Accept("tracker preferences");

    TrackedScene scene;
    const TkInt t = scene.NewTracker(0);
    EXPECT_EQ(scene.GetI(2, t, 4), kTrackerSymmetric);
    // Lists 74 and 75 have no keys yet, so these reads show that the preferences went into the
    // prototypes: 257 into the first component of 74, 258 into the second of 75.
    EXPECT_EQ(KeyAccessor(1, &scene, 2, t, 74).GetDbl(0), 0.3);
    EXPECT_EQ(KeyAccessor(2, &scene, 2, t, 75).GetPt(0).y, 0.4);
    EXPECT_EQ(scene.GetD(2, t, 81), 0.2);
    EXPECT_EQ(scene.GetD(2, t, 83), 0.25);
    EXPECT_EQ(scene.GetD(2, t, 84), 0.8);
}

}  // namespace
