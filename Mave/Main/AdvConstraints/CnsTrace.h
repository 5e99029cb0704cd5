#pragma once
// The solver-side state of one advanced constraint of one object during one solve: its member point
// traces and child constraint traces, effective weight and arguments, the current values of its own
// parameters (the four result vectors of AdvCnsResultType), their solver columns and whether it takes
// part in the steps. Made by the owner's LoadAdvCns, owned by the object trace and destroyed with the
// solve; all operations run on the solve's thread.
//
// A kind derives its trace from CnsTrace and supplies its constants, its initial estimate (Activate),
// its rows (ApplyAdvConstraints) and its error text (HumanError); the base does the rest. Positions of
// point traces are in world units; kinds divide them by the owner's world size S before use, and
// point-like parameters advance by S times their step.

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "Mave/Base/RString.h"
#include "Mave/Main/AdvConstraints/AdvCnsRecord.h"
#include "Mave/Main/numerics/Transform.h"
#include "Mave/Main/numerics/Vector.h"

class Crank;
class Phase;
class PtTrace;
struct Matrix;
struct Matrix3x3;
struct ObjTrace;

// The largest effective weight a constraint enters the solve with. Its square scales the constraint's
// rows against the measurement rows (of order 1): above about 1e8 the factorisation's relative pivot
// limit (1e-12) is near and the steps lose the measurements.
constexpr double kAdvCnsMaxWeight = 1e4;

// v as an error text shows it: a NaN of either sign becomes the plain one, so every text spells it "nan".
inline double TextNumber(double v) { return std::isnan(v) ? std::numeric_limits<double>::quiet_NaN() : v; }

// Per-member far rules of memberFarRule.
enum CnsFarRule : uint8_t { kCnsNear = 0, kCnsFar = 1, kCnsEither = 255 };

struct CnsTrace {
    // Reads row of root 16 through phase for owner: name, kind, freeze, effective weight (object weight
    // times row weight times the scene's overall weight; a non-finite product counts as 0, one above
    // kAdvCnsMaxWeight is lowered to it with a solver message), arguments,
    // stored results and solve code, and the members' point traces of owner (an entry is null when the
    // tracker has no trace in owner). Children are only listed by row; FinishSetup resolves them.
    CnsTrace(Phase* phase, ObjTrace* owner, int row);
    virtual ~CnsTrace() = default;
    CnsTrace(const CnsTrace&) = delete;
    CnsTrace& operator=(const CnsTrace&) = delete;

    // The kind's constants: active members and children it needs, its own unknowns and the solve code
    // it writes when active.
    virtual int MinActiveTrackers() const = 0;
    virtual int MinActiveConstraints() const = 0;
    virtual int NColumns() const = 0;
    virtual int SolveCode() const = 0;
    // The initial estimate of results from the active members or children; nonzero when it succeeded.
    virtual int Activate() = 0;
    // The kind's rows: err null adds them to the step's normal equations (Crank::InsertConstraintList);
    // otherwise adds the weighted squared residuals to *err and the squared weights to *wt.
    virtual void ApplyAdvConstraints(Crank* crank, double* err, double* wt) = 0;
    // The kind's error text: a number and a unit word.
    virtual void HumanError(RString& text) = 0;

    // Resolves childRows into the owner's loaded traces (in load order, the first with that row); rows
    // no loaded trace has are dropped. childRows is empty afterwards.
    virtual void FinishSetup();
    // Counts the active members and children and switches active on or off; 1 when active changed.
    virtual int CheckActivation(int reuse);
    // With reuse and a stored solve code equal to resultType keeps the stored results; else Activate.
    virtual int MaybeActivate(int reuse);
    // Reserves NColumns columns at the end of the solve's reduced unknowns when active and not frozen;
    // firstColumn -1 otherwise.
    virtual void SetupConstraint(Crank* crank);
    // results to savedResults and back.
    virtual void Save();
    virtual void Restore();
    // Adds the solved step (the reduced unknowns of the solve) at firstColumn to results, by resultType;
    // nothing when frozen or without columns.
    virtual void UpdateAdvConstraintFrom(const Matrix& step);
    // Writes the solve code (SolveCode when active, else 0) and the results moved by xf into row;
    // the trace keeps the solver's values.
    virtual void BackLoad(Phase* phase, const Transform& xf);
    // Re-expresses results in the system where a point p becomes (scale·p)·R + t: points scaled and
    // moved, directions turned, sizes scaled.
    virtual void TransformAdvCns(double scale, const Transform& xf);
    // 1 for result types 7 and 8 (shapes with orientation angles).
    virtual int HasCustomNormal();
    // The direction the constraint offers to a compound constraint (row axis of a shape's orientation,
    // else results[0]), the first of the three columns that move it (-1 none) and its derivative D
    // with respect to them.
    virtual void CustomNormal(int& column, Vector& direction, Matrix3x3& derivative, int axis);

    // Activate's refusal of members that cannot carry the kind's estimate: the solver message
    // "<object>: <constraint>: <why>" the first time in the solve, then 0.
    int RefuseEstimate(const char* why);

    // The owner's world size S.
    double WorldScale() const;
    // 1 when member i is there, solved and of the far state its rule asks for.
    int IsMemberActive(int i) const;

    int row;
    RString name;
    RString kind;
    ObjTrace* owner;
    std::vector<PtTrace*> members;        // not owned; null: the tracker has no trace in owner
    std::vector<uint8_t> memberFarRule;   // CnsFarRule; any other value never counts
    std::vector<CnsTrace*> children;      // not owned
    std::vector<int> childRows;           // -1 a RUID that names no row
    int active = 0;
    int frozen = 0;
    double weight = 0;
    double args[4] = {0, 0, 0, 0};
    int firstColumn = -1;
    int usableTrackerCount = 0;
    int validTrackerCount = 0;
    int activeChildren = 0;
    int resultType = -1;
    Vector results[kAdvCnsResultCount] = {};
    Vector savedResults[kAdvCnsResultCount] = {};
    int previouslySolved = 0;
    int refusalPosted = 0;
};
