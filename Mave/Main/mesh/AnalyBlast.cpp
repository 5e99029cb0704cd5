// The driver of the analytic primitives: the kinds, their segment counts and the rebuild of a mesh.

#include <cmath>

#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/mesh/CurvedPrimitives.h"
#include "Mave/Main/mesh/FlatPrimitives.h"
#include "Mave/Main/mesh/MeshAccess.h"
#include "Mave/Main/mesh/MeshRecord.h"
#include "Mave/Main/mesh/PointMatrix.h"
#include "Mave/Main/scene/Scene.h"

namespace {

// Segment counts beyond these make no useful mesh; they only burn time and memory.
constexpr int kMaxSegments = 1000;
constexpr int kMaxMatrixPoints = 100;

struct PrimitiveKind {
    int kind;
    double defaults[3];  // written to field 49 with the use-defaults flag
    int countsUsed;      // how many of the three counts the builder reads
    int minimum[3];      // the smallest count each needs for a sound mesh
    int maximum;
    void (*build)(MeshAccess& meshes, Mint m, const int n[3]);
    bool isTextured;  // whether the texture range is recomputed
};

const PrimitiveKind kKinds[] = {
    {0, {8, 4, 6}, 3, {1, 1, 1}, kMaxSegments, BlastBox, true},
    {1, {8, 4, 6}, 3, {1, 1, 1}, kMaxSegments, BlastPyramid, true},
    {2, {12, 12, 0}, 2, {1, 1, 0}, kMaxSegments, BlastPlane, true},
    {3, {24, 12, 0}, 2, {1, 2, 0}, kMaxSegments, BlastSphere, true},
    {4, {24, 12, 0}, 2, {1, 1, 0}, kMaxSegments, BlastCylinder, true},
    {5, {24, 12, 0}, 2, {1, 1, 0}, kMaxSegments, BlastCone, true},
    {8, {10, 10, 10}, 3, {2, 2, 2}, kMaxMatrixPoints, BlastPointMatrix, false},
    {11, {24, 12, 0}, 2, {1, 1, 0}, kMaxSegments, BlastDisk, true},
    {13, {24, 6, 0}, 2, {1, 1, 0}, kMaxSegments, BlastDome, true},
};

const PrimitiveKind* FindKind(int kind) {
    for (const PrimitiveKind& k : kKinds)
        if (k.kind == kind) return &k;
    return nullptr;
}

// The counts of the kind, rounded to the nearest integers (ties to even); false when one it reads is
// not a number or lies outside the kind's range. Counts it does not read are 0.
bool ReadCounts(const PrimitiveKind& kind, const double values[3], int n[3]) {
    for (int i = 0; i < 3; ++i) {
        n[i] = 0;
        if (i >= kind.countsUsed) continue;
        const double rounded = std::nearbyint(values[i]);
        if (!(rounded >= kind.minimum[i] && rounded <= kind.maximum)) return false;
        n[i] = static_cast<int>(rounded);
    }
    return true;
}

}  // namespace

int MeshAccess::AnalyBlast(Mint m, int kind, int useDefaults) {
    const PrimitiveKind* primitive = FindKind(kind);
    if (!primitive || !IsMesh(m)) return 0;
    Scene* scene = GetScene();
    double values[3];
    if (useDefaults)
        for (int i = 0; i < 3; ++i) values[i] = primitive->defaults[i];
    else
        ReadDatum(scene, kMeshRoot, m, kMeshSegments, values, sizeof values);
    int n[3];
    if (!ReadCounts(*primitive, values, n)) return 0;

    ClearMeshGeometry(m);
    SetInt(scene, kind, kMeshRoot, m, kMeshPrimitive);
    if (useDefaults) scene->Set(DT_VEC, primitive->defaults, kVecBytes, kMeshRoot, m, kMeshSegments);
    primitive->build(*this, m, n);
    CalcMeshBoundBox(m);
    if (primitive->isTextured) CalcMeshTextureRange(m);
    return 1;
}
