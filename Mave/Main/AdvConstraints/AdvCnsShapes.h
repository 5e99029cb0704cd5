#pragma once
// Geometry shared by the shape constraints (box, rectangle, circle): their orientation frames, the
// corners of boxes and rectangles, and what their per-tracker error texts read from the scene.

#include <vector>

#include "Mave/Main/numerics/Transform.h"
#include "Mave/Main/numerics/Vector.h"
#include "Mave/Main/tracker/TrackerRecord.h"

class Crank;
class QvoI;
struct CnsTrace;

// Row i (the local axis i in world coordinates) of the orientation of the angles.
Vector ShapeAxis(const Vector& angles, int i);
// The angles of the frame with rows u, v and n.
Vector ShapeAngles(const Vector& u, const Vector& v, const Vector& n);
// Corner j of the unit box (z 0 or 1) or rectangle (z 0): x and y ±½ round the perimeter.
Vector UnitCorner(int j);
// The world point of the local point q scaled per axis by size and posed at origin.
Vector ShapePoint(const Vector& origin, const Vector& angles, const Vector& size, const Vector& q);
// Unit a × b; the zero vector when its length is 0.
Vector UnitCross(const Vector& a, const Vector& b);
// Unit a; the zero vector when its length is 0.
Vector UnitOrZero(const Vector& a);
// The unit normal of the plane that fits the points best about their mean; false when the
// decomposition fails.
bool BestPlaneNormal(const std::vector<Vector>& points, const Vector& mean, Vector& normal);
// The refusals of the shape kinds' estimates (CnsTrace::RefuseEstimate).
inline constexpr char kMembersOffPlane[] = "The trackers do not span a plane, not activated.";
inline constexpr char kMembersAtOnePoint[] = "The trackers are all at one point, not activated.";
inline constexpr char kEstimateWithoutSize[] = "The estimate has size 0, not activated.";
// How far the image points of a flat shape's members must spread across their line, a fraction of
// their spread along it, for the members to be taken as spanning a plane.
constexpr double kPlanarImageSpread = 0.02;
// Whether the trace's active members span a plane: in at least half of the frames that observe three
// or more of them, their image points spread across their best line by kPlanarImageSpread of their
// spread along it. Members on one 3-D line, or at one point, stay on one image line in every frame,
// however uncertain their depths; the median keeps a frame that sees the line end on from deciding.
// True when no frame observes three of them (nothing to judge by).
bool MembersSpanPlane(const CnsTrace& trace);
// The corner rows of a box or rectangle trace (results: origin, angles, sizes): each active member j
// below count pulled onto the unit corner corners[j] of the solved shape.
void ShapeCornerRows(const CnsTrace& trace, const int* corners, int count, Crank* crank, double* err,
                     double* wt);

// The solved point of a tracker whose solved state is exactly 1; false otherwise.
bool SolvedTrackerPoint(const QvoI& app, TkInt tracker, Vector& out);
// Result vector i of the row as stored.
Vector StoredResult(const QvoI& app, int row, int i);
// The place of the tracker in the row's member list, -1 when not there; count receives the list length.
int MemberPlace(const QvoI& app, int row, TkInt tracker, int& count);
