#pragma once
// The influence lists of a hierarchy object on a mesh: the vertex indices of object field 101 and,
// when field 100 has as many entries, their weights.

#include <cstddef>
#include <vector>

#include "Mave/Main/facets/SceneIndex.h"

class ObjectAccess;

struct JeoInfluence {
    // The lists of the object when they belong to the mesh (its stamp matches); empty otherwise.
    JeoInfluence(const ObjectAccess& objects, Pint object, Mint mesh);

    bool Weighted() const { return !weights.empty(); }
    double Weight(std::size_t k) const { return weights.empty() ? 1.0 : weights[k]; }

    std::vector<int> vertices;
    std::vector<float> weights;  // parallel to vertices, or empty: every weight 1
};
