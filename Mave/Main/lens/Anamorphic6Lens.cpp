// Anamorphic 6th-order lens models: type 3 evaluates the two axis polynomials when applying, type 7 ("Std.")
// when removing. Coefficients: p0 to p8 the x-axis terms, p9 to p17 the y-axis terms, p18 and p19 the centre
// offset, p20 and p21 the x and y scales, p22 the rotation in radians; adv[23] the anamorphic squeeze.

#include "Mave/Main/lens/AnamorphicModel.h"

QvPoint SolverLensEngine::Ana6thLensApply(QvPoint p, double, int* inside) const {
    return AnamorphicLens<false>(*this).PolyApply(p, inside);
}

QvPoint SolverLensEngine::Ana6thLensRemove(QvPoint p, double, int* inside) const {
    return AnamorphicLens<false>(*this).InverseRemove(p, inside);
}

void SolverLensEngine::Ana6thEval(int, QvPoint p, QvPoint& out, double, MStrident<2, 2>& J,
                                  Strident& P) const {
    AnamorphicLens<false>(*this).PolyEval(p, out, J, P);
}

QvPoint SolverLensEngine::Ana6GLensRemove(QvPoint p, double, int* inside) const {
    return AnamorphicLens<false>(*this).PolyRemove(p, inside);
}

QvPoint SolverLensEngine::Ana6GLensApply(QvPoint p, double, int* inside) const {
    return AnamorphicLens<false>(*this).InverseApply(p, inside);
}

void SolverLensEngine::Ana6GEval(int, QvPoint p, QvPoint& out, double, MStrident<2, 2>& J,
                                 Strident& P) const {
    AnamorphicLens<false>(*this).InverseEval(p, out, J, P);
}
