/*
 * Checks how a row of the constraint table turns its stored RUIDs into element indices, finds the
 * description of its kind, loses its solve results and yields a normal. CnsScene is scene and
 * accessor in one, so a test writes fields directly and then calls the inherited AdvCnsAccess
 * methods on the same object. RUIDs have to be added to a table in ascending order, since the
 * lookups bisect. kRegistry is passed in where a result type matters.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Mave/Base/RString.h"
#include "Mave/Main/AdvConstraints/AdvCnsAccess.h"
#include "Mave/Main/AdvConstraints/AdvCnsDescription.h"
#include "Mave/Main/AdvConstraints/AdvCnsRecord.h"
#include "Mave/Main/AdvConstraints/AdvCnsRegistry.h"
#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/scene/RUID.h"
#include "tests/Mave/Main/facets/FacetScene.h"

namespace {

struct KindDesc : AdvCnsDescription {
    KindDesc(const char* kind, int type) : kind(kind), type(type) {}
    const char* Kind() const override { return kind; }
    void Tooltip(RString&) const override {}
    int ResultType() const override { return type; }
    const char* kind;
    int type;
};

const KindDesc gBox("Box", kAdvResultShape);
const KindDesc gCircle("Circle", kAdvResultRound);
const KindDesc gStraighten("Straighten", kAdvResultLine);
// Same kind as gBox with another result type. The lookup has to stop at the first match, or the
// Box normals below would be worked out for a point.
const KindDesc gSecondBox("Box", kAdvResultPoint);
const std::vector<const AdvCnsDescription*> kRegistry = {&gBox, &gCircle, &gStraighten, &gSecondBox};

// A scene with the constraint facet; trackers, objects, meshes and rows are entities holding only
// their identity, made without undo.
class CnsScene : public FacetScene, public AdvCnsAccess {
  public:
    const Scene* GetScene() const override { return this; }
    Scene* GetScene() override { return this; }

    // Appends one element, whose index is the count before the call. The id must be above those
    // already in the table, or bisection could miss it.
    void AddEntity(int root, int idField, RUID id) {
        ++undoSuppress;
        const int e = GetCount(root);
        Sprout(root, e);
        Set(DT_RUID, &id, sizeof id, root, e, idField);
        --undoSuppress;
    }
    // A row of the kind with the RUID lists at field 9 and 10, prototype element 0.
    int AddRow(RUID id, const char* kind, std::vector<RUID> members, std::vector<RUID> children) {
        const int row = GetCount(kAdvCnsRoot);
        AddEntity(kAdvCnsRoot, kAdvCnsId, id);
        ++undoSuppress;
        SetText(this, kind, kAdvCnsRoot, row, kAdvCnsKind);
        const RUID none = 0;
        for (int field : {int{kAdvCnsMembers}, int{kAdvCnsChildren}}) {
            // The list and its prototype 0 come first; the ids then go in as elements 0, 1 and so
            // on. An empty id list leaves just the prototype.
            SetList(DT_RUID, &none, sizeof none, kAdvCnsRoot, row, field);
            const std::vector<RUID>& ids = field == kAdvCnsMembers ? members : children;
            for (size_t i = 0; i < ids.size(); ++i)
                Set(DT_RUID, &ids[i], sizeof(RUID), kAdvCnsRoot, row, field, static_cast<int>(i));
        }
        --undoSuppress;
        return row;
    }
    void SetRef(int row, int field, RUID id) {
        ++undoSuppress;
        Set(DT_RUID, &id, sizeof id, kAdvCnsRoot, row, field);
        --undoSuppress;
    }
    void SetVec(int row, int field, Vector v) { Set(DT_VEC, &v, sizeof v, kAdvCnsRoot, row, field); }
    Vector Vec(int row, int field) const {
        Vector v;
        ReadDatum(this, kAdvCnsRoot, row, field, &v, sizeof v);
        return v;
    }
};

// The tolerance is for rotated axes: the cosine of the rounded quarter turn is about 6e-17, not 0.
void ExpectVector(const Vector& got, const Vector& want) {
    EXPECT_NEAR(got.x, want.x, 1e-12);
    EXPECT_NEAR(got.y, want.y, 1e-12);
    EXPECT_NEAR(got.z, want.z, 1e-12);
}

TEST(AdvCnsAccess, StartsWithoutACurrentConstraint) { EXPECT_EQ(CnsScene().currentAdvCns, -1); }

TEST(AdvCnsAccess, ReferencesResolveByBisection) {
    CnsScene scene;
    for (RUID id : {10, 20, 30, 40, 50}) scene.AddEntity(kAdvCnsTrackerRoot, kAdvCnsTrackerId, id);
    for (RUID id : {7, 9}) scene.AddEntity(kAdvCnsObjectRoot, kAdvCnsObjectId, id);
    for (RUID id : {3, 5, 8}) scene.AddEntity(kAdvCnsMeshRoot, kAdvCnsMeshId, id);
    const int a = scene.AddRow(100, "Straighten", {50, 10, 35, 30}, {});
    const int b = scene.AddRow(200, "Parallel", {}, {100, 150, 300});
    const int c = scene.AddRow(300, "Box", {}, {});
    // Object 9 is the second of {7, 9}, so index 1, and mesh 8 the third of {3, 5, 8}, so index 2.
    // For row b, 8 and 4 fall between two stored ids and give -1.
    scene.SetRef(a, kAdvCnsObject, 9);
    scene.SetRef(a, kAdvCnsMesh, 8);
    scene.SetRef(b, kAdvCnsObject, 8);
    scene.SetRef(b, kAdvCnsMesh, 4);

    EXPECT_EQ(scene.GetAdvCnsObj(a), 1);
    EXPECT_EQ(scene.GetAdvCnsMesh(a), 2);
    EXPECT_EQ(scene.GetAdvCnsObj(b), -1);
    EXPECT_EQ(scene.GetAdvCnsMesh(b), -1);
    EXPECT_EQ(scene.GetAdvCnsObj(c), -1);  // no reference at all
    EXPECT_EQ(scene.GetAdvCnsMesh(c), -1);
    // Ids 50, 10 and 30 sit at trackers 4, 0 and 2, and 35 at none; the order of the list is kept.
    const int members[] = {4, 0, -1, 2};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(scene.GetAdvCnsTrk(a, i), members[i]) << i;
    const int children[] = {0, -1, 2};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(scene.GetAdvCnsChild(b, i), children[i]) << i;
    // The empty list yields its prototype 0, and no row has that RUID.
    EXPECT_EQ(scene.GetAdvCnsChild(c, 0), -1);
    EXPECT_EQ(scene.GetAdvCnsTrk(-1, 0), -1);
}

TEST(AdvCnsAccess, IndexPastTheListReadsItsPrototype) {
    CnsScene scene;
    for (RUID id : {0, 10}) scene.AddEntity(kAdvCnsTrackerRoot, kAdvCnsTrackerId, id);
    const int row = scene.AddRow(100, "Straighten", {10}, {});
    EXPECT_EQ(scene.GetAdvCnsTrk(row, 0), 1);
    // Element 5 of a one-element list reads as RUID 0, which bisects to tracker 0 and not to -1. A
    // caller has to keep the index inside the list itself.
    EXPECT_EQ(scene.GetAdvCnsTrk(row, 5), 0);  // the prototype RUID 0 happens to name tracker 0
}

TEST(AdvCnsAccess, EmptyOrMissingTablesResolveNothing) {
    CnsScene scene;
    const int row = scene.AddRow(100, "Straighten", {10}, {10});
    scene.SetRef(row, kAdvCnsObject, 10);
    EXPECT_EQ(scene.GetAdvCnsTrk(row, 0), -1);
    EXPECT_EQ(scene.GetAdvCnsObj(row), -1);
    EXPECT_EQ(scene.GetAdvCnsChild(row, 0), -1);
    DeleteAllElements(&scene, kAdvCnsRoot, -1, -1);
    EXPECT_EQ(scene.GetAdvCnsChild(0, 0), -1);
}

TEST(AdvCnsAccess, DescriptionsMatchTheKindExactlyAndInOrder) {
    EXPECT_EQ(FindAdvCnsDescription("Box", kRegistry), &gBox);
    EXPECT_EQ(FindAdvCnsDescription("box", kRegistry), nullptr);
    EXPECT_EQ(FindAdvCnsDescription("Box ", kRegistry), nullptr);
    EXPECT_EQ(FindAdvCnsDescription("", kRegistry), nullptr);
    EXPECT_EQ(FindAdvCnsDescription(nullptr, kRegistry), nullptr);
    EXPECT_EQ(AdvCnsAccess::GetAdvCnsDescription("NoSuchKind"), nullptr);
}

TEST(AdvCnsAccess, ClearingKeepsOnlyFrozenRows) {
    CnsScene scene;
    const int frozen = scene.AddRow(1, "Circle", {}, {});
    const int off = scene.AddRow(2, "Circle", {}, {});
    const int plain = scene.AddRow(3, "Circle", {}, {});
    // The three rows start with the same solve code and error text, so a later difference comes
    // from the freeze and enable flags alone.
    for (int row : {frozen, off, plain}) {
        SetInt(&scene, 8, kAdvCnsRoot, row, kAdvCnsSolveCode);
        SetText(&scene, "1.5 wcu", kAdvCnsRoot, row, kAdvCnsError);
        for (int k = 0; k < kAdvCnsResultCount; ++k) scene.SetVec(row, kAdvCnsResult0 + k, {1, 2, 3.0 + k});
    }
    SetInt(&scene, 1, kAdvCnsRoot, frozen, kAdvCnsFreeze);
    // Disabling does not protect a row: its results are cleared like those of a plain one.
    SetInt(&scene, 0, kAdvCnsRoot, off, kAdvCnsEnable);

    scene.ClearAdvCnsSolve();

    RString text;
    EXPECT_EQ(scene.GetI(kAdvCnsRoot, frozen, kAdvCnsSolveCode), 8);
    scene.GetRS(text, kAdvCnsRoot, frozen, kAdvCnsError);
    EXPECT_STREQ(text.Text(), "1.5 wcu");
    for (int k = 0; k < kAdvCnsResultCount; ++k)
        ExpectVector(scene.Vec(frozen, kAdvCnsResult0 + k), {1, 2, 3.0 + k});
    for (int row : {off, plain}) {
        EXPECT_EQ(scene.GetI(kAdvCnsRoot, row, kAdvCnsSolveCode), 0);
        // A cleared text still has length 1, not 0.
        EXPECT_EQ(scene.GetLength(kAdvCnsRoot, row, kAdvCnsError), 1);
        for (int k = 0; k < kAdvCnsResultCount; ++k)
            ExpectVector(scene.Vec(row, kAdvCnsResult0 + k), {0, 0, 0});
    }
}

TEST(AdvCnsAccess, ClearingWithoutTheTableChangesNothing) {
    CnsScene scene;
    DeleteAllElements(&scene, kAdvCnsRoot, -1, -1);
    scene.ClearAdvCnsSolve();
    EXPECT_EQ(scene.GetCount(kAdvCnsRoot), 0);
}

TEST(AdvCnsAccess, NormalsByResultType) {
    CnsScene scene;
    const int line = scene.AddRow(1, "Straighten", {}, {});
    // A line's result 0 is its direction and is returned as it is; result 1 must not get in.
    scene.SetVec(line, kAdvCnsResult0, {0.6, 0.8, 0});
    scene.SetVec(line, kAdvCnsResult0 + 1, {5, 5, 5});
    const int circle = scene.AddRow(2, "Circle", {}, {});
    // Result 0 of a round shape has no effect on its normal. The angles in result 1 are still
    // zero, which leaves the world's axes: axis 2 is z and axis 0 is x.
    scene.SetVec(circle, kAdvCnsResult0, {9, 9, 9});
    const int box = scene.AddRow(3, "Box", {}, {});
    const double quarter = 1.5707963267948966;
    // A quarter turn by the second angle takes z to x and x to -z, as expected for axes 2 and 0
    // below. Axis 3 does not exist and gives the zero vector.
    scene.SetVec(box, kAdvCnsResult0 + 1, {0, quarter, 0});
    const int unknown = scene.AddRow(4, "Wobble", {}, {});
    // No description matches this kind, so the normal is zero although result 0 is filled.
    scene.SetVec(unknown, kAdvCnsResult0, {1, 1, 1});

    ExpectVector(scene.GetAdvCnsNormal(line, 2, kRegistry), {0.6, 0.8, 0});
    ExpectVector(scene.GetAdvCnsNormal(circle, 2, kRegistry), {0, 0, 1});
    ExpectVector(scene.GetAdvCnsNormal(circle, 0, kRegistry), {1, 0, 0});
    ExpectVector(scene.GetAdvCnsNormal(box, 2, kRegistry), {1, 0, 0});
    ExpectVector(scene.GetAdvCnsNormal(box, 0, kRegistry), {0, 0, -1});
    ExpectVector(scene.GetAdvCnsNormal(box, 3, kRegistry), {0, 0, 0});
    ExpectVector(scene.GetAdvCnsNormal(unknown, 2, kRegistry), {0, 0, 0});
}

}  // namespace
