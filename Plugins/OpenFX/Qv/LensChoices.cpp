/*
 * Holds the tables that tie choice options to lens enumeration values and reads a parameter back
 * through them. The same row order serves both ways: options are offered in table order, and the
 * index the host returns picks the row. Each public reader passes its own table to one shared
 * template.
 */
#include "Plugins/OpenFX/Qv/LensChoices.h"

#include "Plugins/OpenFX/Support/Params.h"

namespace QvOfx {

using QuorvistaLib::LensFilter;
using QuorvistaLib::LensModel;
using QuorvistaLib::LensWorkflow;

// The position of a row is its option index, so moving or inserting a row changes what an index
// already stored by a host means. The size is repeated in the header's declaration.
const ChoiceRow<LensModel> kLensModels[12] = {
    {LensModel::Classic, "Classic", "Classic"},
    {LensModel::RadialSquash, "RadialSquash", "Radial + Squash"},
    {LensModel::Radial4, "Radial4", "Radial 4th-order"},
    {LensModel::Radial4Std, "Radial4Std", "Std. Radial 4th-order"},
    {LensModel::Anamorphic6Merged, "Anamorphic6Merged", "Anamorphic, Merged 6th-order"},
    {LensModel::Anamorphic6MergedStd, "Anamorphic6MergedStd", "Std. Anamorphic, Merged 6th-order"},
    {LensModel::Anamorphic6, "Anamorphic6", "Anamorphic 6th-order"},
    {LensModel::Anamorphic6Std, "Anamorphic6Std", "Std. Anamorphic 6th-order"},
    {LensModel::FisheyeStereographic, "FisheyeStereographic", "Fisheye, Stereographic"},
    {LensModel::FisheyeEquidistant, "FisheyeEquidistant", "Fisheye, Equidistant"},
    {LensModel::FisheyeEquisolid, "FisheyeEquisolid", "Fisheye, Equisolid"},
    {LensModel::FisheyeOrthographic, "FisheyeOrthographic", "Fisheye, Orthographic"},
};

// The rows need not follow the enumeration's order, because the value is read from the row and
// never cast from the index.
const ChoiceRow<LensWorkflow> kLensWorkflows[5] = {
    {LensWorkflow::RemoveWF2, "RemoveWF2", "Undistorted 2"},
    {LensWorkflow::ApplyWF2, "ApplyWF2", "Redistorted 2"},
    {LensWorkflow::RemoveWF1, "RemoveWF1", "Undistorted 1"},
    {LensWorkflow::RemoveWF0, "RemoveWF0", "Zero-pass (undistort)"},
    {LensWorkflow::ApplyWF0, "ApplyWF0", "Zero-pass (redistort)"},
};

const ChoiceRow<LensFilter> kLensFilters[5] = {
    {LensFilter::Nearest, "Nearest", "Nearest"},
    {LensFilter::Bilinear, "Bilinear", "Bilinear"},
    {LensFilter::Lanczos2, "Lanczos2", "Lanczos-2"},
    {LensFilter::Lanczos3, "Lanczos3", "Lanczos-3"},
    {LensFilter::MitchellNetravali, "MitchellNetravali", "Mitchell-Netravali"},
};

namespace {

// N is deduced from the array, so the bounds check follows the table's size.
template <class Value, size_t N>
Value choiceValue(OFX::ChoiceParam* p, const ChoiceRow<Value> (&rows)[N], Value fallback) {
    if (!p) return fallback;
    const int index = p->getValue();
    // With five rows, indices 0 to 4 pick a row, while -1 or 5 gives the fallback.
    return index >= 0 && index < int(N) ? rows[index].value : fallback;
}

}  // namespace

LensModel lensModelValue(OFX::ChoiceParam* p, LensModel fallback) {
    return choiceValue(p, kLensModels, fallback);
}

LensWorkflow workflowValue(OFX::ChoiceParam* p, LensWorkflow fallback) {
    return choiceValue(p, kLensWorkflows, fallback);
}

LensFilter filterValue(OFX::ChoiceParam* p, LensFilter fallback) {
    return choiceValue(p, kLensFilters, fallback);
}

}  // namespace QvOfx
