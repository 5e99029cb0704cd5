#pragma once
// The effect's parameters, in page order: 14 fixed parameters, then each coefficient set's group
// followed by its coefficients (75 in all). Host projects and scripts address them by name.

#include <vector>

#include "Plugins/OpenFX/Adapter/ParamSpec.h"

namespace QvOfx {

// The list, built once on first use (thread-safe) and never changed.
const std::vector<OfxAdapter::ParamSpec>& lensParamSpecs();

// A fresh copy of the list. Raises std::out_of_range if a coefficient set is missing (never, built-in).
std::vector<OfxAdapter::ParamSpec> buildLensParamSpecs();

}  // namespace QvOfx
