/*
 * Describes the lens coefficients as parameter specifications, grouped into sets that lens models
 * share. Small builders make one coefficient each, and the wrappers around them adjust its slider,
 * hint or digits. One function per set lists its coefficients in order. The full map of sets is
 * built once on first use, and the shorter bindings are derived from it, so both carry the same
 * names and parameter numbers.
 */
#include "Plugins/OpenFX/Qv/LensCoefficients.h"

#include <algorithm>

namespace QvOfx {
namespace {

using OfxAdapter::ParamKind;
using OfxAdapter::ParamSpec;
using QuorvistaLib::LensParam;

// Indexed by the set's number, so the order must match both the enumeration and the table of
// adders in buildCoefficients.
const char* const kGroupNames[kCoefficientSetCount] = {
    "classicCoefficients",           "radialSquashCoefficients", "radial4Coefficients",
    "anamorphic6MergedCoefficients", "anamorphic6Coefficients",  "fisheyeCoefficients",
};

// Orders of the anamorphic terms, in page order.
const char* const kTerms[] = {"02", "22", "04", "24", "44", "06", "26", "46", "66"};

// A double coefficient with 6 digits and step 0.001; the slider range, when given, is cut to the range.
Coefficient own(LensParam param, const std::string& name, const std::string& label, const std::string& group,
                double defaultValue, double minimum, double maximum) {
    // Sets no slider range; a caller that wants one wraps the result in withSlider.
    ParamSpec spec;
    spec.kind = ParamKind::Double;
    spec.name = name;
    spec.label = label;
    spec.parent = group;
    spec.defaultValue.x = defaultValue;
    spec.minimum = minimum;
    spec.maximum = maximum;
    spec.digits = 6;
    spec.increment = 0.001;
    return {param, spec};
}

// Reads the limits already in the specification, so it has to be applied after own has set them.
// The coefficient is taken by value and returned, which lets these wrappers be nested.
Coefficient withSlider(Coefficient c, double low, double high) {
    c.spec.hasDisplayRange = true;
    c.spec.displayMinimum = std::max(c.spec.minimum, low);
    c.spec.displayMaximum = std::min(c.spec.maximum, high);
    return c;
}

Coefficient withHint(Coefficient c, const char* hint) {
    c.spec.hint = hint;
    return c;
}

Coefficient withDigits(Coefficient c, int digits) {
    c.spec.digits = digits;
    return c;
}

// Uses parameters 0 to 4, the same numbers as the radial squash set; only the parameter names keep
// the two sets apart.
void addClassic(std::vector<Coefficient>& out, const std::string& g) {
    out.push_back(withHint(withSlider(own(0, "classicQuadratic", "Distortion", g, 0, -20, 20), -1, 1),
                           "Shown as Distortion x1000 in Quorvista."));
    out.push_back(withSlider(own(1, "classicCubic", "Cubic", g, 0, -20, 20), -1, 1));
    out.push_back(withSlider(own(2, "classicQuartic", "Quartic", g, 0, -20, 20), -1, 1));
    // The slider covers 0 to 2, but typed values may go down to -10. Four digits replace the usual
    // six.
    out.push_back(
        withDigits(withHint(withSlider(own(3, "classicEccentricity", "Eccentricity", g, 1, -10, 10), 0, 2),
                            "Squared form, so it may be negative."),
                   4));
    out.push_back(scaleCoefficient(4, "classicVScale", "Vertical Scale", g));
}

void addRadialSquash(std::vector<Coefficient>& out, const std::string& g) {
    out.push_back(coefficient(0, "modC2", "MOD C2", g));
    out.push_back(coefficient(1, "modC3", "MOD C3", g));
    out.push_back(coefficient(2, "modC4", "MOD C4", g));
    out.push_back(withSlider(own(3, "modEccentricity", "MOD ECC", g, 1, -10, 10), 0, 2));
    out.push_back(scaleCoefficient(4, "modVScale", "MOD VSCL", g));
}

// The numbers run 5, 6, 7 for the second-order terms and 8, 9, 10 for the fourth-order ones; the
// fisheye set uses 5 and 8 again.
void addRadial4(std::vector<Coefficient>& out, const std::string& g) {
    out.push_back(coefficient(5, "r4C2", "R4 C2", g));
    out.push_back(coefficient(6, "r4U2", "R4 U2", g));
    out.push_back(coefficient(7, "r4V2", "R4 V2", g));
    out.push_back(coefficient(8, "r4C4", "R4 C4", g));
    out.push_back(coefficient(9, "r4U4", "R4 U4", g));
    out.push_back(coefficient(10, "r4V4", "R4 V4", g));
}

// The nine terms from firstParam on, named prefix + order.
void addTerms(std::vector<Coefficient>& out, const std::string& g, LensParam firstParam,
              const std::string& name, const std::string& label) {
    // The count must equal the length of kTerms. From parameter 15 with prefix "a6mC", the loop
    // makes a6mC02 as 15 up to a6mC66 as 23.
    for (int i = 0; i < 9; ++i)
        out.push_back(coefficient(firstParam + i, name + kTerms[i], label + kTerms[i], g));
}

// The nine terms take 15 to 23. The scales 42 and 43 and the rotation are the same parameters as
// in the unmerged anamorphic set, under other names.
void addAnamorphicMerged(std::vector<Coefficient>& out, const std::string& g) {
    addTerms(out, g, 15, "a6mC", "A6M C");
    out.push_back(scaleCoefficient(42, "a6mHScale", "A6M HSCL", g));
    out.push_back(scaleCoefficient(43, "a6mVScale", "A6M VSCL", g));
    out.push_back(rotationCoefficient(QuorvistaLib::kLensParamRotation, "a6mRotation", "A6M ROT", g));
}

// Two runs of nine fill 24 to 32 for CX and 33 to 41 for CY, which ends just before the scales at
// 42. A longer list of terms would make these ranges overlap.
void addAnamorphic(std::vector<Coefficient>& out, const std::string& g) {
    addTerms(out, g, 24, "a6CX", "A6 CX");
    addTerms(out, g, 33, "a6CY", "A6 CY");
    out.push_back(scaleCoefficient(42, "a6HScale", "A6 HSCL", g));
    out.push_back(scaleCoefficient(43, "a6VScale", "A6 VSCL", g));
    out.push_back(rotationCoefficient(QuorvistaLib::kLensParamRotation, "a6Rotation", "A6 ROT", g));
}

// Parameters 5 and 8 are shared with the radial set, and 11 to 14 appear only here. The parameter
// numbers therefore do not simply count up with the position in the list.
void addFisheye(std::vector<Coefficient>& out, const std::string& g) {
    out.push_back(coefficient(5, "fishC2", "FISH C2", g));
    out.push_back(coefficient(8, "fishC4", "FISH C4", g));
    out.push_back(coefficient(11, "fishC6", "FISH C6", g));
    out.push_back(coefficient(12, "fishC8", "FISH C8", g));
    out.push_back(withSlider(own(13, "fishScale", "FISH Scale", g, 1, 0, 20), 0.5, 1.5));
    // Has hard limits of 0 and 2 but no separate slider range.
    out.push_back(own(14, "fishAngleFactor", "FISH Angle Factor", g, 1, 0, 2));
}

}  // namespace

// An out-of-range set gives an empty string, not null, so the result can always be used as text.
const char* coefficientGroupName(CoefficientSet set) {
    const int s = static_cast<int>(set);
    return s >= 0 && s < kCoefficientSetCount ? kGroupNames[s] : "";
}

// Several models share a set: values 2 and 3 both give Radial4. The table starts at model value 1,
// so value 8 reads entry 7, Fisheye. It needs one entry for each model above 0; raising
// kLensModelCount without adding entries would read past its end.
CoefficientSet coefficientSetOf(QuorvistaLib::LensModel model) {
    static const CoefficientSet kSets[] = {
        CoefficientSet::RadialSquash,      CoefficientSet::Radial4,           CoefficientSet::Radial4,
        CoefficientSet::Anamorphic6Merged, CoefficientSet::Anamorphic6Merged, CoefficientSet::Anamorphic6,
        CoefficientSet::Anamorphic6,       CoefficientSet::Fisheye,           CoefficientSet::Fisheye,
        CoefficientSet::Fisheye,           CoefficientSet::Fisheye,
    };
    const int m = static_cast<int>(model);
    // Value 0 and values out of range both end up with the classic set.
    return m >= 1 && m < QuorvistaLib::kLensModelCount ? kSets[m - 1] : CoefficientSet::Classic;
}

// The usual coefficient: default 0, limits of 25 either way and a slider from -1 to 1.
Coefficient coefficient(LensParam param, const std::string& name, const std::string& label,
                        const std::string& group) {
    return withSlider(own(param, name, label, group, 0, -25, 25), -1, 1);
}

// Defaults to 1, which leaves the size unchanged, and the lower limit of 0.1 keeps the scale above
// zero.
Coefficient scaleCoefficient(LensParam param, const std::string& name, const std::string& label,
                             const std::string& group) {
    return withSlider(own(param, name, label, group, 1, 0.1, 10), 0.5, 1.5);
}

Coefficient rotationCoefficient(LensParam param, const std::string& name, const std::string& label,
                                const std::string& group) {
    // The limits are about 15 degrees either way. Animation is switched off here, and
    // coefficientBindings copies that flag for the code that reads the values.
    Coefficient c = withHint(own(param, name, label, group, 0, -0.2618, 0.2618), "In radians.");
    c.spec.animates = false;
    return c;
}

std::vector<Coefficient> buildCoefficients(CoefficientSet set) {
    using Adder = void (*)(std::vector<Coefficient>&, const std::string&);
    // Indexed by the set's number like kGroupNames; an entry out of order would put coefficients
    // under another set's group.
    static const Adder kAdders[kCoefficientSetCount] = {addClassic,          addRadialSquash, addRadial4,
                                                        addAnamorphicMerged, addAnamorphic,   addFisheye};
    std::vector<Coefficient> out;
    const int s = static_cast<int>(set);
    // An unknown set gives an empty list.
    if (s >= 0 && s < kCoefficientSetCount) kAdders[s](out, kGroupNames[s]);
    return out;
}

const std::map<CoefficientSet, std::vector<Coefficient>>& allCoefficients() {
    // The lambda runs once, on the first call, even when several threads arrive together. The
    // returned reference stays valid after that.
    static const std::map<CoefficientSet, std::vector<Coefficient>> all = [] {
        std::map<CoefficientSet, std::vector<Coefficient>> sets;
        for (int s = 0; s < kCoefficientSetCount; ++s)
            sets[CoefficientSet(s)] = buildCoefficients(CoefficientSet(s));
        return sets;
    }();
    return all;
}

const std::vector<CoefficientBinding>& coefficientBindings(CoefficientSet set) {
    // Keeps just the number, name and animation flag of each coefficient, in the order of the full
    // list.
    static const std::map<CoefficientSet, std::vector<CoefficientBinding>> bindings = [] {
        std::map<CoefficientSet, std::vector<CoefficientBinding>> map;
        for (const auto& entry : allCoefficients())
            for (const Coefficient& c : entry.second)
                map[entry.first].push_back({c.param, c.spec.name, c.spec.animates});
        return map;
    }();
    // Static so that the reference returned for an unknown set does not dangle. Looking up with
    // find also leaves the shared map unchanged, where operator[] would insert an entry.
    static const std::vector<CoefficientBinding> none;
    const auto found = bindings.find(set);
    return found != bindings.end() ? found->second : none;
}

}  // namespace QvOfx
