#pragma once
// The lens of the lens API: a model, a sparse set of coefficients and the taking lens's squeeze, with the
// conversions to and from the core's SolverLensModel. Each model keeps its coefficients in a fixed layout
// that ties every LensParam to a classic field or an advanced slot of SolverLensModel. A model value
// outside 0..11 is treated as Classic everywhere. Plain values, safe to share between threads.

#include <map>
#include <optional>

#include "Mave/Main/lens/SolverLensModel.h"
#include "libquorvista/LensRecords.h"

namespace QuorvistaLib {

struct LensDistortion {
    LensModel model = LensModel::Classic;
    std::map<LensParam, double> coefficients;  // only parameters of the model's layout
    double squeeze = 1.0;                      // anamorphic squeeze of the taking lens (adv[23] in the core)

    // A Classic lens with no coefficients and squeeze 1.
    LensDistortion() = default;
    // A lens of the model with every coefficient of its layout at its default and squeeze 1.
    explicit LensDistortion(LensModel model);

    // The stored value, else the layout's default; empty when the parameter is not in the model's layout.
    std::optional<double> coefficient(LensParam param) const;
    // Stores the value; false, and no change, when the parameter is not in the model's layout.
    bool setCoefficient(LensParam param, double value);
};

// Equal model, squeeze and coefficient maps (same keys, equal values); exact, so a NaN never compares equal.
bool operator==(const LensDistortion& a, const LensDistortion& b);
inline bool operator!=(const LensDistortion& a, const LensDistortion& b) { return !(a == b); }

// Core lens type (1..12) of a model; 1 for a model outside 0..11.
int coreLensType(LensModel model);

// The core record of a lens: initial values, the model's type, adv[23] = squeeze, then each coefficient.
SolverLensModel toSolverLensModel(const LensDistortion& lens);

// The lens of a core record (Classic for a type outside 1..12). anamorphicDistance and focalRelative
// are not carried over.
LensDistortion fromSolverLensModel(const SolverLensModel& model);

// The lens with each advanced coefficient multiplied by the core's rescale factor for an image scaled by
// scale; classic fields are never rescaled and scale 1 returns the lens unchanged.
LensDistortion rescaleLens(const LensDistortion& lens, double scale);

// Whether the lens changes the image at all.
bool isDistorted(const LensDistortion& lens);

}  // namespace QuorvistaLib
