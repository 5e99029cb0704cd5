#pragma once
// The roto-spline facet. Spline s is child s of root table 8, field n at (8, s, n); the animated
// control points are in root table 9: child p of (9, s) is the track of point p, a DT_ROTO_KEY list
// whose element m holds the point at frame m. Positions are in the shot's normalised image frame
// (y from -1 at the first row to +1 at the last, x from -aspect to +aspect). Point 0 is the centre,
// stored absolutely; point 1 the handle, stored as an offset from the centre; points 2 and up the
// outline, stored in the handle's frame: (u, v) stands for c + u * d + v * (-d.y, d.x), d the handle
// offset. Every write is an undoable tree edit; no operation closes an undo step. Operations other than
// GetSplineEnable, GetUniqueSplineName, NewSpline and SelectedSpline expect the spline to exist as
// NewSpline makes it; given an index that names no spline (or a negative point), a writer writes nothing
// and returns its failure value. One thread at a time uses a scene.

#include <cstdint>

#include "Mave/Base/RString.h"
#include "Mave/Main/facets/ISceneAccessor.h"
#include "Mave/Main/facets/SceneIndex.h"
#include "Mave/Main/numerics/QvPoint.h"

typedef int SplineID;

// Fields of a spline record (root table 8) the facet and its callers name.
namespace splinef {
enum : int {
    kCorners = 0,  // list of DT_INT: corner flag of each control point
    kObject = 1,   // owning camera or object; -1 a garbage spline
    kShot = 2,
    kName = 3,
    kEnable = 5,  // DT_ENAKEY list, read forwards
    kIdentity = 7,
    kLockCorners = 8,  // non-zero: corner flags stay as they are
    kInvert = 11,
    kNotGarbage = 12,
    kLayerType = 13,  // 0 outline; 1 and 2 alpha-image layer
    kAlphaPath = 14,
};
}

// A control point at one frame (DT_ROTO_KEY, 12 bytes).
struct RotoKey {
    int32_t is_key;  // non-zero: keyed at this frame; 0: interpolated
    float x;
    float y;
};
static_assert(sizeof(RotoKey) == 12, "DT_ROTO_KEY layout");

namespace scene {
// What NewSpline makes. Box and circle take two points, the alpha kind a path.
enum SplineKind : int { EmptySpline, FullSpline, BoxSpline, CircleSpline, AlphaSpline };
}  // namespace scene

class RotoAccess : public ISceneAccessor {
  public:
    // The state of the enable keys (field 5) at the frame, read forwards: false without root table 8,
    // without keys and before the first key.
    bool GetSplineEnable(SplineID s, int frame) const;
    // base when force is false and no spline's name equals it; else base followed by the first of
    // 1, 2, 3 ... that gives an unused name; empty when every number up to 2147483646 is taken.
    RString GetUniqueSplineName(const RString& base, bool force) const;

    // Creates a spline of the kind on the shot (negative: none) and returns its index; -1, with nothing
    // made, for a shot index past the shots table. Box and circle read a and b (the box's corners; the
    // circle's centre is their midpoint, its radius the distance from there to a); the alpha kind reads
    // alphaPath. A spline on a shot is added to its list (shot field 9).
    SplineID NewSpline(ShInt shot, scene::SplineKind kind, QvPoint a = {0, 0}, QvPoint b = {0, 0},
                       const RString& alphaPath = RString());
    // Makes the spline an alpha-image layer of the sequence at path, named after its file name.
    void InitAlphaLayer(SplineID s, const RString& path);
    // Writes fields 13 to 17 (0, "", 0, 255, "") where the record has no slot for them; returns how
    // many it wrote.
    int AddMissingSplineRotoData(SplineID s);
    // Sets the corner flag of a control point and the spline-change flag, unless field 8 is set.
    void SetSplinePtCorner(SplineID s, int point, int corner);
    // Rewrites the unkeyed frames of the point's track linearly between the keys around them (held
    // beyond the end keys; (0, 0) with no key) and sets the spline-change flag.
    void RecalcRotoSpline(SplineID s, int point);
    // The point at the frame (a frame past the track's end reads its last element, a negative frame
    // element 0): as stored when raw is non-zero, else absolute. (0, 0) for an empty track.
    QvPoint GetSplinePtPos(SplineID s, int point, int frame, int raw) const;
    // Number of control points: the child count of the spline's table in root table 9.
    int GetSplinePtCount(SplineID s) const;
    // Whether field 13 is 1 or 2.
    bool IsAlphaLayer(SplineID s) const;
    // Scene field 10 when below the number of splines (negative values unchanged), else -1.
    SplineID SelectedSpline() const;
    // Makes obj (-1 none) own the spline and sets the spline-change flag; nothing for an obj that names
    // no object.
    void SetSplineObj(SplineID s, Pint obj);

  protected:
    ~RotoAccess() = default;

  private:
    void MarkSplinesChanged();
    RotoKey ReadTrack(SplineID s, int point, int frame) const;
};
