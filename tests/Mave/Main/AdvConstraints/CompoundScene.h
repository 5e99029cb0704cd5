#pragma once
// A scene for the compound constraint kinds: child rows of the line, plane, spacing and shape kinds
// load as FixedChild traces whose geometry the test writes into the row's results; the compound kinds
// load their real traces. The solve holds a small dense system whose columns the test hands out, so
// that a compound's rows can be read back and checked against its own error sums.

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Mave/Main/AdvConstraints/AdvCnsKindDescs.h"
#include "Mave/Main/numerics/Matrix.h"
#include "Mave/Main/numerics/VectorOps.h"
#include "TraceScene.h"

// A child with the real kind's result type and the columns that kind's own unknowns would have; it
// activates whenever asked and adds no rows.
struct FixedChild : CnsTrace {
    using CnsTrace::CnsTrace;
    int MinActiveTrackers() const override { return 0; }
    int MinActiveConstraints() const override { return 0; }
    int NColumns() const override {
        return resultType == kAdvResultPoint ? 3 : resultType == kAdvResultShape || resultType == kAdvResultRound ? 9 : 6;
    }
    int SolveCode() const override { return resultType; }
    int Activate() override { return 1; }
    void ApplyAdvConstraints(Crank*, double*, double*) override {}
    void HumanError(RString&) override {}
};

template <class Real>
struct FixedChildDesc : Real {
    std::unique_ptr<CnsTrace> MakeTrace(Phase* phase, ObjTrace* owner, int row) const override {
        return std::make_unique<FixedChild>(phase, owner, row);
    }
};

inline const std::vector<const AdvCnsDescription*>& CompoundKinds() {
    static const FixedChildDesc<StraightenDesc> line;
    static const FixedChildDesc<FlattenPlaneDesc> plane;
    static const FixedChildDesc<EvenlySpacedDesc> spacing;
    static const FixedChildDesc<BoxCnsDesc> box;
    static const FixedChildDesc<CircleCnsDesc> circle;
    static const std::vector<const AdvCnsDescription*> kinds = {
        &line, &plane, &spacing, &box, &circle, &gParallelLinesDesc, &gPerpendicularLinesDesc, &gSameSpacingDesc,
        &gIntersectsPtDesc};
    return kinds;
}

struct CompoundScene {
    static constexpr int kColumns = 24;

    CompoundScene() { t.rows.EnableAll(); }

    // A child row of kind with results r0 and r1 (world units) and the kind's solve code stored.
    int Child(const char* name, const char* kind, int code, const Vector& r0, const Vector& r1 = {0, 0, 0}) {
        const int row = t.rows.Add(name, kind, {});
        t.rows.SetVec(row, kAdvCnsResult0, r0);
        t.rows.SetVec(row, kAdvCnsResult0 + 1, r1);
        t.rows.SetI(row, kAdvCnsSolveCode, code);
        return row;
    }
    int Line(const char* name, const Vector& d, const Vector& p = {0, 0, 0}) {
        return Child(name, "Straighten", kAdvResultLine, d, p);
    }
    int Plane(const char* name, const Vector& n, double offset = 0) {
        return Child(name, "FlattenPlane", kAdvResultPlane, n, {offset, 0, 0});
    }
    int Spacing(const char* name, const Vector& step, const Vector& centre = {0, 0, 0}) {
        return Child(name, "EvenlySpaced", kAdvResultSpacing, step, centre);
    }
    int Compound(const char* name, const char* kind, std::initializer_list<int> children, double weight = 1) {
        const int row = t.rows.Add(name, kind, {}, t.rows.Rows(children));
        t.rows.SetD(row, kAdvCnsWeight, weight);
        return row;
    }

    // Builds the solve and loads the rows; the object's world size is worldSize. Every child is
    // active and gets its columns in load order; the compounds have none until Columns is called.
    void Load(double worldSize = 1) {
        t.Build();
        t.Camera().constraints.clear();
        t.Camera().LoadAdvCns(&t.s.phase, CompoundKinds());
        t.Camera().worldSize = worldSize;
        Crank& run = *t.run;
        run.reducedMatrix.SetSize(kColumns, kColumns);
        run.reducedRhs.SetSize(kColumns, 1);
        run.pointUnknowns = kColumns;
        run.reduceBlockSize = 0;
        run.reducedUnknowns = 0;
        for (auto& c : t.Camera().constraints)
            if (dynamic_cast<FixedChild*>(c.get())) {
                c->active = 1;
                c->SetupConstraint(&run);
            }
        Clear();
    }
    void Clear() {
        std::fill(t.run->reducedMatrix.data, t.run->reducedMatrix.data + kColumns * kColumns, 0.0);
        std::fill(t.run->reducedRhs.data, t.run->reducedRhs.data + kColumns, 0.0);
    }
    CnsTrace& Trace(int row) {
        for (auto& c : t.Camera().constraints)
            if (c->row == row) return *c;
        throw std::runtime_error("row not loaded");
    }
    // The matrix entry (i, j), read from the lower triangle the solve fills.
    double N(int i, int j) const { return t.run->reducedMatrix.data[std::max(i, j) * kColumns + std::min(i, j)]; }
    double g(int i) const { return t.run->reducedRhs.data[i]; }

    // The compound's error sum with every active trace moved by the step v.
    double ErrorAfter(CnsTrace& compound, const std::vector<double>& v) {
        Matrix step;
        step.SetSize(kColumns, 1);
        std::copy(v.begin(), v.end(), step.data);
        for (auto& c : t.Camera().constraints) {
            c->Save();
            c->UpdateAdvConstraintFrom(step);
        }
        double err = 0, wt = 0;
        compound.ApplyAdvConstraints(t.run.get(), &err, &wt);
        for (auto& c : t.Camera().constraints) c->Restore();
        return err;
    }
    // −2·g·v and v·N·v of the compound's rows, with the system cleared first.
    void Model(CnsTrace& compound, const std::vector<double>& v, double& slope, double& curvature) {
        Clear();
        compound.ApplyAdvConstraints(t.run.get(), nullptr, nullptr);
        slope = curvature = 0;
        for (int i = 0; i < kColumns; ++i) {
            slope -= 2 * g(i) * v[i];
            for (int j = 0; j < kColumns; ++j) curvature += v[i] * N(i, j) * v[j];
        }
    }

    TraceScene t;
};

// The unit direction at degrees from x in the xy plane.
inline Vector At(double degrees) {
    const double a = degrees * 3.14159265358979323846 / 180;
    return {std::cos(a), std::sin(a), 0};
}

// The trace's error text, written over before.
inline std::string Error(CnsTrace& c, const char* before = "") {
    RString text(before);
    c.HumanError(text);
    return text.Text();
}

// The trace's error sum, and its weight sum into weights.
inline double ErrorSum(CompoundScene& s, CnsTrace& c, double* weights = nullptr) {
    double err = 0, wt = 0;
    c.ApplyAdvConstraints(s.t.run.get(), &err, &wt);
    if (weights) *weights = wt;
    return err;
}
