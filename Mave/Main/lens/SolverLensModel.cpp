/*
 * Holds the per-type facts about the advanced lens coefficients in constant tables and answers
 * queries from them. LayoutOf maps a lens type to its table, and types of the same family share
 * one. The public functions look up that table and fall back to a fixed answer when the type has
 * none, as classic does, or when an index is out of range. Nothing here changes after start-up, so
 * the queries need no locking.
 */
#include "Mave/Main/lens/SolverLensModel.h"

#include <cmath>

namespace {

// Coefficient count, neutral values and rescale exponents of one lens type.
struct AdvLayout {
    int count;
    double neutral[kAdvLensCoefficients];
    int exponent[kAdvLensCoefficients];
};

// Entries past count are zero-filled by the initialiser and are not consulted.
const AdvLayout kRadial4 = {8, {0, 0, 0, 0, 0, 0, 0, 0}, {2, 1, 1, 4, 3, 3, 1, 1}};
// The exponents of the first 18 entries are the powers of r that each coefficient multiplies, nine
// per axis. The count of 23 leaves out adv[kAdvTakingSqueeze], so the squeeze affects neither the
// neutral test nor rescaling.
const AdvLayout kAnamorphic6 = {
    23,
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0},
    {2, 2, 4, 4, 4, 6, 6, 6, 6, 2, 2, 4, 4, 4, 6, 6, 6, 6, 1, 1, 0, 0, 0}};
const AdvLayout kRadialSquash = {7, {0, 0, 0, 1, 1, 0, 0}, {2, 3, 4, 0, 0, 1, 1}};
// One set of nine polynomial terms instead of two, so the entries that follow it sit nine places
// lower than in kAnamorphic6.
const AdvLayout kMerged6 = {14,
                            {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0},
                            {2, 2, 4, 4, 4, 6, 6, 6, 6, 1, 1, 0, 0, 0}};
const AdvLayout kFisheye = {8, {0, 0, 0, 0, 1, 1, 0, 0}, {0, 0, 0, 0, 0, 0, 1, 1}};

// Null means the type has no advanced coefficients, which covers classic and unknown types;
// callers have to test for it.
const AdvLayout* LayoutOf(int type) {
    switch (type) {
        case kLensRadial4:
        case kLensStdRadial4:
            return &kRadial4;
        case kLensAnamorphic6:
        case kLensStdAnamorphic6:
            return &kAnamorphic6;
        case kLensRadialSquash:
            return &kRadialSquash;
        case kLensMerged6:
        case kLensStdMerged6:
            return &kMerged6;
        case kLensFisheyeStereographic:
        case kLensFisheyeEquidistant:
        case kLensFisheyeEquisolid:
        case kLensFisheyeOrthographic:
            return &kFisheye;
        default:
            return nullptr;
    }
}

// Exact comparisons: a NaN coefficient is never at its neutral value.
int AtNeutral(const AdvLayout& layout, const double* adv) {
    // Stops at count, so values left in later slots by another lens type do not matter.
    for (int i = 0; i < layout.count; ++i)
        if (!(adv[i] == layout.neutral[i])) return 0;
    return 1;
}

bool IsFisheye(int type) { return type >= kLensFisheyeStereographic && type <= kLensFisheyeOrthographic; }

}  // namespace

SolverLensModel SolverLensModelInitial() {
    // Zeroes all of adv, which is not neutral for every type: types 3, 4 and 5, for example, need
    // 1 in some slots. Code that changes the type should fill adv from AdvLensNeutralValue.
    SolverLensModel lens{};
    lens.eccentricity = 1;
    // Equals the focal factor of a 60 degree horizontal field of view.
    lens.anamorphicDistance = 1.7320508075688774;  // 1/tan(pi/6)
    lens.squeeze = 1;
    lens.focalRelative = 0;
    lens.type = kLensClassic;
    lens.adv[kAdvTakingSqueeze] = 1;
    return lens;
}

int SolverLensModel::IsDistorted() const {
    // Eccentricity is left out because it only weights y² inside the radius and has no effect
    // while k, cubic and quartic are 0.
    if (type == kLensClassic)
        return k != 0 || cubic != 0 || quartic != 0 || centerX != 0 || centerY != 0 || squeeze != 1;
    if (IsFisheye(type)) return 1;
    const AdvLayout* layout = LayoutOf(type);
    return layout ? !AtNeutral(*layout, adv) : 0;
}

const char* LensModelName(int type) {
    // Indexed directly by type, so the order must follow SolverLensType, with slot 0 for no type.
    static const char* const kNames[kLensTypeCount + 1] = {"Undefined",
                                                           "Classic",
                                                           "Radial 4th-order",
                                                           "Anamorphic 6th-order",
                                                           "Radial+Squash",
                                                           "Anamorphic, Merged 6th-order",
                                                           "Std. Radial 4th-order",
                                                           "Std. Anamorphic 6th-order",
                                                           "Std. Anamorphic, Merged 6th-order",
                                                           "Fisheye, Stereographic",
                                                           "Fisheye, Equidistant",
                                                           "Fisheye, Equisolid",
                                                           "Fisheye, Orthographic"};
    return type >= 0 && type <= kLensTypeCount ? kNames[type] : nullptr;
}

int AdvLensCoefficientCount(int type) {
    const AdvLayout* layout = LayoutOf(type);
    return layout ? layout->count : 0;
}

double AdvLensNeutralValue(int type, int index) {
    const AdvLayout* layout = LayoutOf(type);
    return layout && index >= 0 && index < layout->count ? layout->neutral[index] : 0;
}

// A fisheye can return 1 here and still report IsDistorted as 1, because its projection bends the
// image even with neutral coefficients.
int AdvLensAtDefaults(int type, const double* adv) {
    const AdvLayout* layout = LayoutOf(type);
    return layout ? AtNeutral(*layout, adv) : 0;
}

int Ana6thAtDefaults(const double* adv) { return AtNeutral(kAnamorphic6, adv); }

int MergedAtDefaults(const double* adv) { return AtNeutral(kMerged6, adv); }

double AdvLensParmRescaleFactor(int type, int index, double s) {
    const AdvLayout* layout = LayoutOf(type);
    if (!layout || index < 0 || index >= layout->count) return 1;
    // For type 2 and s = 2, index 0 has exponent 2 and gives 4, while index 3 has exponent 4 and
    // gives 16. Exponent 0 gives 1, so such coefficients keep their value.
    return std::pow(s, layout->exponent[index]);
}
