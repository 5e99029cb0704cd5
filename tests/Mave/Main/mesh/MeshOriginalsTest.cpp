/*
 * Checks the numbers a mesh can keep per vertex for its original vertices, normals and textures
 * (fields 64, 65 and 66) and the maps built from them. The tests fill those fields, ask
 * GetMeshOriginalMaps for a MeshOriginalDesc, and look at the result and at the scratch entry the
 * call leaves on the chain of field 64. Later calls are answered from that entry until a list
 * length changes, a rebuild is asked for or the scratch data is cleared, so the order of edits and
 * calls matters.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "Mave/Main/mesh/MeshOriginalScratch.h"
#include "Mave/Main/mesh/MeshScratch.h"
#include "Mave/Main/scene/NodeHdr.h"
#include "MeshScene.h"

namespace {

// A null pointer gives an empty vector whatever n is, so a map that was not built compares equal
// to {}.
std::vector<int> Span(const int32_t* values, int n) {
    return values ? std::vector<int>(values, values + n) : std::vector<int>{};
}

class Originals : public ::testing::Test {
  protected:
    // A new mesh with n vertices.
    Mint Mesh(int n) {
        const Mint m = scene.NewMesh();
        const double origin[3] = {0, 0, 0};
        for (int i = 0; i < n; ++i) scene.Set(DT_VEC, origin, 24, 4, m, 8, i);
        return m;
    }
    // Writes from index 0 and never shortens the list: an empty vector leaves the field as it was,
    // and a later call with more values overwrites the old ones and appends the rest.
    void SetInts(Mint m, int field, const std::vector<int>& values) {
        for (size_t i = 0; i < values.size(); ++i)
            scene.Set(DT_INT, &values[i], 4, 4, m, field, static_cast<int>(i));
    }
    NodeScratch** Chain(Mint m, int field) { return MeshScratchChain(&scene, m, field); }
    int Entries(Mint m, int field, int tag) {
        int count = 0;
        for (NodeScratch* at = *Chain(m, field); at; at = at->next) count += at->tag == tag;
        return count;
    }

    MeshScene scene;
};

TEST_F(Originals, EachKindIsCompleteOnlyAtTheVertexCount) {
    // complete and span are the results expected for four vertices. The span is the highest number
    // plus one, and inverse leads from a number back to a vertex, -1 where none has it. For {0, 2,
    // 2, -1} the span is 3; vertices 1 and 2 share number 2 and the higher is kept, giving {0, -1,
    // 2}.
    const struct {
        const char* name;
        std::vector<int> numbers;
        int complete, span;
        std::vector<int> inverse;
    } kCases[] = {
        {"shared numbers, highest vertex wins", {0, 2, 2, -1}, 1, 3, {0, -1, 2}},
        {"one short", {0, 1, 2}, 0, 0, {}},
        {"empty", {}, 0, 0, {}},
        {"no vertex numbered", {-1, -1, -1, -1}, 1, 0, {}},
        {"a number past the limit", {0, 1 << 26, 1, 1}, 1, (1 << 26) + 1, {}},
    };
    const struct {
        int field;
        std::function<int(MeshScene&, Mint)> has, number;
        std::function<MeshOriginalMap(const MeshOriginalDesc&)> map;
    } kKinds[] = {
        {64, [](MeshScene& s, Mint m) { return s.MeshHasOriginalVertexNumbers(m); },
         [](MeshScene& s, Mint m) { return s.NumberOriginalVertices(m); },
         [](const MeshOriginalDesc& d) { return d.vertex; }},
        {65, [](MeshScene& s, Mint m) { return s.MeshHasOriginalNormalNumbers(m); },
         [](MeshScene& s, Mint m) { return s.NumberOriginalNormals(m); },
         [](const MeshOriginalDesc& d) { return d.normal; }},
        {66, [](MeshScene& s, Mint m) { return s.MeshHasOriginalTextureNumbers(m); },
         [](MeshScene& s, Mint m) { return s.NumberOriginalTextures(m); },
         [](const MeshOriginalDesc& d) { return d.texture; }},
    };
    for (const auto& kind : kKinds)
        for (const auto& c : kCases) {
            SCOPED_TRACE(testing::Message() << "field " << kind.field << ": " << c.name);
            const Mint m = Mesh(4);
            SetInts(m, kind.field, c.numbers);
            EXPECT_EQ(kind.has(scene, m), c.complete);
            EXPECT_EQ(kind.number(scene, m), c.span);
            MeshOriginalDesc d;
            ASSERT_EQ(scene.GetMeshOriginalMaps(m, d, 0), 4);
            EXPECT_EQ(d.n, 4);
            const MeshOriginalMap map = kind.map(d);
            // A list can be complete and still get no map: with 1 << 26 as a number the span is
            // one above the limit. Four times -1 does get one, with a count of 0 and a non-null
            // inverse.
            const bool built = c.complete && c.span <= (1 << 26);
            EXPECT_EQ(map.perVertex != nullptr, built);
            EXPECT_EQ(map.inverse != nullptr, built);
            EXPECT_EQ(Span(map.perVertex, 4), built ? c.numbers : std::vector<int>{});
            EXPECT_EQ(map.count, built ? c.span : 0);
            EXPECT_EQ(Span(map.inverse, map.count), c.inverse);
            for (const auto& other : kKinds)
                if (other.field != kind.field) {
                    EXPECT_EQ(other.map(d).perVertex, nullptr);
                }
        }
}

TEST_F(Originals, MapsAreCachedOnTheNodeUntilALengthChanges) {
    const Mint m = Mesh(3);
    SetInts(m, 64, {0, 1, 1});
    SetInts(m, 66, {2, 0, 1});
    MeshOriginalDesc first, again;
    scene.GetMeshOriginalMaps(m, first, 0);
    scene.GetMeshOriginalMaps(m, again, 0);
    // Equal pointers show that the second call handed out the cached arrays and did not build new
    // ones.
    EXPECT_EQ(first.vertex.perVertex, again.vertex.perVertex);
    EXPECT_EQ(first.texture.inverse, again.texture.inverse);
    EXPECT_EQ(Entries(m, 64, kTagMeOr), 1);

    const double p[3] = {1, 2, 3};
    scene.Set(DT_VEC, p, 24, 4, m, 8, 3);  // a fourth vertex: the maps are incomplete now
    MeshOriginalDesc grown;
    EXPECT_EQ(scene.GetMeshOriginalMaps(m, grown, 0), 4);
    EXPECT_EQ(grown.vertex.perVertex, nullptr);
    EXPECT_EQ(Entries(m, 64, kTagMeOr), 1) << "the stale entry is replaced";

    SetInts(m, 64, {0, 1, 1, 5});
    MeshOriginalDesc numbered;
    scene.GetMeshOriginalMaps(m, numbered, 0);
    EXPECT_EQ(numbered.vertex.count, 6);
    EXPECT_EQ(Span(numbered.vertex.inverse, 6), (std::vector<int>{0, 2, -1, -1, -1, 3}));

    const int stale = 9;  // an edit in place is not seen until the maps are rebuilt
    // The list keeps its length of four, so the cached span stays 5 + 1 = 6; the last argument 1
    // forces a rebuild, which finds 9 + 1 = 10.
    scene.Set(DT_INT, &stale, 4, 4, m, 64, 3);
    MeshOriginalDesc cached, rebuilt;
    scene.GetMeshOriginalMaps(m, cached, 0);
    EXPECT_EQ(cached.vertex.count, 6);
    scene.GetMeshOriginalMaps(m, rebuilt, 1);
    EXPECT_EQ(rebuilt.vertex.count, 10);
    EXPECT_EQ(Entries(m, 64, kTagMeOr), 1);

    scene.ClearMeshScratchData(m);
    EXPECT_EQ(Entries(m, 64, kTagMeOr), 0);
}

TEST_F(Originals, AMeshWithoutVerticesOrWithoutAHomeForTheCacheYieldsNothing) {
    const Mint empty = Mesh(0);
    MeshOriginalDesc d;
    d.n = 77;
    EXPECT_EQ(scene.GetMeshOriginalMaps(empty, d, 0), 0);
    EXPECT_EQ(d.n, 0);
    EXPECT_EQ(d.vertex.perVertex, nullptr);
    EXPECT_EQ(*Chain(empty, 64), nullptr) << "nothing cached";

    const Mint bare = Mesh(2);
    SetInts(bare, 65, {0, 1});
    // Takes away the place where the entry would hang. The result is then 0 although the mesh has
    // two vertices and a complete list in field 65.
    scene.SetTree(nullptr, 4, bare, 64);
    EXPECT_EQ(scene.GetMeshOriginalMaps(bare, d, 0), 0);
    EXPECT_EQ(d.normal.perVertex, nullptr);

    const Mint wide = Mesh(2);  // 8-byte records at field 64, as a damaged file may hold
    const int64_t none = -1;
    // Two records for two vertices: the count fits, so the record size alone must make the list
    // unusable.
    scene.SetList(DT_INT, &none, 8, 4, wide, 64);
    scene.Set(DT_INT, &none, 8, 4, wide, 64, 1);
    EXPECT_EQ(scene.MeshHasOriginalVertexNumbers(wide), 0);
    EXPECT_EQ(scene.GetMeshOriginalMaps(wide, d, 0), 2);
    EXPECT_EQ(d.vertex.perVertex, nullptr);
}

TEST_F(Originals, ScratchDataGoesOneEntryPerTagAndCall) {
    const Mint m = Mesh(2);
    scene.ClearMeshScratchData(m);  // nothing to drop
    const struct {
        int field, tag;
    } kCaches[] = {{8, kTagMeRp}, {64, kTagMeOr}, {13, kTagMeUn}, {9, kTagMeEj}};
    // Pushes at the head, so after the three calls for a field the foreign tag comes first and the
    // search has to step past it to drop one of the two entries behind it.
    auto hang = [&](NodeScratch** head, int tag) {
        MeshOriginalScratch* entry = new MeshOriginalScratch;
        entry->tag = tag;
        entry->next = *head;
        *head = entry;
    };
    for (const auto& c : kCaches) {
        hang(Chain(m, c.field), c.tag);
        hang(Chain(m, c.field), c.tag);
        hang(Chain(m, c.field), 0x12345678);
        hang(Chain(-1, 0), c.tag);
    }
    scene.ClearMeshScratchData(m);
    for (const auto& c : kCaches) {
        SCOPED_TRACE(c.tag);
        EXPECT_EQ(Entries(m, c.field, c.tag), 1);
        EXPECT_EQ(Entries(m, c.field, 0x12345678), 1) << "other tags stay";
    }
    scene.ClearMeshScratchData(-1);
    int onRoot = 0;
    for (NodeScratch* at = *Chain(-1, 0); at; at = at->next) ++onRoot;
    EXPECT_EQ(onRoot, 0) << "m = -1 searches root table 4 itself";
}

TEST_F(Originals, ClearingTheOriginalsRemovesAllThreeLists) {
    const Mint m = Mesh(2);
    for (int field : {64, 65, 66}) SetInts(m, field, {1, 0});
    MeshOriginalDesc d;
    // Builds an entry first; without it the check for no entries below would hold anyway.
    scene.GetMeshOriginalMaps(m, d, 0);
    scene.ClearMeshOriginals(m);
    for (int field : {64, 65, 66}) EXPECT_EQ(scene.GetCount(4, m, field), 0);
    EXPECT_EQ(Entries(m, 64, kTagMeOr), 0);
    EXPECT_EQ(scene.GetCount(4, m, 8), 2);
}

TEST_F(Originals, ACloneCopiesEveryArray) {
    const Mint m = Mesh(3);
    SetInts(m, 64, {0, 4, 1});
    SetInts(m, 65, {2, 2, 0});
    MeshOriginalDesc d;
    scene.GetMeshOriginalMaps(m, d, 0);
    const MeshOriginalScratch* entry = static_cast<const MeshOriginalScratch*>(*Chain(m, 64));
    // The arrays add 12 bytes for each of 3 vertices, 36, and 4 for each inverse element: the
    // highest numbers 4 and 2 give spans of 5 and 3, so 32 more.
    EXPECT_EQ(entry->Size(), static_cast<int>(sizeof(MeshOriginalScratch)) + 12 * 3 + 4 * (5 + 3));

    std::unique_ptr<NodeScratch> copy(entry->Clone());
    const MeshOriginalScratch* clone = static_cast<const MeshOriginalScratch*>(copy.get());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->tag, kTagMeOr);
    EXPECT_EQ(clone->next, nullptr);
    EXPECT_EQ(std::vector<int>(clone->key, clone->key + 4), (std::vector<int>{3, 3, 3, 0}));
    EXPECT_NE(clone->desc.vertex.perVertex, d.vertex.perVertex);
    EXPECT_EQ(Span(clone->desc.vertex.perVertex, 3), (std::vector<int>{0, 4, 1}));
    EXPECT_EQ(Span(clone->desc.vertex.inverse, 5), (std::vector<int>{0, 2, -1, -1, 1}));
    // From {2, 2, 0}: number 0 is on vertex 2, number 1 on none, and number 2 on vertices 0 and 1,
    // of which 1 wins.
    EXPECT_EQ(Span(clone->desc.normal.inverse, clone->desc.normal.count), (std::vector<int>{2, -1, 1}));
    EXPECT_EQ(clone->desc.texture.perVertex, nullptr);
    EXPECT_EQ(clone->Size(), entry->Size());
}

}  // namespace
