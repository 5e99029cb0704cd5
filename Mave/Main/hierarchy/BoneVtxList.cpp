// Merges of bone contribution lists by ascending vertex index.

#include "Mave/Main/hierarchy/BoneVtxList.h"

#include <cstddef>
#include <utility>

namespace {

// Merges a and b by vertex; both combines the entries of a vertex present in both.
template <class Both>
std::vector<BoneVtx> Merge(const std::vector<BoneVtx>& a, const std::vector<BoneVtx>& b, Both both) {
    // Both inputs must be strictly ascending by vertex. Lists 3, 7 and 7, 9 give 3, the combined
    // 7, then 9.
    std::vector<BoneVtx> out;
    out.reserve(a.size() + b.size());
    std::size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        // The end tests come before the reads, so an exhausted list is not indexed.
        if (j == b.size() || (i < a.size() && a[i].vertex < b[j].vertex))
            out.push_back(a[i++]);
        else if (i == a.size() || b[j].vertex < a[i].vertex)
            out.push_back(b[j++]);
        else
            out.push_back(both(a[i++], b[j++]));
    }
    return out;
}

}  // namespace

void BoneVtxList::Accumulate(BoneVtxList& a, BoneVtxList& b) {
    if (a.entries.empty() || b.entries.empty()) {
        // Held in a local until both inputs are cleared, so this list may itself be a or b. Two
        // empty inputs give an empty list.
        std::vector<BoneVtx> kept = std::move(a.entries.empty() ? b.entries : a.entries);
        a.entries.clear();
        b.entries.clear();
        entries = std::move(kept);
        return;
    }
    std::vector<BoneVtx> merged = Merge(a.entries, b.entries, [](const BoneVtx& x, const BoneVtx& y) {
        return BoneVtx{
            {x.sum[0] + y.sum[0], x.sum[1] + y.sum[1], x.sum[2] + y.sum[2]}, x.weight + y.weight, x.vertex};
    });
    a.entries.clear();
    b.entries.clear();
    entries = std::move(merged);
}

void BoneVtxList::LimitedAccumulate(BoneVtxList& own, BoneVtxList& children) {
    std::vector<BoneVtx> merged =
        Merge(own.entries, children.entries, [](const BoneVtx& o, const BoneVtx& c) {
            // With h 0.75 and l 0.5 the total is 1.25, so k is 0.25 / 0.5 = 0.5: own is halved and
            // the weight becomes 1. The division cannot meet a zero l, because h is below 1 here
            // and l + h reaches 1 only with a positive l.
            const double h = c.weight, l = o.weight;
            if (h >= 1) return c;
            BoneVtx out{{}, l + h, o.vertex};
            const double k = l + h >= 1 ? (1 - h) / l : 1.0;
            for (int a = 0; a < 3; ++a) out.sum[a] = o.sum[a] * k + c.sum[a];
            // Exactly 1, because BlendBones tests for equality and would otherwise rescale or mix
            // in the old position.
            if (l + h >= 1) out.weight = 1;
            return out;
        });
    own.entries.clear();
    children.entries.clear();
    entries = std::move(merged);
}
