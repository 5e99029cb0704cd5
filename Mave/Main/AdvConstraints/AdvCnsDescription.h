#pragma once
// The stateless description of one advanced-constraint kind: one static instance per kind, found by its
// kind string. It answers what needs no solve: the kind's help texts, how many member trackers or child
// constraints a row must have and of which sort, its result type and arguments, the set-up check of a
// row and its status text. A kind joins the solve by making its trace (MakeTrace). Descriptions hold no
// state, may be used from any thread and are never destroyed. Row numbers are indices into root 16.

#include <memory>

#include "Mave/Main/tracker/TrackerRecord.h"

class Phase;
class QvoI;
class RString;
struct CnsTrace;
struct ObjTrace;

class AdvCnsDescription {
  public:
    // The kind string a row names in its field 2.
    virtual const char* Kind() const = 0;
    // A one-sentence description of the kind.
    virtual void Tooltip(RString& text) const = 0;
    // Argument values the kind uses (fields 11 on); 0.
    virtual int NArgVals() const { return 0; }
    // 1 when the kind has an options panel; 0.
    virtual int HasOptionsPanel() const { return 0; }
    // Writes the kind's defaults into a newly made row, as scene edits; writes nothing.
    virtual void InitArgs(QvoI* app, int row) const;
    // Member trackers a row must list; 0 to 0. A maximum of 1000000 means no upper limit.
    virtual int MinTrackers() const { return 0; }
    virtual int MaxTrackers() const { return 0; }
    // The help text of the member list; leaves text unchanged.
    virtual void TrkTooltip(RString& text) const;
    // The far rule of member of count members: 0 near, 1 far, -2 no rule.
    virtual int ShouldBeFar(int member, int count) const;
    // Child constraints a row must list; 0 to 0.
    virtual int MinChild() const { return 0; }
    virtual int MaxChild() const { return 0; }
    // Nonzero when a child of that result type may stand at position child of count children; -1.
    virtual int IsChildResultTypeOK(int resultType, int child, int count) const;
    // The help text of the child list; leaves text unchanged.
    virtual void ChildTooltip(RString& text) const;
    // The result type of a solved row of the kind (AdvCnsResultType).
    virtual int ResultType() const = 0;
    // The set-up check of a row of this kind, over a read-only phase of app or over phase: 1 when it
    // passes, else 0 with the message of the first failing test appended to messages.
    virtual int IsSetupOK(QvoI* app, int row, RString& messages) const;
    virtual int IsSetupOK(Phase* phase, int row, RString& messages) const;
    // The status text of a row: name and kind, member and child counts, switches and weight, the
    // solved result, and the error text of a solved row; lines end in "\r".
    virtual void GetTooltip(QvoI* app, int row, RString& text) const;
    // The kind's explanation of how one member tracker or one child misses the constraint; adds nothing.
    virtual void PerTrackerError(QvoI* app, int row, TkInt tracker, RString& text) const;
    virtual void PerChildError(QvoI* app, int row, int child, RString& text) const;
    // The solver trace of a row of this kind for owner, built over phase; null while the kind has no
    // trace, which leaves the row out of the solve.
    virtual std::unique_ptr<CnsTrace> MakeTrace(Phase* phase, ObjTrace* owner, int row) const;

  protected:
    ~AdvCnsDescription() = default;
};

// The check of members that must be different trackers, places first to last - 1 of the row's list:
// 1 when no tracker stands at two of them, else 0 with "%s: %s is listed twice. " (row and tracker
// names) appended to messages.
int DistinctMembersOK(const QvoI& scene, int row, int first, int last, RString& messages);
