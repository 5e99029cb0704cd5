// Live hierarchy solves: which objects are solved live.

#include <vector>

#include "Mave/Main/facets/ObjectAccess.h"
#include "Mave/Main/scene/Scene.h"

namespace {

constexpr int kSolvingMode = 15;
constexpr int kHierarchyMode = 10;
constexpr int kLiveSolve = 272;

}  // namespace

bool ObjectAccess::ObjOrDescendantIsLiveSolve(Pint o) const {
    const Scene* scene = GetScene();
    const int objects = scene->GetSafeType(3) == DT_NOD ? scene->GetCount(3) : 0;
    if (o < 0 || o >= objects) return false;
    // Each object is tested once, so children lists that loop back (a damaged scene) end the walk.
    std::vector<char> seen(objects, 0);
    std::vector<Pint> pending = {o};
    seen[o] = 1;
    while (!pending.empty()) {
        const Pint p = pending.back();
        pending.pop_back();
        if (scene->GetI(3, p, kSolvingMode) == kHierarchyMode && scene->GetI(3, p, kLiveSolve) != 0)
            return true;
        const int children = scene->GetCount(3, p, objf::kJeoChildren);
        for (int j = 0; j < children; ++j) {
            const Pint child = GetObjJeoChild(p, j);
            if (child >= 0 && child < objects && !seen[child]) {
                seen[child] = 1;
                pending.push_back(child);
            }
        }
    }
    return false;
}
