#include "Mave/Main/AdvConstraints/AdvCnsRegistry.h"

#include <cstring>

#include "Mave/Main/AdvConstraints/AdvCnsDescription.h"

const std::vector<const AdvCnsDescription*>& AdvCnsRegistry() {
    // Each kind's description joins here, in lookup order, as the kind is built.
    static const std::vector<const AdvCnsDescription*> registry;
    return registry;
}

const AdvCnsDescription* FindAdvCnsDescription(const char* kind,
                                               const std::vector<const AdvCnsDescription*>& list) {
    if (kind == nullptr) return nullptr;
    for (const AdvCnsDescription* description : list)
        if (std::strcmp(description->Kind(), kind) == 0) return description;
    return nullptr;
}
