/*
 * Turns a lens model and an image aspect into a ready engine: it copies the model, derives flags,
 * scale factors, polynomial terms and a rotation, and stores the three member-function pointers
 * that Apply, Remove and Eval call through. Build runs the whole sequence. SetupAdvanced can run
 * alone after a change of type or coefficients and then reuses the stored aspect.
 */
#include "Mave/Main/lens/SolverLensEngine.h"

#include <cmath>

namespace {

// Monomial coefficients of X², Y², X⁴, X²Y², Y⁴, X⁶, X⁴Y², X²Y⁴, Y⁶ from the nine terms
// p0·r² + p1·r²·cos 2φ + p2·r⁴ + p3·r⁴·cos 2φ + p4·r⁴·cos 4φ + p5·r⁶ + p6·r⁶·cos 2φ + p7·r⁶·cos 4φ +
// p8·r⁶·cos 6φ.
void MonomialTerms(const double* p, double* terms) {
    // With X = r·cos φ and Y = r·sin φ, r⁴·cos 4φ expands to X⁴ - 6X²Y² + Y⁴, hence the weights 1,
    // -6, 1 of p[4] in terms 2 to 4. Swapping X and Y negates cos 2φ and cos 6φ, so p[1], p[3],
    // p[6] and p[8] have opposite signs in mirrored terms.
    terms[0] = p[0] + p[1];
    terms[1] = p[0] - p[1];
    terms[2] = p[2] + p[3] + p[4];
    terms[3] = 2 * p[2] - 6 * p[4];
    terms[4] = p[2] - p[3] + p[4];
    terms[5] = p[5] + p[6] + p[7] + p[8];
    terms[6] = 3 * p[5] + p[6] - 5 * p[7] - 15 * p[8];
    terms[7] = 3 * p[5] - p[6] - 5 * p[7] + 15 * p[8];
    terms[8] = p[5] - p[6] + p[7] - p[8];
}

}  // namespace

SolverLensEngine::SolverLensEngine(const SolverLensModel& m, double imageAspect) { Build(m, imageAspect); }

void SolverLensEngine::Build(const SolverLensModel& m, double imageAspect) {
    model = m;
    aspect = imageAspect;
    // IsDistorted returns exactly 0 or 1, so the subtraction inverts it; an unknown type counts as
    // undistorted and gives 1.
    identity = 1 - m.IsDistorted();
    notClassic = m.type != kLensClassic;
    // Cleared for every type, or an engine rebuilt for another lens would keep the old flags.
    simple = simpleCentered = 0;
    if (m.type == kLensClassic) {
        // k is not tested: a lens with only the r² term still counts as simple.
        simple = m.cubic == 0 && m.quartic == 0 && m.eccentricity == 1 && m.squeeze == 1;
        simpleCentered = simple && m.centerX == 0 && m.centerY == 0;
    }
    // Must come last: it reads model and aspect, and for a fisheye it sets simple again after the
    // reset above.
    SetupAdvanced();
}

void SolverLensEngine::SetupNormalisation() {
    const double s = std::sqrt(aspect * aspect + 1);
    // For aspect 4/3, s is 5/3, so the factors are 0.8 and -0.6 and the corner (1, 1) lands at
    // radius √(0.64 + 0.36) = 1. The aspect must not be 0, because fromNormX divides by it.
    toNormX = aspect / s;
    toNormY = -1 / s;
    fromNormX = s / aspect;
    fromNormY = -s;
}

void SolverLensEngine::Ana6thSetup() {
    SetupNormalisation();
    rotCos = std::cos(model.adv[22]);
    rotSin = std::sin(model.adv[22]);
    // adv[0] to adv[8] describe the x axis and adv[9] to adv[17] the y axis, both in the same term
    // order.
    MonomialTerms(model.adv, xTerms);
    MonomialTerms(model.adv + 9, yTerms);
}

void SolverLensEngine::Ana6GSetup() { Ana6thSetup(); }

void SolverLensEngine::SetupAdvanced() {
    switch (model.type) {
        case kLensClassic:
            SetupClassic();
            lensApply = &SolverLensEngine::PerspLensApply;
            lensRemove = &SolverLensEngine::PerspLensRemove;
            eval = &SolverLensEngine::PerspEval;
            break;
        case kLensRadial4:
            SetupNormalisation();
            lensApply = &SolverLensEngine::Rad4thLensApply;
            lensRemove = &SolverLensEngine::Rad4thLensRemove;
            eval = &SolverLensEngine::Rad4thEval;
            break;
        case kLensAnamorphic6:
            Ana6thSetup();
            lensApply = &SolverLensEngine::Ana6thLensApply;
            lensRemove = &SolverLensEngine::Ana6thLensRemove;
            eval = &SolverLensEngine::Ana6thEval;
            break;
        case kLensRadialSquash:
            SetupNormalisation();
            lensApply = &SolverLensEngine::ModernLensApply;
            lensRemove = &SolverLensEngine::ModernLensRemove;
            eval = &SolverLensEngine::ModernEval;
            break;
        case kLensMerged6:
        case kLensStdMerged6:
            SetupNormalisation();
            // The merged types have a single set of nine polynomial coefficients, so yTerms is not
            // refreshed here. Their rotation angle is at index 13, not 22.
            MonomialTerms(model.adv, xTerms);
            rotCos = std::cos(model.adv[13]);
            rotSin = std::sin(model.adv[13]);
            if (model.type == kLensMerged6) {
                lensApply = &SolverLensEngine::MergeLensApply;
                lensRemove = &SolverLensEngine::MergeLensRemove;
                eval = &SolverLensEngine::MergeEval;
            } else {
                lensApply = &SolverLensEngine::MergeGLensApply;
                lensRemove = &SolverLensEngine::MergeGLensRemove;
                eval = &SolverLensEngine::MergeGEval;
            }
            break;
        case kLensStdRadial4:
            SetupNormalisation();
            lensApply = &SolverLensEngine::Rad4GLensApply;
            lensRemove = &SolverLensEngine::Rad4GLensRemove;
            eval = &SolverLensEngine::Rad4GEval;
            break;
        case kLensStdAnamorphic6:
            Ana6GSetup();
            lensApply = &SolverLensEngine::Ana6GLensApply;
            lensRemove = &SolverLensEngine::Ana6GLensRemove;
            eval = &SolverLensEngine::Ana6GEval;
            break;
        case kLensFisheyeStereographic:
        case kLensFisheyeEquidistant:
        case kLensFisheyeEquisolid:
        case kLensFisheyeOrthographic:
            SetupNormalisation();
            // Only the first four coefficients decide this; adv[4] to adv[7] may hold any value in
            // a simple fisheye.
            simple = model.adv[0] == 0 && model.adv[1] == 0 && model.adv[2] == 0 && model.adv[3] == 0;
            lensApply = &SolverLensEngine::FishLensApply;
            lensRemove = &SolverLensEngine::FishLensRemove;
            eval = &SolverLensEngine::FishEval;
            break;
        default:
            break;
    }
}
