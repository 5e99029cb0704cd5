#pragma once
// The effect's coefficient parameters: every coefficient of every lens model has its own double
// parameter, grouped by model family into six sets, each under one group parameter. Only the set of the
// current model is shown. The tables are built once and read-only afterwards; safe from any thread.

#include <map>
#include <string>
#include <vector>

#include "Plugins/OpenFX/Adapter/ParamSpec.h"
#include "libquorvista/LensRecords.h"

namespace QvOfx {

enum class CoefficientSet : int {
    Classic = 0,
    RadialSquash = 1,
    Radial4 = 2,
    Anamorphic6Merged = 3,
    Anamorphic6 = 4,
    Fisheye = 5,
};
constexpr int kCoefficientSetCount = 6;

// One coefficient parameter and the lens coefficient it binds; spec.parent is its set's group.
struct Coefficient {
    QuorvistaLib::LensParam param;
    OfxAdapter::ParamSpec spec;
};

// Which parameter (by name) holds a lens coefficient, and whether it can be keyed.
struct CoefficientBinding {
    QuorvistaLib::LensParam param;
    std::string name;
    bool animates;
};

// Name of a set's group parameter ("classicCoefficients", ...); empty for a value outside 0..5.
const char* coefficientGroupName(CoefficientSet set);

// The set of a lens model; Classic and values outside 1..11 use set 0.
CoefficientSet coefficientSetOf(QuorvistaLib::LensModel model);

// The three common forms: default 0 over -25..25 (slider -1..1), a scale of default 1 over 0.1..10
// (slider 0.5..1.5), and a rotation in radians (binds LensParam 44, not animated).
Coefficient coefficient(QuorvistaLib::LensParam param, const std::string& name, const std::string& label,
                        const std::string& group);
Coefficient scaleCoefficient(QuorvistaLib::LensParam param, const std::string& name, const std::string& label,
                             const std::string& group);
Coefficient rotationCoefficient(QuorvistaLib::LensParam param, const std::string& name,
                                const std::string& label, const std::string& group);

// The coefficients of a set in page order; empty for a value outside 0..5.
std::vector<Coefficient> buildCoefficients(CoefficientSet set);

// Sets 0 to 5, built once.
const std::map<CoefficientSet, std::vector<Coefficient>>& allCoefficients();

// Bindings of a set in page order; an empty list for a set outside 0..5.
const std::vector<CoefficientBinding>& coefficientBindings(CoefficientSet set);

}  // namespace QvOfx
