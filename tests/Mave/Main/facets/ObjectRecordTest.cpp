/*
 * Pins down the record that NewObj and NewCamera write for an object, and the lookups that run
 * over such records. Data is addressed by index path: branch 3 holds objects, branch 1 holds
 * shots, and the next numbers pick the object or shot, its field and an entry within the field.
 * The first test checks a plain object field by field, and the later ones check what cameras,
 * names, attachment, undo and hierarchy links add to it. Expected values that depend on
 * preferences, colours or the config section are looked up there, so the tests follow those
 * tables.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "FacetScene.h"
#include "Mave/Base/RString.h"
#include "Mave/Main/facets/KeyAccessor.h"
#include "Mave/Main/facets/ObjectKeys.h"
#include "Mave/Main/lens/SolverLensModel.h"
#include "Mave/Main/prefs/ColorInit.h"
#include "Mave/Main/prefs/LivePrefs.h"
#include "Mave/Main/prefs/PrefDefaults.h"
#include "Mave/Main/scene/Datum.h"
#include "Mave/Main/scene/ListHdr.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// A number that is not in the defaults table gives 0, so the expectation built from it becomes a
// plain zero rather than an error.
double Default(int number) {
    const PrefDefault* pref = FindPrefDefault(number);
    return pref ? pref->value : 0;
}

// The first entry with the number wins. The -1 for an unknown number makes the comparison fail
// unless the record holds -1 too.
int Colour(int n) {
    for (int i = 0; i < cinits_count; ++i)
        if (cinits[i].number == n) return cinits[i].colour;
    return -1;
}

// The cast is valid only for node type 2, the list type. Callers get null both for an absent node
// and for one of another kind, so a single ASSERT_NE covers both before they dereference.
const ListHdr* ListAt(const Scene& scene, int i0, int i1, int i2) {
    const NodeHdr* node = scene.GetNode(i0, i1, i2);
    return node && node->Type() == 2 ? static_cast<const ListHdr*>(node) : nullptr;
}

// Builds an object record that holds a name and nothing else, without going through NewObj. The
// stored length counts the terminating NUL, the same way NewObj stores its own names.
void Name(Scene& scene, int p, const char* name) {
    scene.Sprout(3, p);
    scene.Set(DT_STR, name, static_cast<int>(std::strlen(name)) + 1, 3, p, 0);
}

// The framework constructs a new fixture for each test, so the scene starts without objects and
// the first one made gets index 0.
class ObjectRecord : public ::testing::Test {
  protected:
    FacetScene scene;
};

// Each group of checks adds its field numbers to covered, and the sweep at the end requires type 0
// for the fields that are not in it. A field that NewObj newly writes must therefore be added to
// one of the tables here.
TEST_F(ObjectRecord, ANewObjectHoldsTheRecordTable) {
    const Pint p = scene.NewObj(0);
    ASSERT_EQ(p, 0);
    std::set<int> covered;

    const struct {
        int field;
        // Held as double so that literals and preference values share one column. The loop casts
        // back to int, and a 32-bit integer survives that round trip exactly.
        double value;
    } kInts[] = {
        {2, 0},
        {3, 1},
        {4, static_cast<double>(Colour(35))},
        {11, 1},
        {13, 0},
        {15, 0},
        {16, 0},
        {17, 3},
        {19, 0},
        {20, 1},
        {21, 1},
        {22, 0},
        {23, 30},
        {24, 0},
        {31, 7},
        {32, 4},
        {33, 4},
        {35, static_cast<double>(FourCC("ccf1"))},
        {38, -1},
        {49, Default(378)},
        {51, -1},
        {54, 0},
        {59, Default(209)},
        {60, Default(210)},
        {61, Default(211)},
        {115, 1},
        {116, 0},
        {124, 0},
        {128, Default(343)},
        {129, Default(28)},
        {135, Default(371)},
        {138, static_cast<double>(LensModelPref())},
        {269, 0},
        // Hierarchy fields.
        {64, 0},
        {96, 1},
        {98, 0},
        {99, 0},
        {107, 0},
        {108, 0},
        {109, 0},
        {111, 0},
        {113, 0},
        {114, 2},
        {271, Default(505)},
        {272, 0},
    };
    for (const auto& v : kInts) {
        SCOPED_TRACE(v.field);
        // The type is checked apart from the value, because many expected values are 0 and a
        // matching 0 does not show how the field is stored.
        EXPECT_EQ(scene.GetSafeType(3, p, v.field), DT_INT);
        EXPECT_EQ(scene.GetI(3, p, v.field), static_cast<int>(v.value));
        covered.insert(v.field);
    }

    // Fields 68 to 73 are the lower limits and 74 to 79 the upper ones. A pair lies six apart and
    // differs only in sign: field 71 is -2.0943951023931953 and field 77 is the same number
    // positive.
    const struct {
        int field;
        double value;
    } kDoubles[] = {
        {5, Default(255)},
        {12, 0},
        {18, 0},
        {30, 0},
        {34, 1},
        {36, 1},
        {40, 10},
        {50, 0},
        {62, -Default(212)},
        {117, 0},
        {118, 0},
        {120, 1},
        {121, kPi / 3},
        {122, 1},
        {123, 0},
        {125, Default(355)},
        {126, Default(356)},
        {127, Default(357)},
        {130, Default(366)},
        {131, Default(367)},
        {132, Default(368)},
        {133, Default(369)},
        {134, Default(370)},
        {136, Default(385)},
        // Hierarchy limits of DOFs 0 to 5 and search settings.
        {68, -100},
        {69, -100},
        {70, -100},
        {71, -2.0943951023931953},
        {72, -8.726646259971648},
        {73, -8.726646259971648},
        {74, 100},
        {75, 100},
        {76, 100},
        {77, 2.0943951023931953},
        {78, 8.726646259971648},
        {79, 8.726646259971648},
        {110, Default(291)},
        {112, Default(292)},
    };
    for (const auto& v : kDoubles) {
        SCOPED_TRACE(v.field);
        EXPECT_EQ(scene.GetSafeType(3, p, v.field), DT_DBL);
        // An exact comparison, not a tolerance, so derived expectations such as kPi / 3 must be
        // computed to the same bits as the stored value.
        EXPECT_EQ(scene.GetD(3, p, v.field), v.value);
        covered.insert(v.field);
    }

    RString text;
    scene.GetRS(text, 3, p, 0);
    EXPECT_STREQ(text.Text(), "Object01");
    EXPECT_EQ(scene.GetLength(3, p, 0), 9) << "the name with its NUL";
    for (int field : {94, 95}) EXPECT_EQ(scene.GetLength(3, p, field), 1);
    // Field 58 is the object's own identity. It must not be 0, because 0 is the value that names
    // no object, and that is what the reference fields in the next line start with.
    EXPECT_NE(scene.GetRUID(3, p, 58), 0);
    for (int field : {63, 65, 97}) EXPECT_EQ(scene.GetRUID(3, p, field), 0);
    for (int field : {58, 63, 65, 97}) EXPECT_EQ(scene.GetSafeType(3, p, field), DT_RUID);
    EXPECT_EQ(scene.GetSafeType(3, p, 119), DT_PNT);
    EXPECT_EQ(scene.GetLength(3, p, 119), 16);
    EXPECT_EQ(scene.GetSafeType(3, p, 67), DT_XFM);
    // Nine rotation values followed by three translation values. The comparison below is bytewise
    // over all 96 bytes, so even a negative zero would count as a difference.
    const double identity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    const NodeHdr* rest = scene.GetNode(3, p, 67);
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(std::memcmp(static_cast<const Datum*>(rest)->data, identity, sizeof identity), 0);
    // These fields were checked one at a time above and are in neither table, so they have to be
    // entered by hand.
    covered.insert({0, 58, 63, 65, 67, 94, 95, 97, 119});

    // Type 1 with a count of 0 is a node that exists but has no entries, unlike an absent field,
    // which reads as type 0.
    EXPECT_EQ(scene.GetSafeType(3, p, 57), 1);
    EXPECT_EQ(scene.GetCount(3, p, 57), 0);
    // A plain object is expected to hold these literal numbers. The camera test compares the same
    // three children with the config section instead.
    ASSERT_EQ(scene.GetCount(3, p, 27), 3);
    EXPECT_EQ(scene.GetI(3, p, 27, 0), 12);
    EXPECT_EQ(scene.GetI(3, p, 27, 1), 120);
    EXPECT_EQ(scene.GetI(3, p, 27, 2), 12);
    covered.insert({27, 57});

    // Lists that are not keyed channels: type, record size and prototype bytes.
    const HexKey noPath = {0, 0, 0, 0, 0, 0, 0, 63};
    // The last member, 1, is what the camera test later finds in keyt of its first field-of-view
    // key, since a new key keeps the prototype's value where nothing else is written.
    const FovKey noFov = {0, 0, 1};
    const int32_t none = -1, zero = 0;
    const uint32_t allOn = 0xFFFFFFFFu;
    const double mid[2] = {0.5, 0.5};
    // Shared by the lists whose prototype is all zero. It is sized for the largest record in the
    // table, 168 bytes, and the comparison reads only as many bytes as the entry's size says.
    const unsigned char zeros[168] = {};
    const float one = 1, minusOne = -1;
    const struct {
        int field;
        int type;
        int size;
        const void* prototype;
    } kLists[] = {
        {6, DT_HEXKEY, 56, &noPath}, {7, DT_HEXKEY, 56, &noPath}, {8, DT_INT, 4, &none},
        {9, DT_FOVKEY, 16, &noFov},  {10, DT_FOVKEY, 16, &noFov}, {14, DT_PNT, 16, mid},
        {28, DT_MOTEST, 168, zeros}, {39, DT_INT, 4, &zero},      {41, DT_INT, 4, &zero},
        {139, DT_CHAR, 1, zeros},    {273, DT_RUID, 8, zeros},    {66, DT_ENAKEY, 4, &allOn},
        {100, DT_FLT, 4, &one},      {101, DT_INT, 4, &none},     {102, DT_INT, 4, &none},
        {103, DT_FLT, 4, &minusOne}, {104, DT_INT, 4, &none},     {105, DT_RUID, 8, zeros},
        {106, DT_RUID, 8, zeros},    {137, DT_INT, 4, &none},
    };
    std::vector<int> enableLists;
    // Fields 87 to 93. They need no table entries because they share one expected type and one
    // prototype with all 32 bits set.
    for (int i = 0; i < 7; ++i) enableLists.push_back(87 + i);
    for (const auto& l : kLists) {
        SCOPED_TRACE(l.field);
        const ListHdr* list = ListAt(scene, 3, p, l.field);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->type, l.type);
        // Must stop the test on a mismatch, because the next line reads l.size bytes from the
        // prototype and would run past a smaller one.
        ASSERT_EQ(list->size, l.size);
        EXPECT_EQ(std::memcmp(list->prototype, l.prototype, l.size), 0);
        // Field 139 is the only list in this table that starts filled, with one char for each
        // coefficient of the preferred lens model. The others start empty.
        EXPECT_EQ(list->count, l.field == 139 ? AdvLensCoefficientCount(LensModelPref()) : 0);
        covered.insert(l.field);
    }
    for (int field : enableLists) {
        const ListHdr* list = ListAt(scene, 3, p, field);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->type, DT_ENAKEY);
        EXPECT_EQ(std::memcmp(list->prototype, &allOn, 4), 0);
        covered.insert(field);
    }

    // Keyed channels: prototype value, and the value of the one key at frame 0 (none: no keys).
    const struct {
        int field;
        double prototype;
        bool keyed;
        double key;
    } kChannels[] = {
        {42, 0, true, 0},  {43, 0, true, 0},   {44, 0, true, 0},   {45, 0, true, 0},   {46, 0, true, 0},
        {47, 0, true, 0},  {48, 0, true, 0},   {52, 0, true, 60},  {53, 20, true, 20}, {55, 0, true, 5},
        {56, 0, true, 1},  {268, 0, false, 0}, {270, 0, false, 0}, {80, 0, false, 0},  {81, 0, false, 0},
        {82, 0, false, 0}, {83, 0, false, 0},  {84, 0, false, 0},  {85, 0, false, 0},  {86, 100, false, 0},
    };
    for (const auto& c : kChannels) {
        SCOPED_TRACE(c.field);
        const ListHdr* list = ListAt(scene, 3, p, c.field);
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->type, DT_GENKEY);
        // The frame in a prototype is -1, so it cannot be taken for a key at a real frame. The
        // actual key below differs in having frame 0.
        const GenKey want = {{c.prototype, 0, 0}, -1, 1};
        EXPECT_EQ(std::memcmp(list->prototype, &want, sizeof want), 0);
        // Also guards Record(0) below, which needs at least one key.
        ASSERT_EQ(list->count, c.keyed ? 1 : 0);
        if (c.keyed) {
            const GenKey key = {{c.key, 0, 0}, 0, 1};
            EXPECT_EQ(std::memcmp(list->Record(0), &key, sizeof key), 0);
        }
        covered.insert(c.field);
    }
    const int model = LensModelPref();
    // One empty list per lens coefficient, starting at field 140. The number depends on the
    // preferred model, so for a model without coefficients the loop checks nothing and the sweep
    // below expects these fields to be absent.
    for (int n = 0; n < AdvLensCoefficientCount(model); ++n) {
        const ListHdr* list = ListAt(scene, 3, p, 140 + n);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->count, 0);
        covered.insert(140 + n);
    }

    const int slots = scene.GetCount(3, p);
    // Runs five fields past the last slot, so reading beyond the record must give type 0 as well.
    for (int field = 0; field < slots + 5; ++field) {
        if (!covered.count(field)) {
            EXPECT_EQ(scene.GetSafeType(3, p, field), 0) << "field " << field;
        }
    }
    EXPECT_EQ(scene.GetSafeType(3, p, 1), 0) << "an unattached object names no camera";
    // The scene logs certain calls in this list. Creating an unattached object must make none of
    // them, whereas cameras and attached objects do.
    EXPECT_TRUE(scene.calls.empty());
}

// NewCamera makes a shot along with the object, copies coarse settings from the config section
// into both, and seeds a path and a field of view that are then spread over the shot's frames.
TEST_F(ObjectRecord, TheFirstCameraHasItsShotPathFieldOfViewAndCoarseSettings) {
    const Pint p = scene.NewCamera();
    ASSERT_EQ(p, 0);
    ASSERT_EQ(scene.GetCount(1), 1);
    RString name;
    scene.GetRS(name, 3, p, 0);
    EXPECT_STREQ(name.Text(), "Camera01");
    // A camera names itself in field 1. That is where the walk from an attached object to its
    // camera comes to rest.
    EXPECT_EQ(scene.GetI(3, p, 1), p);
    EXPECT_EQ(scene.GetI(3, p, 2), 0);
    EXPECT_EQ(scene.GetI(3, p, 4), Colour(34));

    const HexKey* seed = static_cast<const HexKey*>(scene.GetQuickListPtr(DT_HEXKEY, 56, 3, p, 7, 0));
    ASSERT_NE(seed, nullptr);
    // Differs from the empty prototype in the second and third members, and in the seventh, which
    // is 2 in a seeded key and 0 in the prototype.
    const HexKey wantSeed = {0, -100, 10, 0, 0, 0, 2, 63};
    EXPECT_EQ(std::memcmp(seed, &wantSeed, sizeof wantSeed), 0);
    const FovKey* fov = static_cast<const FovKey*>(scene.GetQuickListPtr(DT_FOVKEY, 16, 3, p, 10, 0));
    ASSERT_NE(fov, nullptr);
    // This is pi / 4, an angle of 45 degrees in radians.
    EXPECT_EQ(fov->fov, 0.7853981633974483);
    EXPECT_EQ(fov->valid, 2);
    EXPECT_EQ(fov->keyt, 1) << "kept from the prototype";

    const int section = FourCC("ccf1");
    EXPECT_EQ(scene.GetI(3, p, 35), section);
    EXPECT_EQ(scene.GetI(3, p, 27, 0), config.GetI(section, FourCC("mtkl")));
    EXPECT_EQ(scene.GetI(3, p, 27, 1), config.GetI(section, FourCC("Mtkc")));
    EXPECT_EQ(scene.GetI(3, p, 27, 2), config.GetI(section, FourCC("mcov")));
    // The shot's coarse settings, from the same section.
    const struct {
        // Four letters and the NUL. In the table the keys beginning with s go to the odd children
        // 1 to 9 of shot field 11, and those beginning with b to the even children 0 to 8.
        const char key[5];
        int child;
        bool isInt;
    } kShotKeys[] = {{"sbsz", 1, true},  {"sthr", 3, false}, {"sdns", 9, false}, {"smat", 5, false},
                     {"smar", 7, false}, {"bbsz", 0, true},  {"bthr", 2, false}, {"bdns", 8, false},
                     {"bmat", 4, false}, {"bmar", 6, false}};
    for (const auto& k : kShotKeys) {
        SCOPED_TRACE(k.key);
        const ConfigEntry* entry = config.Find(section, FourCC(k.key));
        // The entry's number is read through this pointer below, and a key missing from the
        // section should fail here by name.
        ASSERT_NE(entry, nullptr);
        if (k.isInt) {
            EXPECT_EQ(scene.GetSafeType(1, 0, 11, k.child), DT_INT);
            EXPECT_EQ(scene.GetI(1, 0, 11, k.child), config.GetI(section, FourCC(k.key)));
        } else {
            EXPECT_EQ(scene.GetSafeType(1, 0, 11, k.child), DT_DBL);
            EXPECT_EQ(scene.GetD(1, 0, 11, k.child), entry->number);
        }
    }

    // The seed path and field of view are refilled over the new shot's ten frames.
    EXPECT_EQ(scene.GetCount(3, p, 7), 10);
    EXPECT_EQ(scene.GetCount(3, p, 10), 10);
    // The size has to be right before the entries are indexed. The order matters too: both calls
    // for the camera come before the one that joins the new shot to it.
    ASSERT_EQ(scene.calls.size(), 3u);
    const char kOrder[] = {'z', 'z', 'r'};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(scene.calls[i].what, kOrder[i]);
    EXPECT_EQ(scene.calls[0].a, p);
    EXPECT_EQ(scene.calls[1].a, p);
    EXPECT_EQ(scene.calls[2].a, 0) << "the new shot's roto spline";
    EXPECT_EQ(scene.calls[2].b, p);
}

// With 01 and 03 taken, the gap at 02 is filled rather than counting on from the highest number.
TEST_F(ObjectRecord, NamesTakeTheFirstFreeNumber) {
    Name(scene, 0, "Camera01");
    Name(scene, 1, "Camera03");
    const Pint p = scene.NewCamera();
    RString name;
    scene.GetRS(name, 3, p, 0);
    EXPECT_STREQ(name.Text(), "Camera02");
    EXPECT_EQ(scene.ObjectNameExists("Camera01"), 1);
    EXPECT_EQ(scene.ObjectNameExists("camera01"), 0) << "names compare case and all";
    // A name that is only the beginning of an existing one does not match.
    EXPECT_EQ(scene.ObjectNameExists("Camera0"), 0);

    // A separate scene, so that the numbers 1 to 99 are all taken and none is left over from the
    // names above. Two digits are a minimum width, so the next number simply grows to three.
    FacetScene many;
    char text[16];
    for (int n = 1; n <= 99; ++n) {
        std::snprintf(text, sizeof text, "Camera%02d", n);
        Name(many, n - 1, text);
    }
    const Pint hundredth = many.NewCamera();
    many.GetRS(name, 3, hundredth, 0);
    EXPECT_STREQ(name.Text(), "Camera100");

    FacetScene bare;
    // With the whole object branch removed, the lookup must report that the name is not found
    // instead of walking a null tree.
    bare.SetTree(nullptr, 3);
    EXPECT_EQ(bare.ObjectNameExists("Camera01"), 0);
}

// The new object takes field 5 by value when it is made. The first object has 42 at that moment,
// so the second keeps 42 after the first is changed to 7.
TEST_F(ObjectRecord, WorldSizeIsCopiedFromThePreviousObjectOnce) {
    const Pint first = scene.NewObj(0);
    const double size = 42;
    scene.Set(DT_DBL, &size, 8, 3, first, 5);
    const Pint second = scene.NewObj(0);
    EXPECT_EQ(scene.GetD(3, second, 5), 42);
    const double later = 7;
    scene.Set(DT_DBL, &later, 8, 3, first, 5);
    EXPECT_EQ(scene.GetD(3, second, 5), 42);
    // Identities grow in order of creation.
    EXPECT_GT(scene.GetRUID(3, second, 58), scene.GetRUID(3, first, 58));
}

TEST_F(ObjectRecord, AttachedObjectsTakeTheActiveObjectsCamera) {
    scene.NewCamera();
    const Pint moving = scene.NewObj(1);
    EXPECT_EQ(scene.GetI(3, moving, 1), 0);
    scene.activeObject = moving;
    // Drops the calls logged while the camera and the first moving object were made, so the size
    // check below counts only those of the next NewObj.
    scene.calls.clear();
    const Pint attached = scene.NewObj(1);
    EXPECT_EQ(scene.GetI(3, attached, 1), 0) << "followed through the moving object to its camera";
    const HexKey* seed = static_cast<const HexKey*>(scene.GetQuickListPtr(DT_HEXKEY, 56, 3, attached, 7, 0));
    ASSERT_NE(seed, nullptr);
    // An attached object is seeded at zero, not at the camera's -100 and 10, but with the same 2
    // in the seventh member.
    const HexKey want = {0, 0, 0, 0, 0, 0, 2, 63};
    EXPECT_EQ(std::memcmp(seed, &want, sizeof want), 0);
    EXPECT_EQ(scene.GetCount(3, attached, 7), 10) << "refilled over the active shot";
    ASSERT_EQ(scene.calls.size(), 1u);
    EXPECT_EQ(scene.calls[0].what, 'z');
    EXPECT_EQ(scene.calls[0].a, attached);

    // A damaged scene whose camera references loop: the walk ends.
    const int toOther[2] = {moving, 0};
    scene.Set(DT_INT, &toOther[0], 4, 3, 0, 1);
    scene.Set(DT_INT, &toOther[1], 4, 3, moving, 1);
    const Pint looped = scene.NewObj(1);
    EXPECT_EQ(scene.GetI(3, looped, 1), moving);
}

TEST_F(ObjectRecord, ACameraIsOneUndoableStep) {
    scene.NewCamera();
    // Closes the edits made so far into one named step, so the single UndoStep below has to remove
    // both the object and its shot.
    scene.Accept("New Camera");
    ASSERT_EQ(scene.UndoStep(), 1);
    EXPECT_EQ(scene.GetCount(3), 0);
    EXPECT_EQ(scene.GetCount(1), 0);
    ASSERT_EQ(scene.RedoStep(), 1);
    EXPECT_EQ(scene.GetCount(3), 1);
    // Looks at a field as well as the count, to show that redo restores the contents of the
    // record.
    EXPECT_EQ(scene.GetI(3, 0, 138), LensModelPref());
}

// Links hold the identity from field 58, not an index: field 65 names the parent and list 106 the
// children. The lookups turn an identity back into an index, or give -1 if no object has it.
TEST_F(ObjectRecord, HierarchyLookupsGoByIdentity) {
    for (int i = 0; i < 4; ++i) scene.NewObj(0);
    const RUID parent = scene.GetRUID(3, 2, 58);
    scene.Set(DT_RUID, &parent, 8, 3, 3, 65);
    EXPECT_EQ(scene.GetObjJeoParent(3), 2);
    EXPECT_EQ(scene.GetObjJeoParent(2), -1) << "identity 0 names no object";
    const RUID children[2] = {scene.GetRUID(3, 0, 58), 12345};
    for (int j = 0; j < 2; ++j) scene.Set(DT_RUID, &children[j], 8, 3, 2, 106, j);
    EXPECT_EQ(scene.GetObjJeoChild(2, 0), 0);
    EXPECT_EQ(scene.GetObjJeoChild(2, 1), -1) << "no such object";
    EXPECT_EQ(scene.GetObjJeoChild(2, 2), -1) << "past the children";
    EXPECT_EQ(scene.GetObjJeoChild(2, -1), -1);
    // The frames probed below fall before the first entry, between two entries and after the last
    // one.
    const int kFrames[] = {3, 8, 20};
    for (int j = 0; j < 3; ++j) scene.Set(DT_INT, &kFrames[j], 4, 3, 1, 104, j);
    for (int f : {3, 8, 20}) EXPECT_EQ(scene.IsObjJeoKeyFrame(1, f), 1) << f;
    for (int f : {-1, 4, 21}) EXPECT_EQ(scene.IsObjJeoKeyFrame(1, f), 0) << f;
}

// Objects 0 -> 1 -> 2 by children identities, with 2 listing 0 again (a damaged loop).
TEST_F(ObjectRecord, LiveSolvesAreFoundBelowAnObjectAndLoopsEndTheWalk) {
    for (int i = 0; i < 3; ++i) scene.NewObj(0);
    for (Pint o = 0; o < 3; ++o) {
        // The remainder closes the ring: 0 lists 1, 1 lists 2 and 2 lists 0.
        const RUID child = scene.GetRUID(3, (o + 1) % 3, 58);
        scene.Set(DT_RUID, &child, 8, 3, o, 106, 0);
    }
    const auto set = [&](Pint o, int field, int value) { scene.Set(DT_INT, &value, 4, 3, o, field); };
    // Nothing is live yet, so no early hit can end the search. It has to stop by itself on the
    // ring.
    for (Pint o = 0; o < 3; ++o) EXPECT_FALSE(scene.ObjOrDescendantIsLiveSolve(o)) << o;
    set(1, 272, 1);
    EXPECT_FALSE(scene.ObjOrDescendantIsLiveSolve(0)) << "the live flag alone is not enough";
    set(1, 15, 10);
    // Only object 1 has both field 272 and field 15 set. Object 0 finds it as its child, and
    // object 2 finds it by way of 0.
    for (Pint o = 0; o < 3; ++o) EXPECT_TRUE(scene.ObjOrDescendantIsLiveSolve(o)) << o;
    // Indices just outside the three objects, -1 and 3, give false.
    EXPECT_FALSE(scene.ObjOrDescendantIsLiveSolve(-1));
    EXPECT_FALSE(scene.ObjOrDescendantIsLiveSolve(3));
}

TEST_F(ObjectRecord, HierarchyDefaultsAreWrittenByGroup) {
    const Pint p = scene.NewObj(0);
    // A field that still reads 9 after the reset was left alone.
    const int value = 9;
    for (int field : {107, 108, 114, 271, 272}) scene.Set(DT_INT, &value, 4, 3, p, field);
    // The mask is 0x110, bits 4 and 8. Fields whose bits are not in it must keep their values.
    scene.InitObjJeo(p, 1 << 4 | 1 << 8);
    EXPECT_EQ(scene.GetI(3, p, 107), 0);
    EXPECT_EQ(scene.GetI(3, p, 108), 9) << "bit 5 not asked";
    EXPECT_EQ(scene.GetI(3, p, 114), 2);
    EXPECT_EQ(scene.GetI(3, p, 271), 9) << "bit 10 not asked";
    EXPECT_EQ(scene.GetI(3, p, 272), 0) << "the live-solve flag goes with bit 8";
}

}  // namespace
