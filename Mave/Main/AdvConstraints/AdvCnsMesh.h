#pragma once
// The mesh a shape constraint (box, rectangle, circle, cylinder) writes its solved shape out as, when the
// row's make-mesh switch is set: made once (named after the constraint plus the kind's word, a random
// colour, the kind's primitive, attached to the constraint's object unless that is a camera, linked
// through the row's mesh field) and placed at every back-load.

#include "Mave/Main/numerics/Transform.h"
#include "Mave/Main/numerics/Vector.h"

class Phase;

// What a kind's mesh is: the word appended to the constraint's name, the mesh kind name and primitive.
struct CnsMeshShape {
    const char* word;
    const char* kindName;
    int primitive;
};

// Nothing unless row's make-mesh switch is on. Otherwise finds (or makes) the row's mesh and places it:
// the transform with the rows of the orientation of angles and translation origin, followed by xf, and
// the given scale, each written while the mesh's placement lock reads 0; the lock is set afterwards.
void BackLoadCnsMesh(Phase* phase, int row, const CnsMeshShape& shape, const Vector& origin,
                     const Vector& angles, const Vector& scale, const Transform& xf);
