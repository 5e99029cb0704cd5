/*
 * Gives each advanced-constraint kind its constants and its one global description object. A
 * kind's constructor hands its table entry to TabledCnsDesc, which keeps a copy and answers the
 * limits, rules and texts from it, so changing plain data means changing an entry here and nothing
 * else. The entries are constexpr and therefore ready before the constructors of the globals run.
 * Only the text getters, the child-type test and the starting values of two kinds need code.
 */
#include "Mave/Main/AdvConstraints/AdvCnsKindDescs.h"

#include "Mave/Base/RString.h"
#include "Mave/Main/AdvConstraints/AdvCnsRecord.h"
#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/facets/QvoI.h"

namespace {

// Stands for no upper limit. It is a large finite number rather than a marker, so it can be
// compared with a count like the other limits.
constexpr int kAny = 1000000;
// Used by the four kinds that take children and no trackers, where near or far has nothing to
// apply to.
constexpr int kNoRule = -2;
constexpr unsigned Types(std::initializer_list<int> types) {
    unsigned bits = 0;
    for (int t : types) bits |= 1u << t;
    return bits;
}

// kind, tooltip, member tooltip, child tooltip, trackers min/max, children min/max, far rule, result
// type, argument values, options panel, child types.
constexpr AdvCnsKindConstants kBox{
    "Box", "Constrain 4-8 trackers to be the corners of a box.",
    "The trackers defining the box, in two layers (call them bottom and top), sequentially around the perimeter "
    "in the same clockwise or counter-clockwise order in each layer. Typically, all corners won't be visible; "
    "create placeholder trackers for those locations; their 3-D position will be computed and stored.",
    nullptr, 8, 8, 0, 0, 0, kAdvResultShape, 0, 1, 0};
// Shares the round result type with the cylinder, so the type alone does not tell a parent or
// reader which of the two made the row.
constexpr AdvCnsKindConstants kCircle{
    "Circle", "Constrain 3+ trackers to be on a circle.",
    "The trackers defining the circle. Their order is not important, but the first valid tracker in the list "
    "will become the zero reference for the circle's rotation around its axis.",
    nullptr, 3, kAny, 0, 0, 0, kAdvResultRound, 0, 1, 0};
// Five numbers fix an endless cylinder, four for the axis and one for the radius, so six trackers
// is the first count that leaves an error to measure.
constexpr AdvCnsKindConstants kCylinder{
    "Cylinder", "Constrain 6+ trackers to be on a cylinder.",
    "The trackers defining the cylinder. Their order is not important, but the first valid tracker in the list "
    "will become the zero reference for the cylinder's rotation around its axis, which can be important when the "
    "cylinder is textured",
    nullptr, 6, kAny, 0, 0, 0, kAdvResultRound, 0, 1, 0};
// Equal minimum and maximum demand exactly four trackers. The single argument value is r. The
// solved result type carries no geometry and stands in no child mask of this table, so masked
// parents refuse such a row.
constexpr AdvCnsKindConstants kDistanceRatio{
    "DistanceRatio", "Constrain four trackers ABCD so the distance AB = r*CD.",
    "The four trackers to be constrained, A, B, C, and D. ", nullptr, 4, 4, 0, 0, 0, kAdvResultSolved, 1, 1, 0};
// The spacing result is the one type that all four child masks below accept, since it holds both a
// direction and a point passed through.
constexpr AdvCnsKindConstants kEvenlySpaced{
    "EvenlySpaced", "Constrain two or more non-far trackers to fall on a straight line, spaced an equal distance apart.",
    "The trackers to be constrained in sequential order. Use placeholder non-tracked trackers for any missing ones; "
    "their solve position will be set to the missing position.",
    nullptr, 2, kAny, 0, 0, 0, kAdvResultSpacing, 0, 1, 0};
// Here placeholders count towards the minimum of four; the kind's own IsSetupOK further demands
// four keyed members. The far-spacing result is a type of its own, so SameSpacing does not take it
// as a child.
constexpr AdvCnsKindConstants kFarSpace{
    "FarEvenlySpaced",
    "Constrain four or more FAR trackers to fall on a straight line, spaced an equal distance apart in 3-D (even "
    "though it's a tripod solve).",
    "The trackers to be constrained in sequential order. Use placeholder non-tracked trackers for any missing "
    "interior trackers; their solve position will be set to the missing position. The two ends must not be "
    "placeholders.",
    nullptr, 4, kAny, 0, 0, 1, kAdvResultFarSpacing, 0, 1, 0};
// Far trackers are directions, and directions along a straight line share a plane through the
// origin. The result is therefore that plane's normal, not a line.
constexpr AdvCnsKindConstants kFarStraighten{
    "FarStraighten", "Constrain three or more far trackers to fall on a straight line.",
    "The trackers to be constrained, in no particular order, though from one end to the other is recommended.",
    nullptr, 2, kAny, 0, 0, 1, kAdvResultFarPlane, 0, 0, 0};
constexpr AdvCnsKindConstants kFlattenPlane{
    "FlattenPlane", "Constrain three or more trackers to be on a flat plane.",
    "The trackers to be constrained to the plane, in no particular order.", nullptr, 3, kAny, 0, 0, 0,
    kAdvResultPlane, 0, 0, 0};
// The minimum of one child is just a first gate, because the number needed depends on the child
// types; the kind's own IsSetupOK decides that. Its result type, a point, is in its own mask, so
// one such constraint can be the child of another.
constexpr AdvCnsKindConstants kIntersectsPt{
    "IntersectsAtPoint", "Constrain multiple planes, lines, and/or points to intersect at the same point. ", nullptr,
    "Add constraints that produce lines, planes or even points here, in any order. The number of required "
    "constraints will depend on their types. ",
    0, 0, 1, kAny, kNoRule, kAdvResultPoint, 0, 1,
    Types({kAdvResultLine, kAdvResultPlane, kAdvResultPoint, kAdvResultSpacing})};
constexpr AdvCnsKindConstants kMesh{
    "MeshLinked", "Constrain 3+ trackers to match links on a mesh.", "The trackers with links on the mesh. ",
    nullptr, 3, kAny, 0, 0, 0, kAdvResultShape, 0, 1, 0};
constexpr AdvCnsKindConstants kParallel{
    "Parallel", "Constrain two or more lines, planes, rectangles, or spacings to be parallel. ", nullptr,
    "The lines, planes, rectangles, or spacings that should be parallel, in no particular order. Note: the normal "
    "of a rectangle's plane is constrained, but not its rotation around that normal.",
    0, 0, 2, kAny, kNoRule, kAdvResultSolved, 0, 0, Types({kAdvResultLine, kAdvResultPlane, kAdvResultSpacing})};
constexpr AdvCnsKindConstants kPerpendicular{
    "Perpendicular", "Constrain the first line, plane, rectangle, or spacing to be perpendicular to the following ones. ",
    nullptr,
    "The first line, plane, rectangle, or spacing should be perpendicular to all the following ones. Note: the "
    "normal of a rectangle's plane is constrained, but not its rotation around that normal.",
    0, 0, 2, kAny, kNoRule, kAdvResultSolved, 0, 0, Types({kAdvResultLine, kAdvResultPlane, kAdvResultSpacing})};
constexpr AdvCnsKindConstants kRectangular{
    "Rectangular", "Constrain four trackers to be a flat rectangle.",
    "The four trackers defining the rectangle, sequentially around the perimeter in clockwise or counter-clockwise "
    "order.",
    nullptr, 4, 4, 0, 0, 0, kAdvResultShape, 0, 1, 0};
// The mask holds spacing alone, and EvenlySpaced is the only entry with that result type, which is
// how the children are limited to that kind.
constexpr AdvCnsKindConstants kSameSpacing{
    "SameSpacing", "Constrain two or more EvenlySpaced constraints to have the same spacing (direction and distance). ",
    nullptr, "The EvenlySpaced constraints that should have the same result, in no particular order. ", 0, 0, 2, kAny,
    kNoRule, kAdvResultSolved, 0, 0, Types({kAdvResultSpacing})};
// The kind string is the lookup key, compared byte for byte with the text a row stores, so its
// spaces and hyphen must stay as they are.
constexpr AdvCnsKindConstants kSimple34{
    "Simple 3-4 Trackers",
    "Constrain three trackers ABC so that AB and BC are parallel or perpendicular, or four trackers ABCD so AB and "
    "CD are parallel or perpendicular.",
    "The three or four trackers to be constrained, A, B, C, and maybe D. ", nullptr, 3, 4, 0, 0, 0, kAdvResultSolved,
    1, 1, 0};
constexpr AdvCnsKindConstants kStraighten{
    "Straighten", "Constrain three or more non-far trackers to fall on a straight line.",
    "The trackers to be constrained, in no particular order, though from one end to the other is recommended.",
    nullptr, 2, kAny, 0, 0, 0, kAdvResultLine, 0, 0, 0};

// A null value leaves the caller's text as it was rather than clearing it.
void SetText(RString& text, const char* value) {
    if (value) text = value;
}

}  // namespace

void TabledCnsDesc::Tooltip(RString& text) const { SetText(text, c.tooltip); }
// The four child-taking kinds have no member text and the other twelve no child text, so for those
// the caller's string comes back unchanged.
void TabledCnsDesc::TrkTooltip(RString& text) const { SetText(text, c.trkTooltip); }
void TabledCnsDesc::ChildTooltip(RString& text) const { SetText(text, c.childTooltip); }

// An empty mask passes the question to the base class. Otherwise child and count play no part.
// With the SameSpacing mask 64, type 6 gives 64 >> 6 = 1 and is accepted, while type 2 gives 16,
// whose low bit is 0, and is refused.
int TabledCnsDesc::IsChildResultTypeOK(int resultType, int child, int count) const {
    if (c.childTypes == 0) return AdvCnsDescription::IsChildResultTypeOK(resultType, child, count);
    // The range test must come before the shift, since shifting by a negative amount or by 32 or
    // more is undefined.
    return resultType >= 0 && resultType < 32 && ((c.childTypes >> resultType) & 1u) ? 1 : 0;
}

// The constructors are defined here, not in the header, because the entries they name are visible
// only in this file.
BoxCnsDesc::BoxCnsDesc() : TabledCnsDesc(kBox) {}
CircleCnsDesc::CircleCnsDesc() : TabledCnsDesc(kCircle) {}
CylinderCnsDesc::CylinderCnsDesc() : TabledCnsDesc(kCylinder) {}
DistanceRatioDesc::DistanceRatioDesc() : TabledCnsDesc(kDistanceRatio) {}
EvenlySpacedDesc::EvenlySpacedDesc() : TabledCnsDesc(kEvenlySpaced) {}
FarSpaceDesc::FarSpaceDesc() : TabledCnsDesc(kFarSpace) {}
FarStraightenDesc::FarStraightenDesc() : TabledCnsDesc(kFarStraighten) {}
FlattenPlaneDesc::FlattenPlaneDesc() : TabledCnsDesc(kFlattenPlane) {}
IntersectsPtDesc::IntersectsPtDesc() : TabledCnsDesc(kIntersectsPt) {}
MeshCnsDesc::MeshCnsDesc() : TabledCnsDesc(kMesh) {}
ParallelLinesDesc::ParallelLinesDesc() : TabledCnsDesc(kParallel) {}
PerpendicularLinesDesc::PerpendicularLinesDesc() : TabledCnsDesc(kPerpendicular) {}
RectangularDesc::RectangularDesc() : TabledCnsDesc(kRectangular) {}
SameSpacingDesc::SameSpacingDesc() : TabledCnsDesc(kSameSpacing) {}
Simple34Desc::Simple34Desc() : TabledCnsDesc(kSimple34) {}
StraightenDesc::StraightenDesc() : TabledCnsDesc(kStraighten) {}

// A ratio of 1 makes AB and CD equally long, and it passes the kind's setup check, which wants a
// ratio above 0.
void DistanceRatioDesc::InitArgs(QvoI* app, int row) const { SetDouble(app, 1.0, kAdvCnsRoot, row, kAdvCnsArg0); }
void Simple34Desc::InitArgs(QvoI* app, int row) const { SetInt(app, 1, kAdvCnsRoot, row, kAdvCnsOptions); }

// AdvCnsRegistry keeps the addresses of these objects, so they must last as long as the program. A
// new kind needs an entry, a class with its constructor, a global with its extern declaration, and
// a place in the registry. Their construction has no set order against globals of other files, so
// avoid using them during static initialisation.
const BoxCnsDesc gBoxCnsDesc;
const CircleCnsDesc gCircleCnsDesc;
const CylinderCnsDesc gCylinderCnsDesc;
const DistanceRatioDesc gDistanceRatioDesc;
const EvenlySpacedDesc gEvenlySpacedDesc;
const FarSpaceDesc gFarSpaceDesc;
const FarStraightenDesc gFarStraightenDesc;
const FlattenPlaneDesc gFlattenPlaneDesc;
const IntersectsPtDesc gIntersectsPtDesc;
const MeshCnsDesc gMeshCnsDesc;
const ParallelLinesDesc gParallelLinesDesc;
const PerpendicularLinesDesc gPerpendicularLinesDesc;
const RectangularDesc gRectangularDesc;
const SameSpacingDesc gSameSpacingDesc;
const Simple34Desc gSimple34Desc;
const StraightenDesc gStraightenDesc;
