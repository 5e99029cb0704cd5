/*
 * Solves one flex or all of them and stores each fitted chain in the scene. Every flex gets a
 * fresh solver, and its stored points are replaced only when the run succeeds, so a failed fit
 * leaves the previous chain in place.
 */
#include "Mave/Main/seeding/FlexAccess.h"

#include "Mave/Main/scene/Scene.h"
#include "Mave/Main/seeding/FlexSolver.h"

namespace {

constexpr int kFlexRoot = 11;
constexpr int kSolvedPoints = 4;
constexpr int kListNode = 2;

void WriteChain(Scene* scene, int flex, const FlexSolver& solver) {
    const NodeHdr* list = scene->GetNode(kFlexRoot, flex, kSolvedPoints);
    if (!list || list->Type() != kListNode) {
        const Vector zero = {0, 0, 0};
        scene->SetList(DT_VEC, &zero, sizeof zero, kFlexRoot, flex, kSolvedPoints);
    } else {
        // The count covers the whole old list, so a longer earlier chain leaves no tail behind the
        // new points.
        scene->Delete(scene->GetCount(kFlexRoot, flex, kSolvedPoints), kFlexRoot, flex, kSolvedPoints, 0);
    }
    for (int j = 0; j < solver.n; ++j) {
        // The solver works in units divided by scale, so a coordinate of 0.2 at scale 50 is stored
        // as 10.
        const Vector p = {solver.scale * solver.points[j].x, solver.scale * solver.points[j].y,
                          solver.scale * solver.points[j].z};
        scene->Set(DT_VEC, &p, sizeof p, kFlexRoot, flex, kSolvedPoints, j);
    }
}

}  // namespace

void FlexAccess::SolveFlex(int index) {
    Scene* scene = GetScene();
    const int flexes = scene->GetCount(kFlexRoot);
    if (index != -1 && (index < 0 || index >= flexes)) return;
    const int first = index == -1 ? 0 : index;
    const int end = index == -1 ? flexes : index + 1;
    for (int f = first; f < end; ++f) {
        FlexSolver solver(*this);
        solver.SetFlex(f);
        if (solver.curveCount == 0) continue;
        if (solver.Run()) WriteChain(scene, f, solver);
    }
}
