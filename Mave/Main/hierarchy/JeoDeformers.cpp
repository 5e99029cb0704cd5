// Mesh deformation by the elements of a hierarchy: bones, overlapping elements and general element
// poses, for double and single precision vertex arrays. Transforms and sums are in double; the
// single-precision forms round when they store, and do the final blends in float.

#include <algorithm>
#include <cstddef>
#include <type_traits>

#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/hierarchy/BoneVtxList.h"
#include "Mave/Main/hierarchy/JeoElement.h"
#include "Mave/Main/hierarchy/JeoInfluence.h"
#include "Mave/Main/numerics/Vector.h"
#include "Mave/Main/numerics/Vector3f.h"

namespace {

Vector Read(const Vector& v) { return v; }
Vector Read(const Vector3f& v) { return {v.x, v.y, v.z}; }

void Store(Vector& v, const Vector& p) { v = p; }
void Store(Vector3f& v, const Vector& p) {
    v = {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)};
}

// p mapped by t (row vector: p R + t).
Vector Map(const Vector& p, const Transform& t) {
    const Vector r = MapNoTrans(p, t);
    return {r.x + t.t[0], r.y + t.t[1], r.z + t.t[2]};
}

// The listed vertices inside the array, with their weights, in ascending vertex order; entries of a
// vertex listed twice are added.
BoneVtxList OwnContributions(const JeoInfluence& influence, const Transform& b, const Vector* rest, int n) {
    // Merge relies on strictly ascending vertices, which an influence list need not have, so the
    // entries are collected, sorted and then folded.
    BoneVtxList own;
    for (std::size_t k = 0; k < influence.vertices.size(); ++k) {
        const int i = influence.vertices[k];
        if (i < 0 || i >= n) continue;
        // The weight goes by position k in the list, not by vertex number i.
        const double w = influence.Weight(k);
        const Vector p = Map(rest[i], b);
        own.entries.push_back({{w * p.x, w * p.y, w * p.z}, w, i});
    }
    // Stable, so entries of one vertex are added in their listed order and the rounding stays the
    // same from run to run.
    std::stable_sort(own.entries.begin(), own.entries.end(),
                     [](const BoneVtx& x, const BoneVtx& y) { return x.vertex < y.vertex; });
    // Folds duplicates in place. kept never runs ahead of the entry being read, so no unread entry
    // is overwritten: vertices 2, 5, 5, 8 become 2, 5, 8 with kept at 3.
    std::size_t kept = 0;
    for (const BoneVtx& e : own.entries) {
        if (kept > 0 && own.entries[kept - 1].vertex == e.vertex) {
            BoneVtx& into = own.entries[kept - 1];
            for (int a = 0; a < 3; ++a) into.sum[a] += e.sum[a];
            into.weight += e.weight;
        } else {
            own.entries[kept++] = e;
        }
    }
    own.entries.resize(kept);
    return own;
}

template <class V>
std::vector<Vector> ToDouble(const V* v, int n) {
    std::vector<Vector> out(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) out[i] = Read(v[i]);
    return out;
}

// The final blend of the bone sums into the vertices.
template <class V>
void BlendBones(const BoneVtxList& total, V* v) {
    // Vertices without an entry are not touched. The others still hold their rest position here,
    // since Bones writes to the array only through this blend.
    for (const BoneVtx& e : total.entries) {
        const Vector s = {e.sum[0], e.sum[1], e.sum[2]};
        V& out = v[e.vertex];
        if (e.weight == 1) {
            Store(out, s);
        } else if (e.weight > 1) {
            // Sibling bones can add up to more than 1. Two weights of 0.75 give 1.5, and dividing
            // by it turns the sum into a mean.
            const double k = 1 / e.weight;
            Store(out, {s.x * k, s.y * k, s.z * k});
        } else if constexpr (std::is_same_v<V, Vector3f>) {
            // A weight of 0.25 keeps 0.75 of the vertex's old position. The sum already carries
            // its weights, so it is not scaled again.
            const float k = static_cast<float>(1 - e.weight);
            out = {static_cast<float>(s.x) + k * out.x, static_cast<float>(s.y) + k * out.y,
                   static_cast<float>(s.z) + k * out.z};
        } else {
            const double k = 1 - e.weight;
            out = {s.x + k * out.x, s.y + k * out.y, s.z + k * out.z};
        }
    }
}

// out += w (p - r), with the single-precision rounding of the displacement.
template <class V>
void AddDisplacement(V& out, const Vector& p, const Vector& r, double w) {
    // The difference is taken in double before it is rounded, so a small move of a vertex far from
    // the origin keeps its digits.
    const Vector d = {p.x - r.x, p.y - r.y, p.z - r.z};
    if constexpr (std::is_same_v<V, Vector3f>) {
        const float wf = static_cast<float>(w);
        out.x += static_cast<float>(d.x) * wf;
        out.y += static_cast<float>(d.y) * wf;
        out.z += static_cast<float>(d.z) * wf;
    } else {
        out = {out.x + w * d.x, out.y + w * d.y, out.z + w * d.z};
    }
}

}  // namespace

// The test on mesh keeps two elements without a mesh, both at -1, from matching.
bool JeoElement::DeformsSameMesh(const JeoElement& child) const { return child.mesh == mesh && mesh >= 0; }

BoneVtxList JeoElement::BoneChanges(const Vector* rest, int n, const Transform& toMesh) {
    BoneVtxList below;
    for (auto& child : children) {
        if (!DeformsSameMesh(*child)) continue;
        // With row vectors the child's rest placement applies first, then the path from this
        // element to the mesh.
        BoneVtxList c = child->BoneChanges(rest, n, child->rest * toMesh);
        BoneVtxList sum;
        // Siblings add with equal standing. Accumulate empties both of its inputs, so the result
        // goes through a fresh list and is moved back.
        sum.Accumulate(below, c);
        below = std::move(sum);
    }
    const JeoInfluence influence(*context, object, mesh);
    // An element without a list of its own passes its children's contributions up unchanged.
    if (influence.vertices.empty()) return below;
    // Takes a rest vertex from mesh to this element's rest coordinates, then through the posed
    // bone space back to the mesh. boneSpace must therefore be current, from UpdateNode or
    // GetFromScene.
    BoneVtxList own = OwnContributions(influence, toMesh.Inv() * boneSpace, rest, n);
    BoneVtxList result;
    // Runs after the whole subtree is gathered, which is what gives descendants priority over this
    // element.
    result.LimitedAccumulate(own, below);
    return result;
}

template <class V>
void JeoElement::Bones(V* v, int n) {
    const std::vector<Vector> rest = ToDouble(v, n);
    // Starting point of the rest-to-mesh chain: this element's own coordinates to its mesh. The
    // element itself contributes nothing, only the children below it do.
    const Transform r = meshTransform.Inv();
    BoneVtxList total;
    for (auto& child : children) {
        if (!DeformsSameMesh(*child)) continue;
        BoneVtxList c = child->BoneChanges(rest.data(), n, child->rest * r);
        BoneVtxList sum;
        sum.Accumulate(total, c);
        total = std::move(sum);
    }
    BlendBones(total, v);
}

void JeoElement::ApplyBones(Vector* v, int n) { Bones(v, n); }
void JeoElement::ApplyBones(Vector3f* v, int n) { Bones(v, n); }

template <class V>
void JeoElement::Overlapping(const Vector* rest, V* out, int n, const Transform& toMesh) {
    // Each displacement is measured from the same rest array, so the order of children and parent
    // affects rounding only. Nothing is normalised: two elements of weight 1 on a vertex both move
    // it in full.
    for (auto& child : children)
        if (DeformsSameMesh(*child)) child->Overlapping(rest, out, n, child->rest * toMesh);
    const JeoInfluence influence(*context, object, mesh);
    if (influence.vertices.empty()) return;
    const Transform b = toMesh.Inv() * boneSpace;
    for (std::size_t k = 0; k < influence.vertices.size(); ++k) {
        const int i = influence.vertices[k];
        if (i < 0 || i >= n) continue;
        AddDisplacement(out[i], Map(rest[i], b), rest[i], influence.Weight(k));
    }
}

template <class V>
void JeoElement::OverlappingAll(V* v, int n) {
    // The snapshot keeps the rest positions readable while v collects the displacements.
    const std::vector<Vector> rest = ToDouble(v, n);
    const Transform r = meshTransform.Inv();
    for (auto& child : children)
        if (DeformsSameMesh(*child)) child->Overlapping(rest.data(), v, n, child->rest * r);
}

void JeoElement::ApplyOverlapping(Vector* v, int n) { OverlappingAll(v, n); }
void JeoElement::ApplyOverlapping(Vector3f* v, int n) { OverlappingAll(v, n); }

template <class V>
void JeoElement::Deformation(int flags, V* v, int n) {
    const JeoInfluence influence(*context, object, mesh);
    if (!influence.vertices.empty() && !(flags & 2)) {
        // Read left to right: mesh to bone coordinates, the pose there, and back to the mesh.
        const Transform d = boneSpace.Inv() * pose * boneSpace;
        for (std::size_t k = 0; k < influence.vertices.size(); ++k) {
            const int i = influence.vertices[k];
            if (i < 0 || i >= n) continue;
            // Reads the vertex as the ancestors left it, so moves compound down the tree, unlike
            // in Overlapping. A vertex listed twice is moved twice.
            const Vector p = Read(v[i]), moved = Map(p, d);
            if (!influence.Weighted()) {
                Store(v[i], moved);
            } else {
                // A straight-line blend: weight 0.25 moves the vertex a quarter of the way to its
                // posed position.
                const double w = influence.Weight(k);
                Store(v[i],
                      {p.x + w * (moved.x - p.x), p.y + w * (moved.y - p.y), p.z + w * (moved.z - p.z)});
            }
        }
    }
    // After the own move, so that the parent acts first. Flag 2 is cleared because it concerns
    // only the element the call started at.
    for (auto& child : children)
        if (DeformsSameMesh(*child)) child->Deformation(flags & ~2, v, n);
}

void JeoElement::ApplyDeformation(int flags, Vector* v, int n) { Deformation(flags, v, n); }
void JeoElement::ApplyDeformation(int flags, Vector3f* v, int n) { Deformation(flags, v, n); }
