#pragma once
// The contributions of bones to mesh vertices: per vertex, a weighted sum of transformed positions and
// the sum of the weights, kept in ascending vertex order so that lists merge in one linear pass.

#include <vector>

struct BoneVtx {
    double sum[3];  // weighted position sum
    double weight;  // weight sum
    int vertex;
};

class BoneVtxList {
  public:
    // This list becomes the sum of a and b: entries of the same vertex add their sums and weights.
    // a and b are consumed.
    void Accumulate(BoneVtxList& a, BoneVtxList& b);
    // This list becomes own and children combined with the children's priority: where the children
    // claim a vertex fully (weight 1 or more) own does not count, where together they reach 1 own is
    // scaled to fill what the children leave. own and children are consumed.
    void LimitedAccumulate(BoneVtxList& own, BoneVtxList& children);

    std::vector<BoneVtx> entries;
};
