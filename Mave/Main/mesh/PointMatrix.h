#pragma once
// The point-matrix primitive: a grid of small octahedra that mark points.

#include "Mave/Main/facets/SceneIndex.h"

class MeshAccess;

// Kind 8: replaces fields 8 and 9 of mesh m, each in one scene edit, with n[0] x n[1] x n[2]
// octahedra (six vertices, eight outward facets each) centred at x, y in [-0.5, 0.5] and z in [0, 1],
// x fastest. Their half-size is preference 177 over the largest count, divided per axis by the scale
// of field 3 and multiplied by its length, so they look alike along every axis once scaled (an axis of
// scale 0 is not divided). Each count is at least 2 (MeshAccess::AnalyBlast checks). Normals and
// texture coordinates are not made. Out of memory the lists are left as they are.
void BlastPointMatrix(MeshAccess& meshes, Mint m, const int n[3]);
