#pragma once
// Closed-form similarity between two 3-D point sets, pair by pair (absolute orientation with unit
// quaternions, Horn 1987).

#include "Mave/Base/Tab.h"
#include "Mave/Main/numerics/Transform.h"
#include "Mave/Main/numerics/Vector.h"

// Finds the rotation R, the scale s and the centroids cFrom, cTo that best satisfy, in the least-squares
// sense, to[i] ≈ s·((from[i] − cFrom)·R) + cTo for i < from.count (row-vector convention of Transform).
// With scale null only the rotation is fitted (s = 1) and nothing is written through it; otherwise s is the
// symmetric estimate sqrt(Σ|to − cTo|² / Σ|from − cFrom|²).
// Both sets are working storage: they are centred in place, and from is also multiplied by s when a scale
// is asked for. rotation receives R with a zero translation.
// Returns 1 on success; 0, with no output written, when from is empty, to holds fewer points than from,
// the scale is asked for but every point of from is at its centroid, or the eigen-decomposition fails or
// yields no usable eigenvalue. Keeps no state: any thread, on different data.
int EigenMatch(Tab<Vector>& from, Tab<Vector>& to, Vector& centreFrom, Transform& rotation, double* scale,
               Vector& centreTo);
