/*
 * Checks the record that a new shot starts with and the accessors that read, edit and reset it.
 * The largest test goes through the record by kind of field and notes the field numbers it has
 * seen, so that the remaining slots can be tested as absent. The later tests change channels
 * through the setters or write keys straight into them, then look at interpolation, key deletion,
 * detection of animated distortion, the two resets, stereo pairing and the axis locks. They all
 * start from a scene with one fresh shot, whose channels hold a single key at frame 0 unless they
 * belong to the advanced lens coefficients.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "FacetScene.h"
#include "Mave/Base/RString.h"
#include "Mave/Main/facets/KeyAccessor.h"
#include "Mave/Main/lens/AdvLensParms.h"
#include "Mave/Main/lens/SolverLensModel.h"
#include "Mave/Main/prefs/LivePrefs.h"
#include "Mave/Main/prefs/PrefDefaults.h"
#include "Mave/Main/scene/ListHdr.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// An unknown number gives 0 instead of a null access, so a row built on a missing default expects
// 0.
double Default(int number) {
    const PrefDefault* pref = FindPrefDefault(number);
    return pref ? pref->value : 0;
}

// Node type 2 is a list, and the cast is made only after that test. A missing node or one of
// another type gives null, which callers must check before they use the list.
const ListHdr* ListAt(const Scene& scene, int i0, int i1, int i2, int i3 = -1) {
    const NodeHdr* node = scene.GetNode(i0, i1, i2, i3);
    return node && node->Type() == 2 ? static_cast<const ListHdr*>(node) : nullptr;
}

// The prototype is stored as raw bytes, so it is copied into a real key. Reading it through a cast
// pointer would depend on the alignment and type of that storage.
GenKey Prototype(const ListHdr* list) {
    GenKey key;
    std::memcpy(&key, list->prototype, sizeof key);
    return key;
}

// Values are compared exactly, because they are expected to be stored as given and not computed
// again.
void ExpectKey(const GenKey& key, const GenKey& want) {
    for (int c = 0; c < 3; ++c) EXPECT_EQ(key.v[c], want.v[c]) << "value " << c;
    EXPECT_EQ(key.frame, want.frame);
    EXPECT_EQ(key.keyType, want.keyType);
}

// The scene must be declared before the shot: members are initialised in declaration order, and
// the initialiser of the shot calls into the scene.
class ShotRecord : public ::testing::Test {
  protected:
    // Writes keys (frame, value) of the given key type straight into a channel, replacing its keys.
    void WriteKeys(int field, std::initializer_list<std::pair<int, double>> keys, int keyType) {
        const ListHdr* list = ListAt(scene, 1, shot, field);
        ASSERT_NE(list, nullptr);
        // Removes the old keys from element 0 on. Without this, writing two keys over three would
        // leave the third old key behind. The call is left out for an empty channel, where there
        // is nothing to delete.
        if (list->count) scene.Delete(list->count, 1, shot, field, 0);
        int e = 0;
        // Keys are stored in the order given, with no sorting, so callers list them by ascending
        // frame. An empty list just clears the channel.
        for (const auto& k : keys) {
            const GenKey key = {{k.second, 0, 0}, k.first, keyType};
            scene.Set(DT_GENKEY, &key, sizeof key, 1, shot, field, e++);
        }
    }
    int KeyCount(int field) { return scene.GetCount(1, shot, field); }

    FacetScene scene;
    ShInt shot = scene.NewShot();
};

TEST_F(ShotRecord, ANewShotHoldsTheRecordTable) {
    ASSERT_EQ(shot, 0);
    ASSERT_EQ(scene.GetCount(1), 1);
    // Collects the field numbers checked below. Whatever is not in it by the end has to be absent
    // from the record, so a new field in the record needs a row here too.
    std::set<int> covered;

    // The values are doubles so that rows can use Default directly; they are cast back to int for
    // the comparison.
    const struct {
        int field;
        double value;
    } kInts[] = {{2, 0},
                 {3, 9},
                 {5, 10},
                 {6, 0},
                 {7, 4},
                 {8, 0},
                 {10, 0},
                 {12, Default(12)},
                 {17, 0},
                 {18, 1},
                 {25, 0},
                 {26, 0},
                 {27, 0},
                 {38, 0},
                 {45, 0},
                 {52, 1920},
                 {53, 1080},
                 {64, 0},
                 {66, 1},
                 {67, 0},
                 {68, 10},
                 {69, 0},
                 {77, -1},
                 {81, 0},
                 {82, 0},
                 {83, 1},
                 {84, 0},
                 {85, 0},
                 {86, 0},
                 {87, 0},
                 {88, 0},
                 {89, 0},
                 {104, Default(84)},
                 {106, 0},
                 {107, Default(114)},
                 {115, 4},
                 {116, 0},
                 {118, 0},
                 {120, static_cast<double>(LensModelPref())},
                 {122, 1},
                 {129, Default(409)},
                 {130, Default(410)},
                 {131, Default(411)},
                 {135, Default(416)},
                 {136, Default(61)},
                 {139, 0},
                 {140, 0},
                 {141, 0}};
    for (const auto& v : kInts) {
        SCOPED_TRACE(v.field);
        EXPECT_EQ(scene.GetSafeType(1, shot, v.field), DT_INT);
        EXPECT_EQ(scene.GetI(1, shot, v.field), static_cast<int>(v.value));
        covered.insert(v.field);
    }

    // Exact comparison works for ratios such as 16.0 / 9 because the same division gives the same
    // double on both sides.
    const struct {
        int field;
        double value;
    } kDoubles[] = {{1, 16.0 / 9},
                    {4, 30},
                    {13, Default(13)},
                    {14, Default(5)},
                    {15, 1},
                    {16, 0},
                    {29, 0},
                    {30, 0},
                    {31, 0},
                    {32, 0},
                    {34, 16.0 / 9},
                    {35, 16.0 / 9},
                    {39, 0.375},
                    {40, 0.25},
                    {41, -135},
                    {42, 10},
                    {43, 20},
                    {44, 75},
                    {47, 2},
                    {54, 16.0 / 9},
                    {108, Default(115)},
                    {132, Default(407)},
                    {133, Default(408)},
                    {134, Default(406)},
                    {137, Default(236)},
                    {138, Default(237)}};
    for (const auto& v : kDoubles) {
        SCOPED_TRACE(v.field);
        EXPECT_EQ(scene.GetSafeType(1, shot, v.field), DT_DBL);
        EXPECT_EQ(scene.GetD(1, shot, v.field), v.value);
        covered.insert(v.field);
    }

    for (int field : {0, 71, 75, 78, 79, 80, 109, 110, 111, 112, 121, 123, 126, 127, 128}) {
        SCOPED_TRACE(field);
        EXPECT_EQ(scene.GetSafeType(1, shot, field), DT_STR);
        EXPECT_EQ(scene.GetLength(1, shot, field), 1) << "an empty text with its NUL";
        covered.insert(field);
    }
    for (int field : {105, 288, 289}) {
        EXPECT_EQ(scene.GetSafeType(1, shot, field), DT_RUID);
        covered.insert(field);
    }
    // Field 105 is the identity a shot receives when it is made, so it must not be zero. The other
    // two identity fields start out as zero.
    EXPECT_NE(scene.GetRUID(1, shot, 105), 0);
    EXPECT_EQ(scene.GetRUID(1, shot, 288), 0);
    EXPECT_EQ(scene.GetRUID(1, shot, 289), 0);

    // Type 1 is a table, as opposed to the lists of type 2. These three exist from the start but
    // have no entries.
    for (int field : {11, 74, 103}) {
        EXPECT_EQ(scene.GetSafeType(1, shot, field), 1);
        EXPECT_EQ(scene.GetCount(1, shot, field), 0);
        covered.insert(field);
    }
    EXPECT_EQ(scene.GetSafeType(7, shot), 1) << "the shot's own root table 7 entry";

    // Lists that are not keyed channels: type, record size, prototype bytes, elements.
    const int32_t arealStart[3] = {-1, 10, 5};
    // A row gives the complete prototype but just the first number of each element. That is enough
    // here, as the lists that start with elements hold one number per record.
    const struct {
        int field;
        int type;
        int size;
        std::vector<double> prototype;  // as the type's numbers
        std::vector<double> elements;
    } kLists[] = {
        {9, DT_INT, 4, {-1}, {}},
        {33, DT_CHAR, 1, {0}, {}},
        {37, DT_PNT, 16, {0, 0}, {}},
        {56, DT_VEC, 24, {0, 0, 0}, {}},
        {57, DT_VEC, 24, {0, 0, 0}, {}},
        {102, DT_INT, 4, {0}, {}},
        {142, DT_DBL, 8, {0}, {0, 0, 1, 1}},
        {151, DT_CHAR, 1, {0}, {0, 0}},
        {152, DT_CHAR, 1, {0}, {0, 0}},
        {153, DT_CHAR, 1, {0}, {0, 0}},
        {154, DT_CHAR, 1, {0}, {0, 0}},
        {155, DT_CHAR, 1, {1}, {1, 1}},
    };
    // Reads number i of a record by the list's element type. Types other than int and char are
    // read as doubles, which fits the rows above: 16 bytes are two doubles for DT_PNT and 24 bytes
    // are three for DT_VEC.
    auto number = [](const ListHdr* list, const unsigned char* record, int i) -> double {
        if (list->type == DT_INT) return reinterpret_cast<const int32_t*>(record)[i];
        if (list->type == DT_CHAR) return record[i];
        return reinterpret_cast<const double*>(record)[i];
    };
    for (const auto& l : kLists) {
        SCOPED_TRACE(l.field);
        const ListHdr* list = ListAt(scene, 1, shot, l.field);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->type, l.type);
        EXPECT_EQ(list->size, l.size);
        for (size_t i = 0; i < l.prototype.size(); ++i)
            EXPECT_EQ(number(list, list->prototype, i), l.prototype[i]);
        // This has to stop the test on a mismatch, since the loop below indexes the expected
        // elements by the list's own count.
        ASSERT_EQ(list->count, static_cast<int>(l.elements.size()));
        for (int e = 0; e < list->count; ++e) EXPECT_EQ(number(list, list->Record(e), 0), l.elements[e]);
        covered.insert(l.field);
    }
    for (int field : {36, 73}) {
        const ListHdr* list = ListAt(scene, 1, shot, field);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->type, DT_AREALMAP);
        // A fatal check, because the loop below reads the prototype up to byte 1571.
        ASSERT_EQ(list->size, 1572);
        EXPECT_EQ(list->count, 0);
        // The three 32-bit numbers take the first 12 bytes. The loop then starts at byte 12 and
        // requires the rest to be zero.
        EXPECT_EQ(std::memcmp(list->prototype, arealStart, sizeof arealStart), 0);
        for (int i = 12; i < 1572; ++i) ASSERT_EQ(list->prototype[i], 0) << "byte " << i;
        covered.insert(field);
    }

    // Keyed channels: the prototype they are made with and the one key the resets leave at frame 0.
    const double q = kPi / 4;
    // In these rows the key repeats the values and key type of its prototype. They differ in the
    // frame alone: -1 in the prototype and 0 in the key.
    const struct {
        int field;
        GenKey prototype;
        GenKey key;
    } kChannels[] = {
        {19, {{1, 0, 0}, -1, 1}, {{1, 0, 0}, 0, 1}},         {20, {{0, 0, 0}, -1, 1}, {{0, 0, 0}, 0, 1}},
        {21, {{0, 0.5, 1}, -1, 0}, {{0, 0.5, 1}, 0, 0}},     {22, {{0, 0, 0}, -1, 0}, {{0, 0, 0}, 0, 0}},
        {23, {{0, 0, 0}, -1, 1}, {{0, 0, 0}, 0, 1}},         {24, {{1, 0, 0}, -1, 1}, {{1, 0, 0}, 0, 1}},
        {28, {{0, 0, 0}, -1, 1}, {{0, 0, 0}, 0, 1}},         {46, {{4, 0, 0}, -1, 1}, {{4, 0, 0}, 0, 1}},
        {48, {{0, 0, 0}, -1, 0}, {{0, 0, 0}, 0, 0}},         {49, {{1, 0, 0}, -1, 0}, {{1, 0, 0}, 0, 0}},
        {50, {{0, 0, 0}, -1, 0}, {{0, 0, 0}, 0, 0}},         {51, {{q, 0, 0}, -1, 1}, {{q, 0, 0}, 0, 1}},
        {65, {{0, 0, 0}, -1, 1}, {{0, 0, 0}, 0, 1}},         {70, {{0, 0, 0}, -1, 1}, {{0, 0, 0}, 0, 1}},
        {72, {{1, 1, 0}, -1, 0}, {{1, 1, 0}, 0, 0}},         {76, {{0, 0, 0}, -1, 1}, {{0, 0, 0}, 0, 1}},
        {90, {{0.065, 0, 0}, -1, 1}, {{0.065, 0, 0}, 0, 1}}, {113, {{0, 0, 0}, -1, 1}, {{0, 0, 0}, 0, 1}},
        {114, {{0, 0, 0}, -1, 1}, {{0, 0, 0}, 0, 1}},        {117, {{0, 0, 0}, -1, 1}, {{0, 0, 0}, 0, 1}},
        {119, {{0, 0, 0}, -1, 1}, {{0, 0, 0}, 0, 1}},        {124, {{1, 0, 0}, -1, 1}, {{1, 0, 0}, 0, 1}},
        {125, {{1, 0, 0}, -1, 1}, {{1, 0, 0}, 0, 1}},
    };
    std::vector<std::pair<int, std::pair<GenKey, GenKey>>> channels;
    for (const auto& c : kChannels) channels.push_back({c.field, {c.prototype, c.key}});
    // Channel 90 is in the table above because it starts at 0.065. Its five neighbours, 91 to 95,
    // start at zero, and the six channels 96 to 101 start at 60.
    for (int k = 1; k < 6; ++k) channels.push_back({90 + k, {{{0, 0, 0}, -1, 1}, {{0, 0, 0}, 0, 1}}});
    for (int k = 0; k < 6; ++k) channels.push_back({96 + k, {{{60, 0, 0}, -1, 1}, {{60, 0, 0}, 0, 1}}});
    for (const auto& c : channels) {
        SCOPED_TRACE(c.first);
        const ListHdr* list = ListAt(scene, 1, shot, c.first);
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->type, DT_GENKEY);
        ExpectKey(Prototype(list), c.second.first);
        ASSERT_EQ(list->count, 1);
        GenKey key;
        // The count was asserted to be 1 just before, so record 0 exists.
        std::memcpy(&key, list->Record(0), sizeof key);
        ExpectKey(key, c.second.second);
        covered.insert(c.first);
    }

    // Curve control points: two keyed points each, (0, 0)-(1, 1), curve 4 (0, 1)-(1, 1).
    for (int curve = 0; curve < 5; ++curve) {
        SCOPED_TRACE(curve);
        ASSERT_EQ(scene.GetCount(1, shot, 143 + curve), 2);
        for (int j = 0; j < 2; ++j) {
            KeyAccessor5 point(2, &scene, 1, shot, 143 + curve, j);
            ASSERT_EQ(point.keyCount, 1);
            // Frame 7 lies after the only key at frame 0, so this also shows that the point is
            // held past its last key.
            const QvPoint p = point.GetPt(7);
            EXPECT_EQ(p.x, j);
            // The condition groups as (j == 1 || curve == 4) ? 1 : 0. Curve 4 is therefore flat at
            // 1, while the others rise from 0 to 1.
            EXPECT_EQ(p.y, j == 1 || curve == 4 ? 1 : 0);
            EXPECT_EQ(point.keys[0].frame, 0);
            EXPECT_EQ(point.keys[0].keyType, 1);
        }
        covered.insert(143 + curve);
    }

    // Advanced coefficient channels of the shot's lens model, fresh; the rest absent.
    const int model = scene.GetI(1, shot, 120);
    const int count = AdvLensCoefficientCount(model);
    for (int n = 0; n < count; ++n) {
        // Coefficient channels begin at field 160 and, unlike the channels above, start without a
        // key. Their neutral value comes from the prototype alone, so it has to be right for each
        // coefficient of the model.
        const ListHdr* list = ListAt(scene, 1, shot, 160 + n);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->count, 0);
        ExpectKey(Prototype(list), {{AdvLensNeutralValue(model, n), 0, 0}, -1, 1});
        covered.insert(160 + n);
    }

    const int slots = scene.GetCount(1, shot);
    // Goes five numbers past the last slot, so the answer 0 is required both for gaps inside the
    // table and for indexes beyond its end.
    for (int field = 0; field < slots + 5; ++field) {
        if (!covered.count(field)) {
            EXPECT_EQ(scene.GetSafeType(1, shot, field), 0) << "field " << field;
        }
    }
    // Guards the test itself: if one of these gaps slipped into the covered set, the loop above
    // would skip it without notice.
    for (int field : {55, 58, 59, 60, 61, 62, 63, 148, 149, 150, 156, 157, 158, 159})
        EXPECT_FALSE(covered.count(field)) << field;
}

TEST_F(ShotRecord, NewShotsAppendWithLaterIdentities) {
    const ShInt second = scene.NewShot();
    EXPECT_EQ(second, 1);
    // Identities must grow with creation order, so the test compares them and does not depend on
    // their actual values.
    EXPECT_GT(scene.GetRUID(1, second, 105), scene.GetRUID(1, shot, 105));
    FacetScene bare;
    // Takes away the shot table itself. NewShot then returns 0, the same number a first shot would
    // get, yet creates nothing.
    bare.SetTree(nullptr, 1);
    EXPECT_EQ(bare.NewShot(), 0);
    EXPECT_EQ(bare.GetSafeType(1), 0) << "no shot table is made";
}

TEST_F(ShotRecord, ANewShotIsOneUndoableStep) {
    // Closes a step that contains the fixture's shot. Without it, the undo below could take that
    // shot away as well and the count would not be 1.
    scene.Accept("first");
    scene.NewShot();
    scene.Accept("New Shot");
    ASSERT_EQ(scene.GetCount(1), 2);
    ASSERT_EQ(scene.UndoStep(), 1);
    EXPECT_EQ(scene.GetCount(1), 1);
    ASSERT_EQ(scene.RedoStep(), 1);
    EXPECT_EQ(scene.GetCount(1), 2);
    // Redo must bring back the contents of the shot and not just its slot, so one field of the
    // second shot is read.
    EXPECT_EQ(scene.GetD(1, 1, 34), 16.0 / 9);
}

// The channel family: each getter reads its own channel, each setter and deletion edits only it.
TEST_F(ShotRecord, EachLensAndColourChannelHasItsOwnField) {
    using Get = double (ShotAccess::*)(ShInt, int);
    using Put = void (ShotAccess::*)(ShInt, int, double);
    using Del = int (ShotAccess::*)(ShInt, int, int);
    // The rows hold pointers to member functions, so one loop can drive nine channels. The reset
    // column is the value a channel has before any edit and again after deletion.
    const struct {
        const char* name;
        int field;
        double reset;
        Get get;
        Put put;
        Del del;
    } kFamily[] = {
        {"colour", 19, 1, &ShotAccess::GetShotPreColor, &ShotAccess::SetShotPreColor,
         &ShotAccess::DeleteShotPreColorKey},
        {"hue", 20, 0, &ShotAccess::GetShotPreHue, &ShotAccess::SetShotPreHue,
         &ShotAccess::DeleteShotPreHueKey},
        {"exposure", 76, 0, &ShotAccess::GetShotPreExposure, &ShotAccess::SetShotPreExposure,
         &ShotAccess::DeleteShotPreExposureKey},
        {"distortion", 23, 0, &ShotAccess::GetShotPreDistort, &ShotAccess::SetShotPreDistort,
         &ShotAccess::DeleteShotPreDistortKey},
        {"cubic", 70, 0, &ShotAccess::GetShotPreCubic, &ShotAccess::SetShotPreCubic,
         &ShotAccess::DeleteShotPreCubicKey},
        {"quartic", 119, 0, &ShotAccess::GetShotPreQuartic, &ShotAccess::SetShotPreQuartic,
         &ShotAccess::DeleteShotPreQuarticKey},
        {"scale", 24, 1, &ShotAccess::GetShotPreScale, &ShotAccess::SetShotPreScale,
         &ShotAccess::DeleteShotPreScaleKey},
        {"vertical scale", 124, 1, &ShotAccess::GetShotPreVerticalScale, &ShotAccess::SetShotPreVerticalScale,
         &ShotAccess::DeleteShotPreVerticalScaleKey},
        {"eccentricity", 125, 1, &ShotAccess::GetShotPreEccentricity, &ShotAccess::SetShotPreEccentricity,
         &ShotAccess::DeleteShotPreEccentricityKey},
    };
    for (const auto& c : kFamily) {
        SCOPED_TRACE(c.name);
        // Frames before, on and after the single key at frame 0 read the same value.
        for (int frame : {-5, 0, 100}) EXPECT_EQ((scene.*c.get)(shot, frame), c.reset);
        (scene.*c.put)(shot, 10, 7.5);
        EXPECT_EQ(KeyCount(c.field), 2);
        EXPECT_EQ((scene.*c.get)(shot, 10), 7.5);
        EXPECT_EQ((scene.*c.get)(shot, 40), 7.5) << "held after the last key";
        // Frame 5 is halfway between the key at 0 and the new one at 10. For colour that gives (1
        // + 7.5) / 2 = 4.25, and for hue 3.75.
        EXPECT_EQ((scene.*c.get)(shot, 5), (c.reset + 7.5) / 2) << "hard keys: straight line";
        // One key in the other channels proves that the setter wrote nowhere else. This holds on
        // later rounds because each round ends with its own channel back at one key.
        for (const auto& other : kFamily) {
            if (other.field != c.field) {
                EXPECT_EQ(KeyCount(other.field), 1) << other.name;
            }
        }
        // Mode 8 removes both keys in one call although frame 0 is passed, and a default key takes
        // their place.
        EXPECT_EQ((scene.*c.del)(shot, 0, 8), 1);
        EXPECT_EQ(KeyCount(c.field), 1);
        EXPECT_EQ((scene.*c.get)(shot, 10), c.reset) << "the default key from the prototype";
    }
}

TEST_F(ShotRecord, GettersFollowSplinesBetweenSmoothKeysAndLinesAtHardKeys) {
    WriteKeys(23, {{0, 0}, {10, 10}, {20, 0}}, 0);
    // With keys 10 frames apart and zero curvature at the ends, the second derivative at the
    // middle key is -12 / 40 = -0.3. Halfway along the first span the line gives 5 and the
    // curvature adds 0.3 * 100 / 16 = 1.875, hence 6.875.
    EXPECT_DOUBLE_EQ(scene.GetShotPreDistort(shot, 5), 6.875) << "one natural spline through smooth keys";
    EXPECT_EQ(scene.GetShotPreDistort(shot, 10), 10);
    EXPECT_EQ(scene.GetShotPreDistort(shot, -3), 0) << "held before the first key";
    EXPECT_EQ(scene.GetShotPreDistort(shot, 25), 0) << "held after the last key";
    WriteKeys(23, {{0, 0}, {10, 10}, {20, 0}}, 1);
    // The same three keys as hard ones give 5 here, so the key type alone makes the difference to
    // the spline above.
    EXPECT_DOUBLE_EQ(scene.GetShotPreDistort(shot, 5), 5);
    EXPECT_DOUBLE_EQ(scene.GetShotPreDistort(shot, 15), 5);
    WriteKeys(23, {}, 1);
    EXPECT_EQ(scene.GetShotPreDistort(shot, 3), 0) << "no keys: the prototype";
}

TEST_F(ShotRecord, KeyDeletionModes) {
    // Together with the reset key at frame 0, the two new keys make three. In the calls below, a
    // result of 1 goes with a default key having been put in, and 0 with none being needed.
    scene.SetShotPreHue(shot, 10, 0.5);
    scene.SetShotPreHue(shot, 20, 0.7);
    EXPECT_EQ(scene.DeleteShotPreHueKey(shot, 15, 0), 0) << "no key at the frame";
    EXPECT_EQ(KeyCount(20), 3);
    // Mode 4 removes the keys at 10 and 20 and leaves the one at 0, so the channel does not run
    // empty.
    EXPECT_EQ(scene.DeleteShotPreHueKey(shot, 10, 4), 0) << "from the frame on";
    EXPECT_EQ(KeyCount(20), 1);
    EXPECT_EQ(scene.DeleteShotPreHueKey(shot, 0, 0), 1) << "the only key goes, a default key comes";
    ASSERT_EQ(KeyCount(20), 1);
    EXPECT_EQ(scene.GetShotPreHue(shot, 99), 0);
    WriteKeys(20, {}, 1);
    EXPECT_EQ(scene.DeleteShotPreHueKey(shot, 33, 0), 1) << "an empty channel gets the default key";
    EXPECT_EQ(scene.GetNode(1, shot, 20) ? KeyCount(20) : -1, 1);
    KeyAccessor hue(1, &scene, 1, shot, 20);
    // The default key goes to frame 0 and not to frame 33, which was the frame asked for.
    EXPECT_EQ(hue.keys[0].frame, 0);
}

TEST_F(ShotRecord, ClassicAnimationIgnoresTheScale) {
    const int classic = kLensClassic;
    scene.Set(DT_INT, &classic, 4, 1, shot, 120);
    EXPECT_EQ(scene.ShotHasAnimatedPreLensDistortion(shot), 0);
    // The scale now runs from 1 to 1.2 and stays animated for the rest of the test, so the zeros
    // below also show that it does not count.
    scene.SetShotPreScale(shot, 10, 1.2);
    EXPECT_EQ(scene.ShotHasAnimatedPreLensDistortion(shot), 0);
    for (int field : {23, 70, 119, 124, 125}) {
        SCOPED_TRACE(field);
        // One channel is animated at a time and made constant again before the next round, so the
        // result can be traced to that channel. Two keys with the same value do not count as
        // animation.
        WriteKeys(field, {{0, 0.01}, {10, 0.02}}, 1);
        EXPECT_EQ(scene.ShotHasAnimatedPreLensDistortion(shot), 1);
        WriteKeys(field, {{0, 0.01}, {10, 0.01}}, 1);
        EXPECT_EQ(scene.ShotHasAnimatedPreLensDistortion(shot), 0) << "equal keys are constant";
    }
}

TEST_F(ShotRecord, AdvancedAnimationTestsExactlyTheModelsCoefficients) {
    for (int model = 2; model <= 12; ++model) {
        SCOPED_TRACE(model);
        scene.Set(DT_INT, &model, 4, 1, shot, 120);
        // Prepares the coefficient channels for this model. Keys written in the previous round are
        // not cleared by the test, so the 0 expected below also shows that none of them counts for
        // the new model.
        CheckAdvLensParms(&scene, model, 1, shot, 160, 1);
        const int count = AdvLensCoefficientCount(model);
        EXPECT_EQ(scene.ShotHasAnimatedPreLensDistortion(shot), 0);
        const GenKey prototype = {{0, 0, 0}, -1, 1};
        // Adds a channel right after the model's last coefficient, then animates it. Counting one
        // channel too many would show up here.
        scene.SetList(DT_GENKEY, &prototype, 32, 1, shot, 160 + count);
        WriteKeys(160 + count, {{0, 1}, {5, 2}}, 1);
        EXPECT_EQ(scene.ShotHasAnimatedPreLensDistortion(shot), 0) << "a channel past the model's count";
        // The last coefficient is the other side of that boundary: counting one channel too few
        // would miss it.
        WriteKeys(160 + count - 1, {{0, 1}, {5, 2}}, 1);
        EXPECT_EQ(scene.ShotHasAnimatedPreLensDistortion(shot), 1);
        EXPECT_EQ(scene.GetShotPreAdvLensParm(count - 1, shot, 5), 2);
    }
    // 13 lies just past the models tried above. The result must be 0 although the test has not
    // removed the animated keys it wrote for model 12.
    const int unknown = 13;
    scene.Set(DT_INT, &unknown, 4, 1, shot, 120);
    EXPECT_EQ(scene.ShotHasAnimatedPreLensDistortion(shot), 0);
}

TEST_F(ShotRecord, GyroResetOfAnExistingShotKeepsPrototypesAndLeavesOneKey) {
    // No key is written at frame 0, so the one found there afterwards has to come from the reset.
    for (int field : {46, 48, 49, 50, 51}) WriteKeys(field, {{3, 9}, {8, 9}, {12, 2}}, 0);
    const int flags = 133;
    scene.Set(DT_INT, &flags, 4, 1, shot, 45);
    scene.GyroReset(shot, 0);
    const struct {
        int field;
        double value;
        int keyType;
    } kWant[] = {{46, 4, 1}, {48, 0, 0}, {49, 1, 0}, {50, 0, 0}, {51, kPi / 4, 1}};
    for (const auto& w : kWant) {
        SCOPED_TRACE(w.field);
        const ListHdr* list = ListAt(scene, 1, shot, w.field);
        ASSERT_EQ(list->count, 1);
        // The prototype is checked as well as the key, since WriteKeys replaced the keys but left
        // the prototype of the list in place.
        EXPECT_EQ(Prototype(list).v[0], w.value);
        EXPECT_EQ(Prototype(list).frame, -1);
        GenKey key;
        std::memcpy(&key, list->Record(0), sizeof key);
        EXPECT_EQ(key.frame, 0);
        EXPECT_EQ(key.v[0], w.value);
    }
    EXPECT_EQ(scene.GetI(1, shot, 45), 0);
}

TEST_F(ShotRecord, ImagePreparationResetLeavesOneKeyPerChannel) {
    for (int field : {19, 20, 23, 24, 28, 65, 70, 76, 113, 114, 117, 119, 124, 125})
        WriteKeys(field, {{2, 0.3}, {4, 0.4}}, 0);
    // Fields 29 to 32 get 0.1, 0.2, 0.3 and 0.4. Four different values reveal a swapped side in
    // the rectangle.
    for (int side = 0; side < 4; ++side) {
        const double pad = 0.1 * (side + 1);
        scene.Set(DT_DBL, &pad, 8, 1, shot, 29 + side);
    }
    DRect pad;
    scene.GetShotPrePad(shot, pad);
    EXPECT_EQ(pad.left, 0.1);
    EXPECT_EQ(pad.top, 0.2);
    // Written as a product because the comparison is exact: in doubles 0.1 * 3 is not equal to the
    // literal 0.3, whereas 0.1 * 2 and 0.1 * 4 match their literals.
    EXPECT_EQ(pad.right, 0.1 * 3);
    EXPECT_EQ(pad.bottom, 0.4);
    scene.ResetImgPrep(shot);
    for (int field : {19, 20, 23, 24, 28, 65, 70, 76, 113, 114, 117, 119, 124, 125}) {
        SCOPED_TRACE(field);
        ASSERT_EQ(KeyCount(field), 1);
        // The keys were written at frames 2 and 4, so a key at frame 0 cannot be a leftover.
        EXPECT_EQ(KeyAccessor(1, &scene, 1, shot, field).keys[0].frame, 0);
    }
    scene.GetShotPrePad(shot, pad);
    EXPECT_EQ(pad.left + pad.top + pad.right + pad.bottom, 0);
}

TEST_F(ShotRecord, StereoPairsAreAdjacentLeftThenRight) {
    // Eyes of shots 0 to 4 and each shot's expected left and right partner.
    const int kEyes[] = {2, 1, 2, 1, 1};
    // Field 69 is 1 for a left eye and 2 for a right one. Shot 0 is a right eye with no left
    // before it, shots 1 and 2 form the pair, and shots 3 and 4 are left eyes without a right eye
    // after them. Both members of a pair report the same two shots, and a shot without a partner
    // gets -1 from both calls.
    const struct { int left, right; } kWant[] = {{-1, -1}, {1, 2}, {1, 2}, {-1, -1}, {-1, -1}};
    for (int s = 1; s < 5; ++s) scene.NewShot();
    for (int s = 0; s < 5; ++s) scene.Set(DT_INT, &kEyes[s], 4, 1, s, 69);
    for (int s = 0; s < 5; ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(scene.StereoLeftShot(s), kWant[s].left);
        EXPECT_EQ(scene.StereoRightShot(s), kWant[s].right);
        EXPECT_EQ(scene.InStereoShot(s), kWant[s].left >= 0 ? 1 : 0);
    }
    const int last = 20;
    // Changes field 3 of the right shot from 9 to 20, so the two shots of the pair no longer end
    // on the same frame.
    scene.Set(DT_INT, &last, 4, 1, 2, 3);
    EXPECT_EQ(scene.InStereoShot(1), 0) << "frame ranges differ";
    EXPECT_EQ(scene.StereoRightShot(1), 2) << "pairing ignores frame ranges";
}

TEST_F(ShotRecord, TruncatingAxisLocksCarriesTheMaskedBits) {
    // Twelve words for a shot of 15 images, so the list is shorter than the shot. Frame 4 holds
    // 0x5, whose bit 0x1 is the one to be carried, and the later words mix masked bits with others
    // that must survive.
    const int kWords[] = {0, 0, 0, 0, 0x1 | 0x4, 0x10000 | 0x2, 0x10000, 0, 0x8, 0, 0x10001, 0};
    for (int j = 0; j < 12; ++j) scene.Set(DT_INT, &kWords[j], 4, 1, shot, 102, j);
    const int images = 15;
    scene.Set(DT_INT, &images, 4, 1, shot, 68);
    scene.TruncateStereoAxisLock(shot, 5, 1);
    ASSERT_EQ(scene.GetCount(1, shot, 102), 15) << "the carried bit reaches every frame of the shot";
    for (int j = 0; j < 15; ++j) {
        const int word = j < 12 ? kWords[j] : 0;
        // From frame 5 on, the bits in 0x10001 are replaced by those of frame 4, which are 0x1,
        // and the other bits stay. Frame 5 goes from 0x10002 to 0x3, frame 8 from 0x8 to 0x9, and
        // the added frames 12 to 14 become 0x1.
        const int want = j < 5 ? word : ((word & ~0x10001) | 0x1);
        EXPECT_EQ(scene.GetI(1, shot, 102, j), want) << "frame " << j;
    }
    // Now frame 0 is the source and its masked bits are 0, so the 0x1 set by the first call is
    // cleared again, up to the last frame. The list keeps its 15 entries.
    scene.TruncateStereoAxisLock(shot, 1, 1);
    EXPECT_EQ(scene.GetCount(1, shot, 102), 15);
    EXPECT_EQ(scene.GetI(1, shot, 102, 14), 0) << "frame 0 carries 0";
}

}  // namespace
