#pragma once
// What rays against a mesh need to see it through an object's anamorphic lens at one frame: vertices
// moved into the object's frame of reference (depth along z, negative in front of the object) have
// their y rescaled by the ratio of the lens's two view distances before they are moved back. Built on
// the stack for one object, one mesh and one frame; reads the scene only while it is built.

#include <cstdint>

#include "Mave/Main/facets/SceneIndex.h"
#include "Mave/Main/numerics/Transform.h"
#include "Mave/Main/numerics/Vector.h"

class QvoScene;

class AnamorphicDistanceCompensator {
  public:
    // From the object's anamorphic distance (channel 268) at the frame. Inactive when that is 0 or the
    // mesh's owner contributes only its translation (mesh field 50); then only distance is set. extra,
    // when not null, applies to points before the mesh's own transform; scaled non-zero means points
    // come in the mesh's unscaled coordinates, so its scale (field 3) is applied first.
    AnamorphicDistanceCompensator(QvoScene* scene, Pint object, Mint mesh, Transform* extra, int frame,
                                  int scaled);

    // The point as the object's lens shows it: unchanged while inactive or nearer than limit.
    Vector Apply(const Vector& point) const;

    int32_t active;     // 1 when the compensation applies
    double distance;    // the anamorphic distance D at the frame
    double limit;       // -max(near clip, 3 |D|): points at or beyond this depth are compensated
    Transform forward;  // mesh coordinates to the object's frame of reference
    Transform inverse;  // the inverse of forward
};
