#pragma once
// What the tracker-based kinds read of their active members (IsMemberActive: solved, of the far state
// the kind asks for): positions, point columns, the per-member row weight and least-squares fits.

#include <vector>

#include "Mave/Main/AdvConstraints/CnsTrace.h"
#include "Mave/Main/numerics/Vector.h"

class PtTrace;

// The member's point column; -1 when its point is held (pegged) and has none.
int MemberColumn(const PtTrace& p);
// The current positions of the active members, in member order (world units).
std::vector<Vector> ActivePositions(const CnsTrace& c);
// The row weight of one member: weight / usableTrackerCount, a count of 0 taken as 1.
double MemberWeight(const CnsTrace& c);
// The mean of points; (0, 0, 0) for none.
Vector Centroid(const std::vector<Vector>& points);
// Whether the points coincide to rounding: none lies farther from their mean than 1e-12 of its length.
bool AtOnePoint(const std::vector<Vector>& points);
// The unit right singular vector of the k×3 matrix of points minus centre for its largest (principal)
// or smallest singular value: a least-squares line direction or plane normal. false, out untouched,
// when the decomposition fails or there is no such vector.
bool FitAxis(const std::vector<Vector>& points, const Vector& centre, bool principal, Vector& out);
