#pragma once
// The descriptions of the advanced-constraint kinds, in the order a kind string is looked up.

#include <vector>

class AdvCnsDescription;

const std::vector<const AdvCnsDescription*>& AdvCnsRegistry();
// The first description of the list whose kind string equals kind byte for byte; null for none or a
// null kind.
const AdvCnsDescription* FindAdvCnsDescription(const char* kind,
                                               const std::vector<const AdvCnsDescription*>& list);
