#pragma once
// The mesh a shape constraint writes its solved shape out as: made once at the first back-load,
// named after the constraint followed by the kind's word, built as the kind's primitive and linked
// through the row's mesh field; placed at every back-load under its placement lock. Solve thread only.

#include "Mave/Main/facets/SceneIndex.h"

class Phase;
class QvoI;
struct Transform;
struct Vector;

// The primitive a constraint's mesh is built as.
struct AdvCnsMeshKind {
    const char* word;      // appended to the constraint's name
    int primitive;         // MeshAccess::AnalyBlast kind
    const char* kindName;  // mesh field 12
};

// The row's linked mesh; made, given a random colour, attached to the constraint's object unless that
// is a camera, and linked when there is none. -1 when no mesh could be made.
Mint FindOrMakeAdvCnsMesh(QvoI* scene, int row, const AdvCnsMeshKind& kind);

// The transform with rows the orientation of angles and translation origin.
Transform AdvCnsShapeTransform(const Vector& angles, const Vector& origin);

// Writes the mesh's transform and scale, each only while its placement lock reads clear, and sets
// the lock afterwards.
void PlaceAdvCnsMesh(QvoI* scene, Mint mesh, const Transform& xf, const Vector& scale);

// At a shape constraint's back-load: nothing unless the row's make-mesh switch is on; otherwise finds or
// makes the row's mesh and places it at the transform of angles and origin followed by xf, with scale.
void BackLoadCnsMesh(Phase* phase, int row, const AdvCnsMeshKind& kind, const Vector& origin,
                     const Vector& angles, const Vector& scale, const Transform& xf);
