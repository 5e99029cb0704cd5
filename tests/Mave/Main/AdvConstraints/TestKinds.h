#pragma once
// Constraint kinds for the framework's tests, under the names of real kinds so that their traces take
// the real result types: "IntersectsAtPoint" here pulls its members to a solved point P (three columns,
// one 3-vector row per active member, weight / active members); "Box" takes nine columns but adds no
// rows; the other kinds only count their members or children. Activate sets P to the members' mean
// and can be told to fail.

#include <memory>
#include <vector>

#include "Mave/Base/RString.h"
#include "Mave/Base/Tab.h"
#include "Mave/Main/AdvConstraints/AdvCnsKindDescs.h"
#include "Mave/Main/AdvConstraints/CnsTrace.h"
#include "Mave/Main/numerics/Matrix3.h"
#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/solver/Crank.h"
#include "Mave/Main/solver/ObjTrace.h"

struct PullTrace : CnsTrace {
    PullTrace(Phase* phase, ObjTrace* owner, int row, int minTrackers, int minChildren, int columns)
        : CnsTrace(phase, owner, row), minTrackers(minTrackers), minChildren(minChildren), columns(columns) {}

    int MinActiveTrackers() const override { return minTrackers; }
    int MinActiveConstraints() const override { return minChildren; }
    int NColumns() const override { return columns; }
    int SolveCode() const override { return resultType; }
    int Activate() override {
        ++estimates;
        if (!estimateOK) return 0;
        Vector sum{0, 0, 0};
        int n = 0;
        for (size_t i = 0; i < members.size(); ++i)
            if (IsMemberActive(static_cast<int>(i))) {
                sum = vecops::Add(sum, members[i]->cur);
                ++n;
            }
        results[0] = n > 0 ? vecops::Scale(1.0 / n, sum) : sum;
        return 1;
    }
    void ApplyAdvConstraints(Crank* crank, double* err, double* wt) override {
        if (columns != 3) return;
        const double s = WorldScale();
        const double w = weight / (validTrackerCount > 0 ? validTrackerCount : 1);
        for (size_t i = 0; i < members.size(); ++i) {
            if (!IsMemberActive(static_cast<int>(i))) continue;
            const Vector r = vecops::Scale(1 / s, vecops::Sub(members[i]->cur, results[0]));
            if (err) {
                *err += w * w * vecops::Dot(r, r);
                *wt += 3 * w * w;
                continue;
            }
            Matrix3x3 toMember, toPoint;
            for (int k = 0; k < 3; ++k) {
                toMember.store[4 * k] = w;
                toPoint.store[4 * k] = -w;
            }
            Tab<int> groups;
            Tab<Matrix3x3*> blocks;
            groups.Append(members[i]->pointColumn);
            blocks.Append(&toMember);
            groups.Append(firstColumn);
            blocks.Append(&toPoint);
            Matrix3x1 value;
            value.store[0] = -w * r.x;
            value.store[1] = -w * r.y;
            value.store[2] = -w * r.z;
            crank->InsertConstraintList(groups, blocks, value);
        }
    }
    void HumanError(RString& text) override { text.SPrintf("%d members", validTrackerCount); }

    int minTrackers, minChildren, columns;
    int estimates = 0;
    int estimateOK = 1;
};

// A description of a real kind's constants whose rows make PullTraces.
class PullDesc : public TabledCnsDesc {
  public:
    PullDesc(const TabledCnsDesc& real, int minTrackers, int minChildren, int columns)
        : TabledCnsDesc(Constants(real)), minTrackers(minTrackers), minChildren(minChildren), columns(columns) {}
    std::unique_ptr<CnsTrace> MakeTrace(Phase* phase, ObjTrace* owner, int row) const override {
        return std::make_unique<PullTrace>(phase, owner, row, minTrackers, minChildren, columns);
    }

  private:
    static AdvCnsKindConstants Constants(const TabledCnsDesc& real) {
        AdvCnsKindConstants c{real.Kind(), "", nullptr, nullptr, real.MinTrackers(), real.MaxTrackers(),
                              real.MinChild(), real.MaxChild(), real.ShouldBeFar(0, 1), real.ResultType(),
                              real.NArgVals(), real.HasOptionsPanel(), 0};
        return c;
    }
    int minTrackers, minChildren, columns;
};

// The test kinds, made on first use (the real descriptions they copy must exist first).
inline const std::vector<const AdvCnsDescription*>& TestKinds() {
    static const PullDesc point(gIntersectsPtDesc, 2, 0, 3), line(gStraightenDesc, 2, 0, 0),
        far(gFarStraightenDesc, 2, 0, 0), box(gBoxCnsDesc, 4, 0, 9), circle(gCircleCnsDesc, 3, 0, 0),
        parallel(gParallelLinesDesc, 0, 2, 0);
    static const std::vector<const AdvCnsDescription*> kinds = {&point, &line, &far, &box, &circle, &parallel};
    return kinds;
}

inline PullTrace& Pull(ObjTrace& o, int i) { return static_cast<PullTrace&>(*o.constraints[i]); }
