// The solve's side of the advanced constraints: loading an object's constraint traces by kind, the
// set-up check before seeding, activation passes, rows in the steps and the net error, and error texts.

#include <algorithm>
#include <cmath>

#include "Mave/Main/AdvConstraints/AdvCnsDescription.h"
#include "Mave/Main/AdvConstraints/AdvCnsRegistry.h"
#include "Mave/Main/AdvConstraints/CnsTrace.h"
#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/numerics/Matrix.h"
#include "Mave/Main/solver/Crank.h"
#include "Mave/Main/solver/Phase.h"

namespace {

// The row of element i of the object's constraint list, -1 when its RUID names none.
int ListedRow(const QvoI& scene, int obj, int i) {
    return FindEntityByRUID(&scene, kAdvCnsRoot, kAdvCnsId, scene.GetRUID(kAdvCnsObjectRoot, obj, kObjectAdvCnsList, i));
}

// Rows the solver loads: enabled, with a weight of 0 or more (not a NaN).
bool IsLoadable(Phase* phase, int row) {
    const double w = phase->GetAdvCnsWeight(row);
    return phase->GetAdvCnsEnable(row) != 0 && w >= 0;
}

bool IsSolveMember(const ObjTrace& o) { return o.isSolved != 0; }

// A column of the trace that no row moved has a zero diagonal, which leaves the step's system singular:
// it gets a unit diagonal, so that its step is 0.
void HoldUnmovedColumns(Crank& run, const CnsTrace& c) {
    Matrix& n = run.reducedMatrix;
    if (c.firstColumn < 0) return;
    for (int k = c.firstColumn; k < c.firstColumn + c.NColumns() && k < n.rows && k < n.cols; ++k) {
        double& diagonal = n.data[k * n.cols + k];
        if (diagonal == 0) diagonal = 1;
    }
}

}  // namespace

void ObjTrace::LoadAdvCns(Phase* phase) { LoadAdvCns(phase, AdvCnsRegistry()); }

void ObjTrace::LoadAdvCns(Phase* phase, const std::vector<const AdvCnsDescription*>& registry) {
    const QvoI& scene = *phase->owner;
    const int listed = scene.GetCount(kAdvCnsObjectRoot, objIndex, kObjectAdvCnsList);
    for (int i = 0; i < listed; ++i) {
        const int row = ListedRow(scene, objIndex, i);
        if (row < 0 || !IsLoadable(phase, row)) continue;
        RString kindName;
        scene.GetRS(kindName, kAdvCnsRoot, row, kAdvCnsKind);
        const AdvCnsDescription* description = FindAdvCnsDescription(kindName.Text(), registry);
        if (!description) continue;
        std::unique_ptr<CnsTrace> trace = description->MakeTrace(phase, this, row);
        if (!trace) continue;
        trace->kind = kindName;
        constraints.push_back(std::move(trace));
    }
    for (auto& c : constraints) c->FinishSetup();
}

void ObjTrace::SetAdvConstraintErrors(Phase* phase) {
    for (auto& c : constraints) {
        RString text;
        if (isSolved) c->HumanError(text);
        phase->SetAdvCnsError(c->row, text.Text());
    }
    const QvoI& scene = *phase->owner;
    const int listed = scene.GetCount(kAdvCnsObjectRoot, objIndex, kObjectAdvCnsList);
    for (int i = 0; i < listed; ++i) {
        const int row = ListedRow(scene, objIndex, i);
        if (row >= 0 && !IsLoadable(phase, row)) phase->SetAdvCnsError(row, "");
    }
}

int Crank::CheckAdvCnsSanity(int obj, RString& messages) {
    if (obj < 0 || obj >= nObjects) return 1;
    ObjTrace& o = *objects[obj];
    std::vector<CnsTrace*> refused;
    for (auto& c : o.constraints) {
        RString kindName;
        phase->owner->GetRS(kindName, kAdvCnsRoot, c->row, kAdvCnsKind);
        const AdvCnsDescription* description = FindAdvCnsDescription(kindName.Text(), AdvCnsRegistry());
        if (!description || !description->IsSetupOK(phase, c->row, messages)) refused.push_back(c.get());
    }
    if (refused.empty()) return 1;
    // A refused constraint leaves the solve; compound constraints lose it as a child.
    for (auto& c : o.constraints) {
        auto& kids = c->children;
        kids.erase(std::remove_if(kids.begin(), kids.end(),
                                  [&](CnsTrace* k) {
                                      return std::find(refused.begin(), refused.end(), k) != refused.end();
                                  }),
                   kids.end());
    }
    auto& list = o.constraints;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const std::unique_ptr<CnsTrace>& c) {
                                  return std::find(refused.begin(), refused.end(), c.get()) != refused.end();
                              }),
               list.end());
    return 0;
}

int Crank::GrowMoreAdvConstraints(int reuse) {
    int total = 0;
    for (int changed = 1; changed != 0;) {
        changed = 0;
        for (auto& o : objects) {
            const int r = reuse && (o->solveMode == kSolveRefine || o->solveMode == kSolveRefTripod) ? 1 : 0;
            for (auto& c : o->constraints) changed += c->CheckActivation(r);
        }
        total += changed;
    }
    return total;
}

void Crank::ApplyAdvConstraints(double* err, double* wt) {
    if (!err) {
        for (auto& o : objects)
            if (IsSolveMember(*o))
                for (auto& c : o->constraints)
                    if (c->active) c->ApplyAdvConstraints(this, nullptr, wt);
        // After every row: a compound's rows move its children's columns.
        for (auto& o : objects)
            if (IsSolveMember(*o))
                for (auto& c : o->constraints) HoldUnmovedColumns(*this, *c);
        return;
    }
    double e = 0, w = 0;
    for (auto& o : objects) {
        if (!IsSolveMember(*o)) continue;
        double eo = 0, wo = 0;
        for (auto& c : o->constraints) {
            if (!c->active) continue;
            // A term that is not finite would poison the net error: it counts as nothing.
            double et = 0, wt1 = 0;
            c->ApplyAdvConstraints(this, &et, &wt1);
            if (!std::isfinite(et) || !std::isfinite(wt1)) continue;
            eo += et;
            wo += wt1;
        }
        e += eo;
        w += wo;
    }
    *err += e;
    if (wt) *wt += w;
}

void Crank::SetupAdvConstraints() {
    for (auto& o : objects)
        for (auto& c : o->constraints) {
            if (IsSolveMember(*o))
                c->SetupConstraint(this);
            else
                c->firstColumn = -1;
        }
}

void Crank::UpdateAdvConstraints(const Matrix& step) {
    for (auto& o : objects) {
        if (!IsSolveMember(*o)) continue;
        for (auto& c : o->constraints)
            if (c->active && !c->frozen) c->UpdateAdvConstraintFrom(step);
    }
}
