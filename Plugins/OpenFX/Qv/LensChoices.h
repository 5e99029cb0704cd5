#pragma once
// The effect's three choice tables (option i of the choice parameter is row i; the host shows the label)
// and the converters from a choice parameter's option index to the lens enumerations.

#include <vector>

#include "Plugins/OpenFX/Adapter/ParamSpec.h"
#include "libquorvista/LensRecords.h"

namespace OFX {
class ChoiceParam;
}

namespace QvOfx {

template <class Value>
struct ChoiceRow {
    Value value;
    const char* name;
    const char* label;
};

extern const ChoiceRow<QuorvistaLib::LensModel> kLensModels[12];
extern const ChoiceRow<QuorvistaLib::LensWorkflow> kLensWorkflows[5];
extern const ChoiceRow<QuorvistaLib::LensFilter> kLensFilters[5];

// The rows of a table as choice options, in order.
template <class Value, size_t N>
std::vector<OfxAdapter::ChoiceOption> choiceOptions(const ChoiceRow<Value> (&rows)[N]) {
    std::vector<OfxAdapter::ChoiceOption> options;
    for (const ChoiceRow<Value>& row : rows) options.push_back({row.name, row.label});
    return options;
}

// The value of the parameter's current option (not time-dependent); fallback when p is null or its index
// lies outside the table. A host failure raises the support layer's suite exception.
QuorvistaLib::LensModel lensModelValue(OFX::ChoiceParam* p, QuorvistaLib::LensModel fallback);
QuorvistaLib::LensWorkflow workflowValue(OFX::ChoiceParam* p, QuorvistaLib::LensWorkflow fallback);
QuorvistaLib::LensFilter filterValue(OFX::ChoiceParam* p, QuorvistaLib::LensFilter fallback);

}  // namespace QvOfx
