/*
 * Builds the lens cases that the engine tests loop over. NeutralLens fills a type's coefficients
 * with their neutral values, AdvancedLens overlays chosen ones, and the two case lists combine
 * these into strong lenses followed by neutral ones. The lists are built afresh by each call and
 * returned by value, so callers share no state.
 */
#pragma once
// Lenses shared by the lens-engine tests: every type with neutral and with strong coefficients.

#include <initializer_list>
#include <vector>

#include "Mave/Main/lens/SolverLensModel.h"

inline SolverLensModel NeutralLens(int type) {
    SolverLensModel lens = SolverLensModelInitial();
    lens.type = type;
    // The classic type has no such coefficients, so the loop does nothing and the initial model is
    // returned with its type set.
    for (int i = 0; i < AdvLensCoefficientCount(type); ++i) lens.adv[i] = AdvLensNeutralValue(type, i);
    return lens;
}

inline SolverLensModel AdvancedLens(int type, std::initializer_list<double> adv, double squeeze = 1) {
    SolverLensModel lens = NeutralLens(type);
    int i = 0;
    // A short list leaves the rest neutral: {-0.6} changes adv[0] alone. The list must not be
    // longer than adv.
    for (double v : adv) lens.adv[i++] = v;
    // Written after the list, so squeeze wins over a list entry that reaches this index.
    lens.adv[kAdvTakingSqueeze] = squeeze;
    return lens;
}

struct LensCase {
    const char* name;
    SolverLensModel lens;
    bool cornersReachable;  // false: the plate's corners lie on the edge of the lens's distorted image
};

// Strong but invertible lenses of every type (two for the classic one).
inline std::vector<LensCase> StrongLensCases() {
    // The radial, anamorphic and merged lists each serve both the plain type and its standard
    // twin, so the same polynomial is inverted once in Remove and once in Apply.
    const std::initializer_list<double> radial = {-0.08, 0.004, -0.003, 0.01, 0.002, -0.001, 0.01, -0.02};
    const std::initializer_list<double> anamorphic = {
        -0.06, 0.01,   0.008,  -0.004, 0.002,   0.001,  -0.0005, 0.0003, 0.0002, -0.05, -0.008, 0.006,
        0.003, -0.002, 0.0008, 0.0004, -0.0003, 0.0001, 0.01,    -0.015, 1.05,   0.97,  0.03};
    const std::initializer_list<double> merged = {-0.07,  0.01,   0.006, -0.003, 0.002, 0.001, -0.0005,
                                                  0.0003, 0.0002, 0.012, -0.01,  1.03,  0.98,  -0.02};
    const std::initializer_list<double> fisheye = {0.05, -0.01, 0.002, -0.0003, 0.9, 1.1, 0.01, -0.01};

    SolverLensModel simpleClassic = SolverLensModelInitial();
    simpleClassic.k = -0.02;
    simpleClassic.centerX = 0.02;
    SolverLensModel classic = SolverLensModelInitial();
    classic.k = 0.03;
    classic.cubic = 0.005;
    classic.quartic = -0.001;
    classic.eccentricity = 0.8;
    classic.squeeze = 1.2;
    classic.centerX = 0.01;
    classic.centerY = -0.02;

    std::vector<LensCase> cases = {
        {"classic simple", simpleClassic, true},
        {"classic general", classic, true},
        {"radial 4th", AdvancedLens(kLensRadial4, radial), true},
        {"anamorphic 6th", AdvancedLens(kLensAnamorphic6, anamorphic, 1.5), true},
        {"radial squash", AdvancedLens(kLensRadialSquash, {-0.07, 0.01, 0.005, 0.9, 1.1, 0.01, -0.01}), true},
        {"merged 6th", AdvancedLens(kLensMerged6, merged, 1.3), true},
        {"std radial 4th", AdvancedLens(kLensStdRadial4, radial), true},
        {"std anamorphic 6th", AdvancedLens(kLensStdAnamorphic6, anamorphic, 1.5), true},
        {"std merged 6th", AdvancedLens(kLensStdMerged6, merged, 1.3), true},
    };
    for (int type = kLensFisheyeStereographic; type <= kLensFisheyeOrthographic; ++type)
        cases.push_back({LensModelName(type), AdvancedLens(type, fisheye), true});
    return cases;
}

// The strong lenses, then every type at its neutral values.
inline std::vector<LensCase> AllLensCases() {
    std::vector<LensCase> cases = StrongLensCases();
    // The bound is inclusive, so kLensTypeCount has to be the number of the last type.
    for (int type = kLensClassic; type <= kLensTypeCount; ++type)
        cases.push_back({LensModelName(type), NeutralLens(type), type != kLensFisheyeOrthographic});
    return cases;
}
