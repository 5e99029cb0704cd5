// Crank::InsertConstraints: the hard-wired coordinate system, the first-frame holds and the per-tracker
// rows (axis locks, linked-tracker distances, link locks, far radii). Positions enter in units of the
// object's world size.

#include <cmath>

#include "Mave/Main/jacobians/ClassicRow.h"
#include "Mave/Main/jacobians/PoseColumns.h"
#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/solver/Crank.h"

using namespace vecops;

namespace {

// About 1 / sqrt(2): two opposed blocks of this weight have a combined length of 1, like the
// single unit block of a one-group row.
constexpr double kLinkLock = 0.707107;
// Half of kLinkLock; the distance row doubles it again in its derivatives.
constexpr double kDistanceFactor = 0.35355339;
constexpr double kDistanceThreshold = 0.001;  // world sizes
constexpr double kFarValueFactor = 0.5;

// Adds 1 to the three diagonal entries of m from first, when they exist.
void AddUnitDiagonal(Matrix& m, int first) {
    if (first < 0 || first > m.rows - 3 || first > m.cols - 3) return;
    for (int k = 0; k < 3; ++k) m.data[(first + k) * m.cols + first + k] += 1;
}

int FirstActiveFrame(const ObjTrace& t) {
    for (int k = 0; k < t.nFrames && k < static_cast<int>(t.frameActive.size()); ++k)
        if (t.frameActive[k]) return k;
    return -1;
}

// Damps the step of the held first frame's rotation (hwNeeded bit 2) and position (bit 4) toward zero.
void HoldFirstFrame(Crank& crank, ObjTrace& t) {
    if (!crank.blockDiag || crank.blockCount <= 0) return;
    int f = t.hwHoldFrame;
    // -2 asks for a choice: the first active frame is stored, so later calls hold the same one
    // even if the active frames change. Other negative values hold nothing.
    if (f == -2) {
        f = FirstActiveFrame(t);
        if (f < 0) return;
        t.hwHoldFrame = f;
    }
    if (f < 0 || f >= t.nFrames) return;
    const PoseColumns held[2] = {t.hwNeeded & 2 ? RotationColumns(crank, t, f) : PoseColumns{},
                                 t.hwNeeded & 4 ? PositionColumns(crank, t, f) : PoseColumns{}};
    // A 1 on the diagonal with nothing added to the right-hand side acts as a row asking for a
    // step of zero.
    for (const PoseColumns& at : held)
        if (at.Exists())
            for (int k = 0; k < 3; ++k) at.AddMatrix(k, k, 1);
}

struct TrackerRows {
    Crank& crank;
    const ObjTrace& t;
    int insert;
    double inv;
    double& err;
    double& wt;

    void Row(int a, const Vector& A, int b, const Vector& B, double v) {
        AddClassicRow(crank, insert, err, wt, a, A, b, B, v);
    }
    // Group -1 marks a one-group row; A is repeated only because the parameter needs a vector.
    void Row(int a, const Vector& A, double v) { Row(a, A, -1, A, v); }

    void Add(const PtTrace& p) {
        const int c = p.pointColumn;
        const Vector& P = p.cur;
        const int axes = p.axisLock & 7;
        // Axis and link locks also apply in the indirect solve mode without wantConstraints; the
        // distance row below does not.
        const bool locksOn = crank.wantConstraints || t.solveMode == kSolveIndirectly;
        const PtTrace* q = p.linkTrace;
        if (axes && !q && locksOn)
            for (int k = 0; k < 3; ++k)
                if (axes & (1 << k)) Row(c, UnitAxis(k), (At(p.lockPos, k) - At(P, k)) * inv);
        // With all three axes locked to the link the offset is already driven to zero, so a
        // distance row would compete with it.
        if (q && p.linkObj == t.objIndex && axes != 7 && crank.wantConstraints) {
            const double h = inv * p.linkDist;
            // Skips distances too small to divide by, zero included.
            if (h >= kDistanceThreshold) {
                const Vector d = Scale(Sub(P, q->cur), inv);
                // At the wanted distance each block has length 2 * e * h = 0.7071. For h = 0.5, e
                // is 0.7071 and the derivative factor 1.4142, times a d of length 0.5.
                const double e = kDistanceFactor / h;
                Row(c, Scale(d, 2 * e), q->pointColumn, Scale(d, -2 * e), e * (h - Length(d)));
            }
        }
        // When both trackers share the same columns the two opposed blocks would cancel, so no row
        // is made.
        if (axes && q && locksOn && q->active && !(q->pointColumn >= 0 && q->pointColumn == c)) {
            const int cL = q->pointColumn;
            for (int k = 0; k < 3; ++k) {
                if (!(axes & (1 << k))) continue;
                const double gap = (At(P, k) - At(q->cur, k)) * inv;
                // A link without columns of its own cannot move, so the row acts on this tracker
                // alone at full weight.
                if (cL >= 0)
                    Row(c, Scale(UnitAxis(k), kLinkLock), cL, Scale(UnitAxis(k), -kLinkLock),
                        -kLinkLock * gap);
                else
                    Row(c, UnitAxis(k), -gap);
            }
        }
        if (p.wantFar) {
            const Vector x = Scale(P, inv);
            // The value is zero at one world size from the origin; at two it is 0.5 * (1 - 2) =
            // -0.5, drawing the point inward.
            Row(c, x, kFarValueFactor * (1 - Length(x)));
        }
    }
};

// The rows of one object, skipped in solve modes Disabled and Mocap and when it is not solved.
void ObjectConstraints(Crank& crank, ObjTrace& t, int insert, double& err, double& wt) {
    if (t.solveMode == kSolveDisabled || t.solveMode == kSolveMocap || !t.isSolved) return;
    const double inv = 1 / t.worldSize;
    t.HardwiredCoSys(&crank, insert, inv, err, wt);
    if (insert) HoldFirstFrame(crank, t);
    TrackerRows rows{crank, t, insert, inv, err, wt};
    for (const auto& point : t.points) {
        const PtTrace& p = *point;
        const int c = p.pointColumn;
        const bool fits = insert && DenseGroupFits(crank, c);
        if (!p.active) {
            // An inactive tracker gets no rows here but keeps its columns; left empty, they would
            // make the matrix singular.
            if (fits) AddUnitDiagonal(crank.reducedMatrix, c);
            continue;
        }
        rows.Add(p);
        if (!fits) continue;
        for (int k = 0; k < 3; ++k) {
            // Runs after the tracker's own rows, so a coordinate that already has a diagonal entry
            // is left unchanged.
            double& diagonal = crank.reducedMatrix.data[(c + k) * crank.reducedMatrix.cols + c + k];
            if (diagonal == 0) diagonal = 1;
        }
    }
}

}  // namespace

// A negative obj inserts the rows of every object; otherwise that one object is only measured and
// the matrix stays as it is. Both totals are added to what err and wt already hold.
double Crank::InsertConstraints(int obj, double* err, double* wt) {
    const int insert = obj < 0;
    const int count = static_cast<int>(objects.size());
    double e = 0, w = 0;
    for (int o = insert ? 0 : obj; o < (insert ? count : obj + 1) && o < count; ++o)
        if (objects[o]) ObjectConstraints(*this, *objects[o], insert, e, w);
    if (err) *err += e;
    if (wt) *wt += w;
    // Root mean square over the rows of this call: values 0.3 and 0.4 give sqrt(0.25 / 2), about
    // 0.354.
    return w > 0 ? std::sqrt(e / w) : 0;
}
