#pragma once
// The flat-sided analytic primitives, appended to the geometry of mesh m in its own coordinates. The
// segment counts n are those MeshAccess::AnalyBlast checked: each at least 1.

#include "Mave/Main/facets/SceneIndex.h"

class MeshAccess;

// Kind 0: the box x, y in [-0.5, 0.5], z in [0, 1] of n[0] x n[1] x n[2] segments, six faces that
// share no vertices, textured as one cross-shaped unfolding (UnfoldBox).
void BlastBox(MeshAccess& meshes, Mint m, const int n[3]);
// Kind 1: the pyramid on the square base x, y in [-0.5, 0.5] at z = 0 with apex (0, 0, 1); n[0] and
// n[1] segments along the base edges, n[2] up the sides. The base takes the middle of the texture,
// the sides the arms of a cross around it.
void BlastPyramid(MeshAccess& meshes, Mint m, const int n[3]);
// Kind 2: the plane x, y in [-0.5, 0.5] at z = 0 facing +z, n[0] x n[1] quads, texture (x, y) + 0.5.
void BlastPlane(MeshAccess& meshes, Mint m, const int n[3]);
