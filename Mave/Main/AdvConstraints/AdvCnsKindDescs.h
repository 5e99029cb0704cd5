#pragma once
// The descriptions of the sixteen advanced-constraint kinds. Each kind's constants (member and child
// limits, far rule, result type, arguments, help texts) stand in its TabledCnsDesc table entry; a kind
// adds its own overrides here (its trace factory MakeTrace above all) as it is built. A kind without a
// MakeTrace override is known by name and checked, but left out of the solve.

#include "Mave/Main/AdvConstraints/AdvCnsDescription.h"

// The constants of one kind. childTypes has bit t set for each child result type t the kind accepts;
// 0 accepts any. farRule: 0 near, 1 far, -2 no rule.
struct AdvCnsKindConstants {
    const char* kind;
    const char* tooltip;
    const char* trkTooltip;    // null: none
    const char* childTooltip;  // null: none
    int minTrackers, maxTrackers, minChild, maxChild, farRule, resultType, nArgVals, optionsPanel;
    unsigned childTypes;
};

// A description that answers from its constants.
class TabledCnsDesc : public AdvCnsDescription {
  public:
    constexpr explicit TabledCnsDesc(const AdvCnsKindConstants& constants) : c(constants) {}

    const char* Kind() const override { return c.kind; }
    void Tooltip(RString& text) const override;
    int NArgVals() const override { return c.nArgVals; }
    int HasOptionsPanel() const override { return c.optionsPanel; }
    int MinTrackers() const override { return c.minTrackers; }
    int MaxTrackers() const override { return c.maxTrackers; }
    void TrkTooltip(RString& text) const override;
    int ShouldBeFar(int, int) const override { return c.farRule; }
    int MinChild() const override { return c.minChild; }
    int MaxChild() const override { return c.maxChild; }
    int IsChildResultTypeOK(int resultType, int child, int count) const override;
    void ChildTooltip(RString& text) const override;
    int ResultType() const override { return c.resultType; }

  protected:
    ~TabledCnsDesc() = default;

  private:
    AdvCnsKindConstants c;
};

class BoxCnsDesc : public TabledCnsDesc {
  public:
    BoxCnsDesc();
    std::unique_ptr<CnsTrace> MakeTrace(Phase* phase, ObjTrace* owner, int row) const override;
    void PerTrackerError(QvoI* app, int row, TkInt tracker, RString& text) const override;
};
class CircleCnsDesc : public TabledCnsDesc {
  public:
    CircleCnsDesc();
    std::unique_ptr<CnsTrace> MakeTrace(Phase* phase, ObjTrace* owner, int row) const override;
    void PerTrackerError(QvoI* app, int row, TkInt tracker, RString& text) const override;
};
class CylinderCnsDesc : public TabledCnsDesc {
  public:
    CylinderCnsDesc();
    // The solved tracker's distance from the row's stored cylinder: "%.4lg wcu".
    void PerTrackerError(QvoI* app, int row, TkInt tracker, RString& text) const override;
    std::unique_ptr<CnsTrace> MakeTrace(Phase* phase, ObjTrace* owner, int row) const override;
};
class DistanceRatioDesc : public TabledCnsDesc {
  public:
    DistanceRatioDesc();
    // Argument 0 = 1.0.
    void InitArgs(QvoI* app, int row) const override;
    std::unique_ptr<CnsTrace> MakeTrace(Phase* phase, ObjTrace* owner, int row) const override;
    // The common check, then a ratio above 0 and two different trackers in each of A, B and C, D.
    int IsSetupOK(Phase* phase, int row, RString& messages) const override;
    using TabledCnsDesc::IsSetupOK;
};
class EvenlySpacedDesc : public TabledCnsDesc {
  public:
    EvenlySpacedDesc();
    std::unique_ptr<CnsTrace> MakeTrace(Phase* phase, ObjTrace* owner, int row) const override;
    // The common check, then no tracker listed twice.
    int IsSetupOK(Phase* phase, int row, RString& messages) const override;
    using TabledCnsDesc::IsSetupOK;
    // "%lg wcu": a solved member's distance from its spot.
    void PerTrackerError(QvoI* app, int row, TkInt tracker, RString& text) const override;
};
class FarSpaceDesc : public TabledCnsDesc {
  public:
    FarSpaceDesc();
    std::unique_ptr<CnsTrace> MakeTrace(Phase* phase, ObjTrace* owner, int row) const override;
    // The common check, then no keyless member at either end and at least four keyed members.
    int IsSetupOK(Phase* phase, int row, RString& messages) const override;
    using TabledCnsDesc::IsSetupOK;
    // "%lg degrees": the angle between a solved member's direction and its point's.
    void PerTrackerError(QvoI* app, int row, TkInt tracker, RString& text) const override;
};
class FarStraightenDesc : public TabledCnsDesc {
  public:
    FarStraightenDesc();
    // Makes its trace; defined with the trace.
    std::unique_ptr<CnsTrace> MakeTrace(Phase* phase, ObjTrace* owner, int row) const override;
    // For a tracker solved to its point, appends "%.4lf deg" (the angle of its direction off the far plane).
    void PerTrackerError(QvoI* app, int row, TkInt tracker, RString& text) const override;
};
class FlattenPlaneDesc : public TabledCnsDesc {
  public:
    FlattenPlaneDesc();
    // Makes its trace; defined with the trace.
    std::unique_ptr<CnsTrace> MakeTrace(Phase* phase, ObjTrace* owner, int row) const override;
    // For a tracker solved to its point, appends "%lg wcu" (its signed distance from the plane).
    void PerTrackerError(QvoI* app, int row, TkInt tracker, RString& text) const override;
};
class IntersectsPtDesc : public TabledCnsDesc {
  public:
    IntersectsPtDesc();
    std::unique_ptr<CnsTrace> MakeTrace(Phase* phase, ObjTrace* owner, int row) const override;
    // Its own check: no members, children of the point kinds only, enough of them to fix a point.
    using AdvCnsDescription::IsSetupOK;
    int IsSetupOK(Phase* phase, int row, RString& messages) const override;
    // The constraint's own error, whatever the child.
    void PerChildError(QvoI* app, int row, int child, RString& text) const override;
};
class MeshCnsDesc : public TabledCnsDesc {
  public:
    MeshCnsDesc();
    // The solved tracker's distance from its link point on the row's posed mesh: "%.4lg wcu".
    void PerTrackerError(QvoI* app, int row, TkInt tracker, RString& text) const override;
    std::unique_ptr<CnsTrace> MakeTrace(Phase* phase, ObjTrace* owner, int row) const override;
};
class ParallelLinesDesc : public TabledCnsDesc {
  public:
    ParallelLinesDesc();
    std::unique_ptr<CnsTrace> MakeTrace(Phase* phase, ObjTrace* owner, int row) const override;
    void PerChildError(QvoI* app, int row, int child, RString& text) const override;
};
class PerpendicularLinesDesc : public TabledCnsDesc {
  public:
    PerpendicularLinesDesc();
    std::unique_ptr<CnsTrace> MakeTrace(Phase* phase, ObjTrace* owner, int row) const override;
    void PerChildError(QvoI* app, int row, int child, RString& text) const override;
};
class RectangularDesc : public TabledCnsDesc {
  public:
    RectangularDesc();
    std::unique_ptr<CnsTrace> MakeTrace(Phase* phase, ObjTrace* owner, int row) const override;
    void PerTrackerError(QvoI* app, int row, TkInt tracker, RString& text) const override;
};
class SameSpacingDesc : public TabledCnsDesc {
  public:
    SameSpacingDesc();
    std::unique_ptr<CnsTrace> MakeTrace(Phase* phase, ObjTrace* owner, int row) const override;
    void PerChildError(QvoI* app, int row, int child, RString& text) const override;
};
class Simple34Desc : public TabledCnsDesc {
  public:
    Simple34Desc();
    // Options = 1.
    void InitArgs(QvoI* app, int row) const override;
    std::unique_ptr<CnsTrace> MakeTrace(Phase* phase, ObjTrace* owner, int row) const override;
};
class StraightenDesc : public TabledCnsDesc {
  public:
    StraightenDesc();
    // Makes its trace; defined with the trace.
    std::unique_ptr<CnsTrace> MakeTrace(Phase* phase, ObjTrace* owner, int row) const override;
    // For a tracker solved to its point, appends "%lg wcu" (its distance from the line).
    void PerTrackerError(QvoI* app, int row, TkInt tracker, RString& text) const override;
};

extern const BoxCnsDesc gBoxCnsDesc;
extern const CircleCnsDesc gCircleCnsDesc;
extern const CylinderCnsDesc gCylinderCnsDesc;
extern const DistanceRatioDesc gDistanceRatioDesc;
extern const EvenlySpacedDesc gEvenlySpacedDesc;
extern const FarSpaceDesc gFarSpaceDesc;
extern const FarStraightenDesc gFarStraightenDesc;
extern const FlattenPlaneDesc gFlattenPlaneDesc;
extern const IntersectsPtDesc gIntersectsPtDesc;
extern const MeshCnsDesc gMeshCnsDesc;
extern const ParallelLinesDesc gParallelLinesDesc;
extern const PerpendicularLinesDesc gPerpendicularLinesDesc;
extern const RectangularDesc gRectangularDesc;
extern const SameSpacingDesc gSameSpacingDesc;
extern const Simple34Desc gSimple34Desc;
extern const StraightenDesc gStraightenDesc;
