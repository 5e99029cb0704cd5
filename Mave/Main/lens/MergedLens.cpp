// Merged anamorphic lens models: the anamorphic models with one factor from p0 to p8 for both axes. Type 5
// evaluates it when applying, type 8 ("Std.") when removing. p9 and p10 are the centre offset, p11 and p12
// the x and y scales, p13 the rotation in radians; adv[23] the anamorphic squeeze.

#include "Mave/Main/lens/AnamorphicModel.h"

QvPoint SolverLensEngine::MergeLensApply(QvPoint p, double, int* inside) const {
    return AnamorphicLens<true>(*this).PolyApply(p, inside);
}

QvPoint SolverLensEngine::MergeLensRemove(QvPoint p, double, int* inside) const {
    return AnamorphicLens<true>(*this).InverseRemove(p, inside);
}

void SolverLensEngine::MergeEval(int, QvPoint p, QvPoint& out, double, MStrident<2, 2>& J,
                                 Strident& P) const {
    AnamorphicLens<true>(*this).PolyEval(p, out, J, P);
}

QvPoint SolverLensEngine::MergeGLensRemove(QvPoint p, double, int* inside) const {
    return AnamorphicLens<true>(*this).PolyRemove(p, inside);
}

QvPoint SolverLensEngine::MergeGLensApply(QvPoint p, double, int* inside) const {
    return AnamorphicLens<true>(*this).InverseApply(p, inside);
}

void SolverLensEngine::MergeGEval(int, QvPoint p, QvPoint& out, double, MStrident<2, 2>& J,
                                  Strident& P) const {
    AnamorphicLens<true>(*this).InverseEval(p, out, J, P);
}
