/*
 * Lists the global kind descriptions and finds one by its kind string. The search takes the list
 * as a parameter, so it also works on a list other than the registry.
 */
#include "Mave/Main/AdvConstraints/AdvCnsRegistry.h"

#include <cstring>

#include "Mave/Main/AdvConstraints/AdvCnsKindDescs.h"

const std::vector<const AdvCnsDescription*>& AdvCnsRegistry() {
    // Built once, at the first call; the pointers refer to globals and own nothing.
    static const std::vector<const AdvCnsDescription*> registry = {
        &gBoxCnsDesc,        &gCircleCnsDesc,     &gCylinderCnsDesc,        &gDistanceRatioDesc,
        &gEvenlySpacedDesc,  &gFarSpaceDesc,      &gFarStraightenDesc,      &gFlattenPlaneDesc,
        &gIntersectsPtDesc,  &gMeshCnsDesc,       &gParallelLinesDesc,      &gPerpendicularLinesDesc,
        &gRectangularDesc,   &gSameSpacingDesc,   &gSimple34Desc,           &gStraightenDesc};
    return registry;
}

const AdvCnsDescription* FindAdvCnsDescription(const char* kind,
                                               const std::vector<const AdvCnsDescription*>& list) {
    // Tested first because strcmp must not be given a null pointer.
    if (kind == nullptr) return nullptr;
    for (const AdvCnsDescription* description : list)
        if (std::strcmp(description->Kind(), kind) == 0) return description;
    return nullptr;
}
