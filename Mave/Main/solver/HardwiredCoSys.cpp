// The equations of an object's hard-wired coordinate system, and clearing the choice when one of its
// trackers leaves the solve. Unknowns are in units of the world size, so point steps move positions by
// worldSize and x = 1 / worldSize turns positions into those units.

#include "Mave/Main/jacobians/ClassicRow.h"
#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/solver/Crank.h"

using namespace vecops;

namespace {

const PtTrace* Chosen(const ObjTrace& t, int index) {
    return index >= 0 && index < static_cast<int>(t.points.size()) ? t.points[index].get() : nullptr;
}

}  // namespace

void ObjTrace::ClearHardwired() {
    hwNeeded = 0;
    hwHoldFrame = -1;
    hwDirA = hwDirB = hwPlaneA = hwPlaneB = hwOrigin = hwFixed = hwScaleA = hwScaleB = hwAxisA = hwAxisB = -1;
    hwPerp1 = hwPerp2 = hwPlaneNormal = hwOriginPos = hwFixedPos = hwAxisDir = Vector{0, 0, 0};
    hwPlaneOffset = 0;
    hwDistance = 0;
}

void ObjTrace::ModifyHardwired(int tracker) {
    if (tracker < 0) return;
    for (int chosen :
         {hwDirA, hwDirB, hwPlaneA, hwPlaneB, hwOrigin, hwFixed, hwScaleA, hwScaleB, hwAxisA, hwAxisB})
        if (chosen == tracker) {
            ClearHardwired();
            return;
        }
}

void ObjTrace::HardwiredCoSys(Crank* crank, int insert, double scale, double& errSum, double& weightSum) {
    if (!crank) return;
    const double v = distanceScale;
    const double x = scale;
    auto row = [&](const PtTrace& a, const Vector& A, const PtTrace* b, const Vector& B, double value) {
        AddClassicRow(*crank, insert, errSum, weightSum, a.pointColumn, A, b ? b->pointColumn : -1, B, value);
    };
    // Two trackers whose offset B − A is held along n.
    auto pairAlong = [&](const PtTrace& a, const PtTrace& b, const Vector& n, double target) {
        row(a, Scale(n, -v), &b, Scale(n, v), v * x * (target - Dot(Sub(b.cur, a.cur), n)));
    };
    // A tracker held at a position, one equation per axis.
    auto heldAt = [&](const PtTrace& a, const Vector& position) {
        for (int k = 0; k < 3; ++k)
            row(a, Scale(UnitAxis(k), v), nullptr, Vector{}, v * x * (At(position, k) - At(a.cur, k)));
    };

    const PtTrace* dirA = Chosen(*this, hwDirA);
    const PtTrace* dirB = Chosen(*this, hwDirB);
    if (dirA && dirB)
        for (const Vector& p : {hwPerp1, hwPerp2}) pairAlong(*dirA, *dirB, p, 0);
    const PtTrace* planeA = Chosen(*this, hwPlaneA);
    const PtTrace* planeB = Chosen(*this, hwPlaneB);
    if (planeA && planeB)
        pairAlong(*planeA, *planeB, hwPlaneNormal, 0);
    else if (planeA && hwPlaneB < 0)
        row(*planeA, Scale(hwPlaneNormal, v), nullptr, Vector{},
            -v * x * (Dot(planeA->cur, hwPlaneNormal) - hwPlaneOffset));
    if (const PtTrace* origin = Chosen(*this, hwOrigin)) heldAt(*origin, hwOriginPos);
    if (const PtTrace* fixed = Chosen(*this, hwFixed)) heldAt(*fixed, hwFixedPos);
    const PtTrace* scaleA = Chosen(*this, hwScaleA);
    const PtTrace* scaleB = Chosen(*this, hwScaleB);
    if (scaleA && scaleB && hwDistance != 0) {
        // The derivative of |d| / D is d / (|d| D): without the 1/|d| a step mends only 1/D of the residual.
        const Vector d = Sub(scaleA->cur, scaleB->cur);
        const double length = Length(d);
        const Vector A = length > 0 ? Scale(d, worldSize / (hwDistance * length)) : Vector{0, 0, 0};
        row(*scaleA, A, scaleB, Scale(A, -1), (hwDistance - length) / hwDistance);
    }
    const PtTrace* axisA = Chosen(*this, hwAxisA);
    const PtTrace* axisB = Chosen(*this, hwAxisB);
    if (axisA && axisB) pairAlong(*axisA, *axisB, hwAxisDir, hwDistance);
}
