/*
 * Translates lens coefficients between a map keyed by parameter number and the record the solver
 * core uses. A layout per model lists which parameters the model has and where each one lives,
 * either in a named field or in a slot of adv. Construction, lookup, conversion both ways and
 * rescaling all walk that layout, so a parameter outside it is never converted. Model numbers out
 * of range are handled as Classic throughout.
 */
#include "libquorvista/LensDistortion.h"

namespace QuorvistaLib {
namespace {

// Classic field codes of a layout entry; kAdvanced means the value lives in adv[advIndex].
enum ClassicField : int {
    kAdvanced = 0,
    kFieldK = 1,
    kFieldCubic = 2,
    kFieldQuartic = 3,
    kFieldEccentricity = 4,
    kFieldSqueeze = 5,
    kFieldCenterX = 6,
    kFieldCenterY = 7,
};

// Ties a parameter number to its place in the record. advIndex counts only when field is
// kAdvanced; entries with a named field carry -1.
struct LayoutEntry {
    LensParam param;
    int field;
    int advIndex;
};

struct Layout {
    const LayoutEntry* entries;
    int count;
};

struct ModelType {
    LensModel model;
    int coreType;
};

// Stored in model order, so kModels[m] belongs to model m.
const ModelType kModels[kLensModelCount] = {
    {LensModel::Classic, kLensClassic},
    {LensModel::RadialSquash, kLensRadialSquash},
    {LensModel::Radial4, kLensRadial4},
    {LensModel::Radial4Std, kLensStdRadial4},
    {LensModel::Anamorphic6Merged, kLensMerged6},
    {LensModel::Anamorphic6MergedStd, kLensStdMerged6},
    {LensModel::Anamorphic6, kLensAnamorphic6},
    {LensModel::Anamorphic6Std, kLensStdAnamorphic6},
    {LensModel::FisheyeStereographic, kLensFisheyeStereographic},
    {LensModel::FisheyeEquidistant, kLensFisheyeEquidistant},
    {LensModel::FisheyeEquisolid, kLensFisheyeEquisolid},
    {LensModel::FisheyeOrthographic, kLensFisheyeOrthographic},
};

// The only layout that uses the named fields, which is why rescaleLens leaves a Classic lens
// unchanged.
const LayoutEntry kClassicLayout[] = {
    {0, kFieldK, -1},       {1, kFieldCubic, -1},    {2, kFieldQuartic, -1},  {3, kFieldEccentricity, -1},
    {4, kFieldSqueeze, -1}, {45, kFieldCenterX, -1}, {46, kFieldCenterY, -1},
};
// Has the same parameter numbers as the classic layout, but each value goes into adv.
const LayoutEntry kModernLayout[] = {
    {0, kAdvanced, 0}, {1, kAdvanced, 1},  {2, kAdvanced, 2},  {3, kAdvanced, 3},
    {4, kAdvanced, 4}, {45, kAdvanced, 5}, {46, kAdvanced, 6},
};
const LayoutEntry kRad4Layout[] = {
    {5, kAdvanced, 0}, {6, kAdvanced, 1},  {7, kAdvanced, 2},  {8, kAdvanced, 3},
    {9, kAdvanced, 4}, {10, kAdvanced, 5}, {45, kAdvanced, 6}, {46, kAdvanced, 7},
};
// Entries run in slot order, not parameter order: the centre, 45 and 46, takes slots 9 and 10,
// ahead of 42 to 44 in slots 11 to 13.
const LayoutEntry kAna6MergedLayout[] = {
    {15, kAdvanced, 0},  {16, kAdvanced, 1},  {17, kAdvanced, 2},  {18, kAdvanced, 3},  {19, kAdvanced, 4},
    {20, kAdvanced, 5},  {21, kAdvanced, 6},  {22, kAdvanced, 7},  {23, kAdvanced, 8},  {45, kAdvanced, 9},
    {46, kAdvanced, 10}, {42, kAdvanced, 11}, {43, kAdvanced, 12}, {44, kAdvanced, 13},
};
const LayoutEntry kAna6Layout[] = {
    {24, kAdvanced, 0},  {25, kAdvanced, 1},  {26, kAdvanced, 2},  {27, kAdvanced, 3},  {28, kAdvanced, 4},
    {29, kAdvanced, 5},  {30, kAdvanced, 6},  {31, kAdvanced, 7},  {32, kAdvanced, 8},  {33, kAdvanced, 9},
    {34, kAdvanced, 10}, {35, kAdvanced, 11}, {36, kAdvanced, 12}, {37, kAdvanced, 13}, {38, kAdvanced, 14},
    {39, kAdvanced, 15}, {40, kAdvanced, 16}, {41, kAdvanced, 17}, {45, kAdvanced, 18}, {46, kAdvanced, 19},
    {42, kAdvanced, 20}, {43, kAdvanced, 21}, {44, kAdvanced, 22},
};
// A parameter number does not fix its slot: 8 is in slot 1 here but in slot 3 of kRad4Layout, so a
// slot must always be looked up through the layout of the lens's own model.
const LayoutEntry kFisheyeLayout[] = {
    {5, kAdvanced, 0},  {8, kAdvanced, 1},  {11, kAdvanced, 2}, {12, kAdvanced, 3},
    {13, kAdvanced, 4}, {14, kAdvanced, 5}, {45, kAdvanced, 6}, {46, kAdvanced, 7},
};

// Takes the count from the array type, so adding an entry to a layout needs no second edit.
template <size_t N>
constexpr Layout LayoutOf(const LayoutEntry (&entries)[N]) {
    return {entries, static_cast<int>(N)};
}

// Layouts of models 1..11.
const Layout kModelLayouts[kLensModelCount - 1] = {
    LayoutOf(kModernLayout),     LayoutOf(kRad4Layout),       LayoutOf(kRad4Layout),
    LayoutOf(kAna6MergedLayout), LayoutOf(kAna6MergedLayout), LayoutOf(kAna6Layout),
    LayoutOf(kAna6Layout),       LayoutOf(kFisheyeLayout),    LayoutOf(kFisheyeLayout),
    LayoutOf(kFisheyeLayout),    LayoutOf(kFisheyeLayout),
};

// Display data of the classic coefficients; the lens API reads only the defaults.
struct ClassicRange {
    LensParam param;
    const char* name;
    double minimum;
    double defaultValue;
    double maximum;
};
// The defaults are not all zero: eccentricity and vertical scale start at 1. A parameter missing
// from this list would get 0 from classicDefault.
const ClassicRange kClassicRanges[] = {
    {0, "Distortion", -20, 0, 20},   {1, "Cubic", -20, 0, 20},          {2, "Quartic", -20, 0, 20},
    {3, "Eccentricity", -10, 1, 10}, {4, "Vertical Scale", 0.1, 1, 10}, {45, "H Center", -1, 0, 1},
    {46, "V Center", -1, 0, 1},
};

int modelIndex(LensModel model) {
    const int m = static_cast<int>(model);
    return m >= 0 && m < kLensModelCount ? m : 0;
}

// Classic has no row in kModelLayouts, so model m reads row m - 1; model 2, for example, reads row
// 1, kRad4Layout. Any number outside 1 to 11 gets the classic layout, in step with modelIndex.
Layout layoutOf(LensModel model) {
    const int m = static_cast<int>(model);
    return m >= 1 && m < kLensModelCount ? kModelLayouts[m - 1] : LayoutOf(kClassicLayout);
}

// Returns null when the model lacks the parameter; callers use that as the test of whether it
// exists. The pointer leads into a static array and stays valid.
const LayoutEntry* findEntry(LensModel model, LensParam param) {
    const Layout layout = layoutOf(model);
    for (int i = 0; i < layout.count; ++i)
        if (layout.entries[i].param == param) return &layout.entries[i];
    return nullptr;
}

double classicDefault(LensParam param) {
    for (const ClassicRange& range : kClassicRanges)
        if (range.param == param) return range.defaultValue;
    return 0;
}

// Neutral values of advanced slots depend on the core type as well as the slot, so the model has
// to be passed along.
double defaultOf(LensModel model, const LayoutEntry& entry) {
    return entry.field != kAdvanced ? classicDefault(entry.param)
                                    : AdvLensNeutralValue(coreLensType(model), entry.advIndex);
}

// The classic field or advanced slot an entry names; Record is SolverLensModel, const or not.
template <class Record>
auto& slotOf(Record& record, const LayoutEntry& entry) {
    // One body serves reading and writing, because auto& yields a const reference for a const
    // record. All branches must therefore have the same type; a field of another type would not
    // compile.
    switch (entry.field) {
        case kFieldK:
            return record.k;
        case kFieldCubic:
            return record.cubic;
        case kFieldQuartic:
            return record.quartic;
        case kFieldEccentricity:
            return record.eccentricity;
        case kFieldSqueeze:
            return record.squeeze;
        case kFieldCenterX:
            return record.centerX;
        case kFieldCenterY:
            return record.centerY;
        default:
            return record.adv[entry.advIndex];
    }
}

}  // namespace

// Stores every default explicitly, so that two new lenses of one model compare equal and the map
// starts with exactly the parameters of the layout.
LensDistortion::LensDistortion(LensModel lensModel) : model(lensModel) {
    const Layout layout = layoutOf(model);
    for (int i = 0; i < layout.count; ++i)
        coefficients[layout.entries[i].param] = defaultOf(model, layout.entries[i]);
}

// An empty result means the model has no such parameter. A parameter it does have but that is
// absent from the map reads as its default.
std::optional<double> LensDistortion::coefficient(LensParam param) const {
    const LayoutEntry* entry = findEntry(model, param);
    if (!entry) return std::nullopt;
    const auto found = coefficients.find(param);
    return found != coefficients.end() ? found->second : defaultOf(model, *entry);
}

// Refuses a parameter outside the model's layout and leaves the map as it was. The value itself is
// not checked against the ranges above.
bool LensDistortion::setCoefficient(LensParam param, double value) {
    if (!findEntry(model, param)) return false;
    coefficients[param] = value;
    return true;
}

// Compares the stored maps, not the effective values: a parameter absent on one side and stored as
// its default on the other makes the lenses differ. Values must match exactly, without tolerance.
bool operator==(const LensDistortion& a, const LensDistortion& b) {
    return a.model == b.model && a.squeeze == b.squeeze && a.coefficients == b.coefficients;
}

int coreLensType(LensModel model) { return kModels[modelIndex(model)].coreType; }

// Starts from the initial record so that slots the layout does not name hold defined values. The
// squeeze is kept outside the coefficients and has its own slot for every model.
SolverLensModel toSolverLensModel(const LensDistortion& lens) {
    SolverLensModel record = SolverLensModelInitial();
    record.type = coreLensType(lens.model);
    record.adv[kAdvTakingSqueeze] = lens.squeeze;
    const Layout layout = layoutOf(lens.model);
    for (int i = 0; i < layout.count; ++i) {
        const LayoutEntry& entry = layout.entries[i];
        if (const std::optional<double> value = lens.coefficient(entry.param)) slotOf(record, entry) = *value;
    }
    return record;
}

// A core type found in no row of kModels is read as Classic. The model has to be settled first,
// since it decides from which slots the coefficients are taken.
LensDistortion fromSolverLensModel(const SolverLensModel& model) {
    LensModel lensModel = LensModel::Classic;
    for (const ModelType& pair : kModels)
        if (pair.coreType == model.type) lensModel = pair.model;
    LensDistortion lens(lensModel);
    lens.squeeze = model.adv[kAdvTakingSqueeze];
    const Layout layout = layoutOf(lensModel);
    for (int i = 0; i < layout.count; ++i)
        lens.setCoefficient(layout.entries[i].param, slotOf(model, layout.entries[i]));
    return lens;
}

// Returns a copy in which each advanced coefficient is multiplied by the factor the core gives for
// its slot and the scale. With a factor of 4, a coefficient of 0.2 becomes 0.8. The squeeze is
// copied unscaled.
LensDistortion rescaleLens(const LensDistortion& lens, double scale) {
    LensDistortion scaled = lens;
    if (scale == 1) return scaled;
    const int coreType = coreLensType(lens.model);
    const Layout layout = layoutOf(lens.model);
    for (int i = 0; i < layout.count; ++i) {
        const LayoutEntry& entry = layout.entries[i];
        if (entry.field != kAdvanced) continue;
        const double factor = AdvLensParmRescaleFactor(coreType, entry.advIndex, scale);
        if (factor == 1) continue;
        if (const std::optional<double> value = lens.coefficient(entry.param))
            scaled.setCoefficient(entry.param, *value * factor);
    }
    return scaled;
}

// Leaves the decision to the core's own test on the converted record, so both sides agree on what
// counts as distorted.
bool isDistorted(const LensDistortion& lens) { return toSolverLensModel(lens).IsDistorted() != 0; }

}  // namespace QuorvistaLib
