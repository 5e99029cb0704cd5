#pragma once
// The curved analytic primitives, appended to the geometry of mesh m in its own coordinates: radius
// 0.5 about the z axis. n[0] = a divides the circle (angle 2 pi j / a, the seam column j = a at
// angle 0 exactly with texture u = 1), n[1] = b the rows; the counts are those MeshAccess::AnalyBlast
// checked (a >= 1; b >= 2 for the sphere, b >= 1 for the others). Pole and apex rows have one copy per
// fan triangle, each with its own texture u.

#include "Mave/Main/facets/SceneIndex.h"

class MeshAccess;

// Kind 3: the sphere centred at (0, 0, 0.5), b rows from the south pole (v = 0) to the north (v = 1).
void BlastSphere(MeshAccess& meshes, Mint m, const int n[3]);
// Kind 4: the closed cylinder from z = 0 to z = 1, b rows up its side; the rims are repeated with the
// caps' normals so the edges stay sharp. v runs from the bottom centre (0) to the top centre (1).
void BlastCylinder(MeshAccess& meshes, Mint m, const int n[3]);
// Kind 5: the cone on a closed base at z = 0 with apex (0, 0, 1), b rows up its side.
void BlastCone(MeshAccess& meshes, Mint m, const int n[3]);
// Kind 11: the disk at z = 0 facing +z, a centre vertex and b rings of a vertices (no seam); the
// texture coordinate is (x, y) + 0.5.
void BlastDisk(MeshAccess& meshes, Mint m, const int n[3]);
// Kind 13: the dome, the upper half of the sphere centred at the origin, open at z = 0, b rows from
// the rim (v = 0) to the top (v = 1).
void BlastDome(MeshAccess& meshes, Mint m, const int n[3]);
