/*
 * Checks the scene functions that create, reset, attach, place, clear, measure and select meshes,
 * by writing fields and reading them back by number. Root 4 is the mesh table, root 3 the objects
 * and root 2 the trackers; a mesh index selects the record and a field number the datum or list in
 * it. Several lists of a mesh belong together, such as vertices with their normals and original
 * numbers, and much of the checking is that they change in step. Accept closes an undo step, so
 * tests call it before the change they mean to undo.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/facets/ObjectKeys.h"
#include "Mave/Main/mesh/MeshRecord.h"
#include "Mave/Main/numerics/Transform.h"
#include "Mave/Main/scene/Datum.h"
#include "Mave/Main/scene/ListHdr.h"
#include "Mave/Main/scene/RUID.h"
#include "MeshScene.h"

namespace {

// Copies the values' raw bytes, which works because an initializer_list lies in one contiguous
// array. Strings built this way can be joined for records of mixed types and compared with stored
// data byte by byte.
std::string I32(std::initializer_list<int32_t> v) {
    return std::string(reinterpret_cast<const char*>(v.begin()), v.size() * 4);
}
std::string F64(std::initializer_list<double> v) {
    return std::string(reinterpret_cast<const char*>(v.begin()), v.size() * 8);
}
// Counts the terminating zero, because a stored text includes it: an empty text is one byte long,
// not zero.
std::string Text(const char* t) { return std::string(t, std::strlen(t) + 1); }
std::string Fill(int n, char c) { return std::string(n, c); }

// Treats the point as a row vector: row i of r is the image of axis i, and the translation is
// added last. Writing through o needs x, y and z to be consecutive doubles.
Vector Apply(const Transform& t, const Vector& p) {
    Vector out;
    double* o = &out.x;
    for (int j = 0; j < 3; ++j) o[j] = p.x * t.r[0][j] + p.y * t.r[1][j] + p.z * t.r[2][j] + t.t[j];
    return out;
}

void ExpectNear(const Vector& a, const Vector& b) {
    EXPECT_NEAR(a.x, b.x, 1e-9);
    EXPECT_NEAR(a.y, b.y, 1e-9);
    EXPECT_NEAR(a.z, b.z, 1e-9);
}

// A cache entry that counts its deletions.
struct Probe : NodeScratch {
    // The tag belongs to the base class, so it is set in the body and not in the initialiser list.
    Probe(int t, int* deleted) : deleted(deleted) { tag = t; }
    ~Probe() override { ++*deleted; }
    NodeScratch* Clone() const override { return nullptr; }
    int Size() const override { return 0; }
    // Points to the fixture's counter, since the count has to be read after the probe itself is
    // gone.
    int* deleted;
};

class Meshes : public ::testing::Test {
  protected:
    void SetInts(Mint m, int field, std::vector<int> values) {
        for (size_t i = 0; i < values.size(); ++i)
            scene.Set(DT_INT, &values[i], 4, 4, m, field, static_cast<int>(i));
    }
    void SetVecs(Mint m, int field, std::vector<Vector> values) {
        for (size_t i = 0; i < values.size(); ++i)
            scene.Set(DT_VEC, &values[i], 24, 4, m, field, static_cast<int>(i));
    }
    void SetPnts(Mint m, int field, std::vector<QvPoint> values) {
        for (size_t i = 0; i < values.size(); ++i)
            scene.Set(DT_PNT, &values[i], 16, 4, m, field, static_cast<int>(i));
    }
    // Datum field, or element e of list field, of mesh m.
    Vector GetVec(Mint m, int field, int e = -1) const {
        // A negative e, the default, selects the datum form.
        Vector v;
        if (e < 0)
            ReadDatum(&scene, 4, m, field, &v, sizeof v);
        else
            ReadElement(&scene, 4, m, field, e, &v, sizeof v);
        return v;
    }
    QvPoint GetPnt(Mint m, int field) const {
        QvPoint p;
        ReadDatum(&scene, 4, m, field, &p, sizeof p);
        return p;
    }
    // Puts a probe at the head of the field node's scratch chain. The node owns it from then on
    // and deletes it when its scratch data is dropped. The node must exist, as it does for the
    // fields of a new mesh.
    void Hang(Mint m, int field, int tag) {
        NodeScratch** head = const_cast<NodeHdr*>(scene.GetNode(4, m, field))->ScratchMe();
        Probe* p = new Probe(tag, &deletedProbes);
        p->next = *head;
        *head = p;
    }

    MeshScene scene;
    int deletedProbes = 0;
};

TEST_F(Meshes, ANewMeshHoldsEveryDefaultOfTheRecord) {
    const RUID before = NewRUID();
    const Mint m = scene.NewMesh();
    ASSERT_EQ(m, 0);
    // Three doubles followed by two ints, 32 bytes, shared by the three key lists 69 to 71.
    const std::string key = F64({1, 0, 0}) + I32({-1, 1});
    const struct {
        int field;
        int type;           // datum type, or DT_LIS
        int listType;       // element type of a list
        std::string bytes;  // the datum, or the list's prototype
    } kCases[] = {
        {0, DT_STR, 0, Text("Unknown")},
        {1, DT_INT, 0, I32({-1})},
        {2, DT_INT, 0, I32({1})},
        {3, DT_VEC, 0, F64({1, 1, 1})},
        {4, DT_INT, 0, I32({0})},
        {5, DT_INT, 0, I32({0})},
        {6, DT_INT, 0, I32({0xFF00FF})},
        {7, DT_XFM, 0, F64({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0})},
        {8, DT_LIS, DT_VEC, F64({0, 0, 0})},
        {9, DT_LIS, DT_FACE, I32({0, -1, -1, -1})},
        {10, DT_VEC, 0, F64({0, 0, 0})},
        {11, DT_VEC, 0, F64({0, 0, 0})},
        {12, DT_STR, 0, Text("Custom")},
        {13, DT_LIS, DT_VEC, F64({0, 0, 1})},
        {14, DT_LIS, DT_PNT, F64({0, 0})},
        {15, DT_PNT, 0, F64({0, 0})},
        {16, DT_PNT, 0, F64({0, 0})},
        {17, DT_LIS, DT_INT, I32({-1})},
        {18, DT_LIS, DT_INT, I32({0})},
        {19, DT_LIS, DT_INT, I32({-1})},
        {20, DT_LIS, DT_INT, I32({0})},
        {21, DT_INT, 0, I32({-1})},
        {22, DT_INT, 0, I32({-1})},
        {23, DT_INT, 0, I32({0})},
        {24, DT_STR, 0, Text("")},
        {25, DT_STR, 0, Text("")},
        {26, DT_DBL, 0, F64({1.0})},
        {27, DT_STR, 0, Text("")},
        {28, DT_INT, 0, I32({0})},
        {29, DT_INT, 0, I32({0})},
        {30, DT_INT, 0, I32({2})},
        {31, DT_INT, 0, I32({0})},
        {32, DT_INT, 0, I32({0})},
        {33, DT_INT, 0, I32({1024})},
        {34, DT_INT, 0, I32({1024})},
        {35, DT_LIS, DT_ENAKEY, I32({-1})},
        {36, DT_TEXTURE, 0, ""},
        {37, DT_INT, 0, I32({0})},
        {38, DT_STR, 0, Text("")},
        {39, DT_INT, 0, I32({1})},
        {40, DT_INT, 0, I32({-1})},
        {42, DT_VEC, 0, F64({0, 1, 1})},
        {43, DT_ALPHAS, 0, ""},
        {44, DT_LIS, DT_MTLINK, Fill(12, '\xFF')},
        {45, DT_LIS, DT_STROKEHDR, Fill(64, 0)},
        {46, DT_LIS, DT_PNT, F64({0, 0})},
        {47, DT_DBL, 0, F64({0.1})},
        {48, DT_INT, 0, I32({-1})},
        {49, DT_VEC, 0, F64({5, 5, 5})},
        {50, DT_INT, 0, I32({0})},
        {51, DT_LIS, DT_TRILINK, Fill(32, '\xFF')},
        {52, DT_NOD, 0, ""},
        {54, DT_LIS, DT_INT, I32({static_cast<int32_t>(0xFF000000u)})},
        {55, DT_INT, 0, I32({0})},
        {56, DT_RUID, 0, Fill(8, 0)},
        {57, DT_INT, 0, I32({-1})},
        {58, DT_INT, 0, I32({3})},
        {59, DT_LIS, DT_VEC, F64({0, 0, 0})},
        {60, DT_LIS, DT_PNT, F64({0, 0})},
        {61, DT_INT, 0, I32({0})},
        {62, DT_STR, 0, Text("")},
        {63, DT_INT, 0, I32({0})},
        {64, DT_LIS, DT_INT, I32({-1})},
        {65, DT_LIS, DT_INT, I32({-1})},
        {66, DT_LIS, DT_INT, I32({-1})},
        {67, DT_INT, 0, I32({0})},
        {68, DT_INT, 0, I32({1})},
        {69, DT_LIS, DT_GENKEY, key},
        {70, DT_LIS, DT_GENKEY, key},
        {71, DT_LIS, DT_GENKEY, key},
        {72, DT_RUID, 0, Fill(8, 0)},
        {73, DT_DBL, 0, F64({0.75})},
        {74, DT_STR, 0, Text("")},
        {75, DT_INT, 0, I32({1})},
        {76, DT_TEXTURE, 0, ""},
        {77, DT_INT, 0, I32({0})},
        {78, DT_RUID, 0, Fill(8, 0)},
        {79, DT_VEC, 0, F64({0, 0, 0})},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.field);
        const NodeHdr* node = scene.GetNode(4, m, c.field);
        ASSERT_NE(node, nullptr);
        // The type has to be settled with an ASSERT before the casts below, which would otherwise
        // read a datum as a list or the reverse.
        ASSERT_EQ(node->Type(), c.type);
        if (c.type == DT_NOD) {
            EXPECT_EQ(scene.GetCount(4, m, c.field), 0);
        } else if (c.type == DT_LIS) {
            const ListHdr* list = static_cast<const ListHdr*>(node);
            EXPECT_EQ(list->type, c.listType);
            ASSERT_EQ(list->size, static_cast<int>(c.bytes.size()));
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(list->prototype), list->size), c.bytes);
            // Field 35 is the one list that starts with an element; the others begin empty and
            // just carry their prototype.
            EXPECT_EQ(list->count, c.field == 35 ? 1 : 0);
        } else {
            const Datum* datum = static_cast<const Datum*>(node);
            ASSERT_EQ(datum->length, static_cast<int>(c.bytes.size()));
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(datum->data), datum->length), c.bytes);
        }
    }
    // The count is the highest field number plus one, so it includes the empty place of field 41.
    // Field 53 is missing from the table too, because its value is a fresh identity that differs
    // from mesh to mesh.
    EXPECT_EQ(scene.GetCount(4, m), 80);
    EXPECT_EQ(scene.GetNode(4, m, 41), nullptr) << "field 41 is never created";
    EXPECT_EQ(static_cast<uint32_t>(scene.GetI(4, m, 35, 0)), 0x80000000u) << "frame 0, on";
    EXPECT_EQ(scene.GetSafeType(4, m, 53), DT_RUID);
    EXPECT_GT(scene.GetRUID(4, m, 53), before);
    EXPECT_EQ(scene.NewMesh(), 1) << "the index is the previous count";
}

TEST_F(Meshes, MeshesMadeWithinOneClockTickGetConsecutiveIdentities) {
    // The mark is put 2^40 above the present identity, so the clock cannot catch up during the
    // test. New identities must then come from adding 1 to the mark.
    RUID_high_water = NewRUID() + (int64_t{1} << 40);  // a clock that has not moved on since
    const Mint a = scene.NewMesh(), b = scene.NewMesh();
    EXPECT_EQ(scene.GetRUID(4, b, 53), scene.GetRUID(4, a, 53) + 1);
}

TEST_F(Meshes, TheMeshTableIsMadeWhenMissingAndLeftAloneWhenItIsNoTable) {
    scene.SetTree(nullptr, 4);
    EXPECT_EQ(scene.NewMesh(), 0);
    EXPECT_EQ(scene.GetSafeType(4, 0), DT_NOD);
    const int32_t zero = 0;
    // Root 4 becomes a list of ints. NewMesh has to report -1 and leave that list as it is instead
    // of putting a table in its place.
    scene.SetList(DT_INT, &zero, 4, 4);
    EXPECT_EQ(scene.NewMesh(), -1);
    EXPECT_EQ(scene.GetSafeType(4), DT_LIS);
    EXPECT_EQ(scene.GetCount(4), 0);
}

TEST_F(Meshes, TextureResetRestoresOnlyTheChosenGroups) {
    // Bit 1 selects the texture settings, bit 2 field 47 and bit 4 the second texture, field 76.
    // The value 6 joins the last two, and -1 has all bits set.
    for (int flags : {1, 2, 4, 6, -1}) {
        SCOPED_TRACE(flags);
        const double newSceneRamp[3] = {0, 1, 1};
        // Put back on each pass, since the ramp set further down is still in the scene from the
        // pass before. A new mesh that took that one over would start with 2 and could not show
        // whether the reset copied it.
        scene.Set(DT_VEC, newSceneRamp, sizeof newSceneRamp, 0, 65);
        const Mint m = scene.NewMesh();
        const int32_t seven = 7;
        const double half = 0.5;
        const unsigned char texel[16] = {1};
        scene.Set(DT_INT, &seven, 4, 4, m, 33);
        scene.Set(DT_INT, &seven, 4, 4, m, 40);
        scene.Set(DT_TEXTURE, texel, 16, 4, m, 36);
        // Setting element 3 of a list that holds one element extends it to four, so a reset shows
        // as a return to one.
        scene.Set(DT_ENAKEY, &seven, 4, 4, m, 35, 3);
        scene.Set(DT_DBL, &half, 8, 4, m, 47);
        scene.Set(DT_TEXTURE, texel, 16, 4, m, 76);
        const double ramp[3] = {0.2, 2, 0.9};
        scene.Set(DT_VEC, ramp, sizeof ramp, 0, 65);

        scene.ResetMeshTexture(m, flags);
        const bool settings = flags & 1, tilt = flags & 2, second = flags & 4;
        EXPECT_EQ(scene.GetI(4, m, 33), settings ? 1024 : 7);
        EXPECT_EQ(scene.GetI(4, m, 40), settings ? -1 : 7);
        EXPECT_EQ(scene.GetLength(4, m, 36), settings ? 0 : 16);
        EXPECT_EQ(scene.GetCount(4, m, 35), settings ? 1 : 4);
        EXPECT_EQ(GetVec(m, 42).y, settings ? 2.0 : 1.0) << "copied from the scene's ramp";
        EXPECT_EQ(scene.GetD(4, m, 47), tilt ? 0.1 : 0.5);
        EXPECT_EQ(scene.GetLength(4, m, 76), second ? 0 : 16);
    }
}

TEST_F(Meshes, AttachingKeepsTheObjectsMeshListsInStep) {
    const Mint m = scene.NewMesh();
    const RUID id = scene.GetRUID(4, m, 53);
    // Counts the mesh identities held by objects 0 and 1. Ownership is stored twice, as the
    // object's index in field 1 of the mesh and as the mesh's RUID in field 105 of the object, and
    // both must agree after each call.
    auto lists = [&] {
        std::vector<int> counts;
        for (Pint o = 0; o < 2; ++o) counts.push_back(scene.GetCount(3, o, 105));
        return counts;
    };
    scene.SetMeshObject(m, 0);
    EXPECT_EQ(scene.GetI(4, m, 1), 0);
    EXPECT_EQ(scene.GetRUID(3, 0, 105, 0), id);
    EXPECT_EQ(scene.GetObjMesh(0, 0), m);
    scene.SetMeshObject(m, 1);
    // Attaching to the present owner again must not list the mesh twice.
    scene.SetMeshObject(m, 1);
    EXPECT_EQ(lists(), (std::vector<int>{0, 1}));
    EXPECT_EQ(scene.GetI(4, m, 1), 1);

    const int32_t locked = 1;
    scene.Set(DT_INT, &locked, 4, 4, m, 61);
    scene.SetMeshObject(m, 0);
    EXPECT_EQ(scene.GetI(4, m, 1), 1) << "the placement lock keeps the owner";
    EXPECT_EQ(lists(), (std::vector<int>{0, 1}));
    const int32_t unlocked = 0;
    scene.Set(DT_INT, &unlocked, 4, 4, m, 61);
    scene.SetMeshObject(m, -1);
    EXPECT_EQ(lists(), (std::vector<int>{0, 0}));
    EXPECT_EQ(scene.GetI(4, m, 1), -1);

    // With two objects, index 57 has no list to take the mesh out of. Attaching must skip that
    // removal and still add the mesh to object 0.
    const int32_t stray = 57;  // an owner index from a damaged file
    scene.Set(DT_INT, &stray, 4, 4, m, 1);
    scene.SetMeshObject(m, 0);
    EXPECT_EQ(lists(), (std::vector<int>{1, 0}));
    // A write to object 57 would have lengthened the object table.
    EXPECT_EQ(scene.GetCount(3), 2);
}

TEST_F(Meshes, WorldPlacementFollowsPinAndOwner) {
    const int frame = 10;
    HexKey pose = {4, 5, 6, 0, 1.5707963267948966, 0, 2, 0};  // the owner is turned 90 degrees
    scene.Set(DT_HEXKEY, &pose, sizeof pose, 3, 0, 6, frame);
    const TkInt solved = scene.NewTracker(0), unsolved = scene.NewTracker(0);
    const Vector point = {100, 200, 300};
    const int32_t state = 1;
    // A tracker counts as solved when field 21 is 1; field 20 then holds its point. The second
    // tracker has neither set, and its pin must have no effect.
    scene.Set(DT_VEC, &point, 24, 2, solved, 20);
    scene.Set(DT_INT, &state, 4, 2, solved, 21);

    Transform local;
    Vector angles = {0.1, 0.2, 0.3};
    local.fromRotation(angles, 0);
    local.t[0] = 1, local.t[1] = 2, local.t[2] = 3;
    Transform owner;
    ASSERT_EQ(scene.GetObjTrans(0, frame, owner, nullptr), 2);
    ASSERT_NEAR(owner.r[0][0], 0, 1e-12) << "turned by a quarter";
    // The point lies off all axes, so a wrong rotation, a wrong order or a missing translation
    // moves it visibly.
    const Vector probe = {0.5, -1.5, 2};

    const struct {
        const char* name;
        Pint object;
        int positionOnly;
        RUID pin;
        bool pinned;
    } kCases[] = {
        {"alone", -1, 0, 0, false},
        {"pinned", -1, 0, scene.GetRUID(2, solved, 16), true},
        {"pinned to an unsolved point", -1, 0, scene.GetRUID(2, unsolved, 16), false},
        {"pinned to no tracker", -1, 0, 12345, false},
        {"owned", 0, 0, 0, false},
        {"owned and pinned", 0, 0, scene.GetRUID(2, solved, 16), true},
        {"owned by position", 0, 1, 0, false},
        {"owner index past the objects", 57, 0, 0, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const Mint m = scene.NewMesh();
        scene.Set(DT_XFM, &local, sizeof local, 4, m, 7);
        // The owner is written directly, without SetMeshObject, so that the index past the objects
        // can be set as well. That mesh must then be placed as if it had no owner.
        scene.Set(DT_INT, &c.object, 4, 4, m, 1);
        scene.Set(DT_INT, &c.positionOnly, 4, 4, m, 50);
        scene.Set(DT_RUID, &c.pin, 8, 4, m, 78);
        Transform net;
        scene.GetMeshNetTrans(m, frame, net);

        // The mesh's own transform comes first, then the tracker's point is added, then the owner
        // is applied. The order matters: the owner's quarter turn also turns the pin's offset when
        // the mesh is owned and pinned.
        Vector expected = Apply(local, probe);
        if (c.pinned) expected = {expected.x + point.x, expected.y + point.y, expected.z + point.z};
        if (c.object == 0 && c.positionOnly) {
            expected = {expected.x + owner.t[0], expected.y + owner.t[1], expected.z + owner.t[2]};
            // The rotation is compared bit for bit, because an owner followed by position must not
            // enter into it at all, not even by multiplying with a near identity.
            EXPECT_EQ(std::memcmp(net.r, local.r, sizeof net.r), 0) << "keeps its own orientation";
        } else if (c.object == 0) {
            expected = Apply(owner, expected);
        }
        ExpectNear(Apply(net, probe), expected);
    }
}

TEST_F(Meshes, ClearingGeometryRemovesWhatDependsOnIt) {
    const Mint m = scene.NewMesh();
    SetVecs(m, 8, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    const MeshFace faces[2] = {{7, {0, 1, 2}}, {7, {2, 1, 0}}};
    for (int i = 0; i < 2; ++i) scene.Set(DT_FACE, &faces[i], 16, 4, m, 9, i);
    SetVecs(m, 13, {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}});
    SetPnts(m, 14, {{0, 0}, {1, 0}, {0, 1}});
    for (int field : {54, 64, 65, 66}) SetInts(m, field, {0, 1, 2});
    // Field 17 holds indices into field 18. Clearing sets the elements it names to 0, so 1 and 3
    // turn {5, 6, 7, 8} into {5, 0, 7, 0}; the negative and the huge index must be skipped and not
    // written through.
    SetInts(m, 17, {1, 3, -2, 1000000});  // the last two lie outside field 18
    SetInts(m, 18, {5, 6, 7, 8});
    SetInts(m, 19, {1, 2});
    SetInts(m, 20, {9, 9, 9, 9});
    Hang(m, 8, 0x4D655270);
    Hang(m, 64, 0x4D654F72);
    Hang(m, 13, 0x4D65556E);
    Hang(m, 9, 0x4D65456A);
    scene.Accept("mesh");

    scene.ClearMeshGeometry(m);
    for (int field : {8, 9, 13, 14, 17, 19, 54, 64, 65, 66}) {
        SCOPED_TRACE(field);
        EXPECT_EQ(scene.GetCount(4, m, field), 0);
    }
    EXPECT_EQ(scene.Ints(m, 18), (std::vector<int>{5, 0, 7, 0})) << "keeps its length";
    // Field 20 held four elements and two facets went, so two are left.
    EXPECT_EQ(scene.GetCount(4, m, 20), 2) << "one element per facet removed";
    // One probe hung on each of the fields 8, 64, 13 and 9. Data derived from the old geometry has
    // to go with it, or it would be used for the next one.
    EXPECT_EQ(deletedProbes, 4);

    scene.Accept("clear");
    // Undo restores the lists as they were, including the out-of-range entries in field 17, as
    // nothing is repaired on the way.
    ASSERT_EQ(scene.UndoStep(), 1);
    EXPECT_EQ(scene.GetCount(4, m, 8), 3);
    EXPECT_EQ(scene.Ints(m, 18), (std::vector<int>{5, 6, 7, 8}));
    EXPECT_EQ(scene.Ints(m, 17), (std::vector<int>{1, 3, -2, 1000000}));
}

TEST_F(Meshes, ClearingOneAttributeTakesItsOriginalNumbersAlong) {
    const struct {
        const char* name;
        // Takes the scene as a parameter, so the lambdas in the table need no capture.
        std::function<void(MeshScene&, Mint)> clear;
        int attribute, originals, keptAttribute, keptOriginals;
    } kCases[] = {
        {"normals", [](MeshScene& s, Mint m) { s.ClearMeshVertexNormals(m); }, 13, 65, 14, 66},
        {"texture coordinates", [](MeshScene& s, Mint m) { s.ClearMeshTextureCoords(m); }, 14, 66, 13, 65},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const Mint m = scene.NewMesh();
        SetVecs(m, 8, {{0, 0, 0}, {1, 0, 0}});
        SetVecs(m, 13, {{0, 0, 1}, {0, 0, 1}});
        SetPnts(m, 14, {{0, 0}, {1, 0}});
        for (int field : {64, 65, 66}) SetInts(m, field, {0, 1});
        Hang(m, 64, 0x4D654F72);
        // The counter runs on over both cases, so the difference is checked and not the total.
        const int before = deletedProbes;
        c.clear(scene, m);
        EXPECT_EQ(scene.GetCount(4, m, c.attribute), 0);
        EXPECT_EQ(scene.GetCount(4, m, c.originals), 0);
        EXPECT_EQ(scene.GetCount(4, m, c.keptAttribute), 2);
        EXPECT_EQ(scene.GetCount(4, m, c.keptOriginals), 2);
        // The vertices stay and so do their original numbers in field 64, yet the probe hung on
        // that field is deleted.
        EXPECT_EQ(scene.GetCount(4, m, 64), 2);
        EXPECT_EQ(deletedProbes, before + 1) << "the cached maps are dropped";
    }
}

TEST_F(Meshes, BoundsAndTextureRange) {
    const Mint m = scene.NewMesh();
    scene.CalcMeshBoundBox(m);
    // Without vertices the box is inside out, minimum above maximum: the starting values of the
    // search remain, since no vertex has replaced them. They are the float limits, stored as
    // doubles.
    EXPECT_EQ(GetVec(m, 10).x, FLT_MAX);
    EXPECT_EQ(GetVec(m, 10).z, 3.4028234663852886e38);
    EXPECT_EQ(GetVec(m, 11).y, -FLT_MAX);
    // Unlike the bounds, the texture range is left as it was when there is nothing to measure, so
    // a value set beforehand must survive.
    const QvPoint kept = {7, 8};
    scene.Set(DT_PNT, &kept, 16, 4, m, 15);
    scene.CalcMeshTextureRange(m);
    EXPECT_EQ(scene.GetD(4, m, 15), 7.0) << "nothing without texture coordinates";

    SetVecs(m, 8, {{1, -2, 3}, {-4, 5, 0.5}, {0, 0, 1}});
    SetPnts(m, 14, {{0.25, 0.5}, {-1, 2}, {0.5, -3}});
    scene.CalcMeshBoundBox(m);
    scene.CalcMeshTextureRange(m);
    // Each axis is searched on its own: x and y of the minimum come from different vertices, (-4,
    // 5, 0.5) and (1, -2, 3).
    ExpectNear(GetVec(m, 10), {-4, -2, 0.5});
    ExpectNear(GetVec(m, 11), {1, 5, 3});
    const QvPoint lo = GetPnt(m, 15), hi = GetPnt(m, 16);
    EXPECT_EQ(lo.x, -1);
    EXPECT_EQ(lo.y, -3);
    EXPECT_EQ(hi.x, 0.5);
    EXPECT_EQ(hi.y, 2);
}

TEST_F(Meshes, DeletingARawVertexTakesOnlyCompleteAttributes) {
    const Mint m = scene.NewMesh();
    SetVecs(m, 8, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
    SetVecs(m, 13, {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}});
    SetInts(m, 54, {10, 11, 12, 13});
    // A list belongs to the vertices only if it is as long as field 8. With 3 entries for 4
    // vertices, nobody can tell which entry goes with vertex 1, so nothing is removed from it.
    SetInts(m, 64, {0, 1, 2});  // shorter than field 8: counts as absent
    SetInts(m, 65, {4, 5, 6, 7});
    const MeshFace face = {7, {0, 1, 3}};
    scene.Set(DT_FACE, &face, 16, 4, m, 9, 0);

    scene.DeleteRawVertex(m, 1);
    EXPECT_EQ(scene.GetCount(4, m, 8), 3);
    EXPECT_EQ(GetVec(m, 8, 1).x, 2.0);
    EXPECT_EQ(GetVec(m, 13, 1).x, 1.0);
    EXPECT_EQ(scene.Ints(m, 54), (std::vector<int>{10, 12, 13}));
    EXPECT_EQ(scene.Ints(m, 64), (std::vector<int>{0, 1, 2})) << "an incomplete map is left alone";
    EXPECT_EQ(scene.Ints(m, 65), (std::vector<int>{4, 6, 7}));
    EXPECT_EQ(scene.GetCount(4, m, 14), 0);
    MeshFace kept;
    ReadElement(&scene, 4, m, 9, 0, &kept, sizeof kept);
    // Facets are not renumbered, so index 3 now points past the three vertices left. A caller has
    // to adjust the facets itself.
    EXPECT_EQ(kept.v[2], 3) << "facets are the caller's";

    // After the removal 3 is the first index past the end, so the limit has to be the current
    // count.
    for (int v : {-1, 3, 99}) scene.DeleteRawVertex(m, v);
    EXPECT_EQ(scene.GetCount(4, m, 8), 3);
}

TEST_F(Meshes, SelectionKeepsAnAscendingListWithoutRepeats) {
    for (int i = 0; i < 11; ++i) scene.NewMesh();
    const int32_t kind = 4, index = 1;
    // Fields 2 and 3 of root 0 hold the kind and the index of a single selection, here mesh 1.
    // Selecting meshes in the list must end it, or two selections would hold at once.
    scene.Set(DT_INT, &kind, 4, 0, 2);
    scene.Set(DT_INT, &index, 4, 0, 3);
    // 5 comes twice and the order is mixed, so both the search for a repeat and the insertion in
    // the middle are used.
    for (Mint m : {5, 2, 9, 5}) scene.SetMeshSelected(m, 1);
    EXPECT_EQ(scene.Selected(), (std::vector<int>{2, 5, 9}));
    EXPECT_EQ(scene.GetI(0, 2), -1) << "the single selection is cleared";
    EXPECT_EQ(scene.GetI(0, 3), -1);
    scene.SetMeshSelected(5, 0);
    // Mesh 7 was not selected, so taking it out must leave its neighbours alone.
    scene.SetMeshSelected(7, 0);
    EXPECT_EQ(scene.Selected(), (std::vector<int>{2, 9}));
    // 10 goes behind the last entry and 0 before the first, the two ends of the insertion.
    scene.SetMeshSelected(10, 1);
    scene.SetMeshSelected(0, 1);
    EXPECT_EQ(scene.Selected(), (std::vector<int>{0, 2, 9, 10}));
}

TEST_F(Meshes, IndicesThatNameNoMeshChangeNothing) {
    scene.NewMesh();
    scene.Accept("mesh");
    // There is one mesh, index 0, so 1 is the nearest index past the end and -1 the nearest before
    // the start.
    for (Mint m : {-1, -2, 1, 99}) {
        SCOPED_TRACE(m);
        scene.ResetMeshTexture(m, -1);
        scene.SetMeshObject(m, 0);
        scene.ClearMeshGeometry(m);
        scene.ClearMeshVertexNormals(m);
        scene.ClearMeshTextureCoords(m);
        scene.CalcMeshBoundBox(m);
        scene.CalcMeshTextureRange(m);
        scene.DeleteRawVertex(m, 0);
        scene.ClearMeshOriginals(m);
        scene.ClearMeshScratchData(m);
        Transform net;
        scene.GetMeshNetTrans(m, 0, net);
        // An empty pending step shows that no call recorded a change. The Accept above emptied it
        // after the mesh was made, and checking inside the loop ties a stray write to its index.
        EXPECT_EQ(scene.pending.count, 0);
    }
    // Writing to mesh 1 or 99 could also have lengthened the table, so its size and that of the
    // one record are compared at the end.
    EXPECT_EQ(scene.GetCount(4), 1);
    EXPECT_EQ(scene.GetCount(4, 0), 80);
}

}  // namespace
