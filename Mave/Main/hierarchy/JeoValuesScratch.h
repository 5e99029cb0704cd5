#pragma once
// The evaluated DOF values of a live-solved hierarchy object, kept on the object's node as the 'JOvl'
// cache entry. Written by the evaluate mode of the frame solve; read by whatever evaluates the object.

#include "Mave/Main/facets/SceneIndex.h"
#include "Mave/Main/scene/NodeHdr.h"

class Scene;

class JeoValuesScratch : public NodeScratch {
  public:
    static constexpr int kTag = 0x4A4F766C;  // 'JOvl'

    explicit JeoValuesScratch(const double (&dofValues)[6]);
    // A copy of the values with an empty chain link.
    NodeScratch* Clone() const override;
    int Size() const override { return 72; }

    double values[6];
};

// The entry of the object's node, or null when the object has none or names no node.
JeoValuesScratch* FindJeoValues(Scene* scene, Pint object);

// Stores the values in the object's entry, putting a new one at the front of the node's chain when it has
// none; false when the object names no node.
bool StoreJeoValues(Scene* scene, Pint object, const double (&dofValues)[6]);
