#pragma once
// The lens engine: one SolverLensModel evaluated for one image aspect ratio.
//
// Points are in image coordinates normalised per axis: x from -1 (left edge) to +1 (right edge), y from -1 to
// +1 between the top and bottom edges. Types 2 to 12 work internally in normalised lens coordinates
// u = toNormX·x, v = toNormY·y: measured from the image centre in half-diagonals, v pointing the other way
// from y, the image corners at radius 1.
//
// Apply maps an undistorted point to its distorted position, remove does the reverse. c is the focal factor
// 1/tan(h/2) for the horizontal field of view h; only the classic model (focal-relative or squeezed) and the
// fisheyes read it. Each routine stores in *inside (when not null) 1 when the point lies in the lens's valid
// zone, or its inverse converged, and 0 otherwise; the mapped point is returned in either case.
//
// Evaluate writes the applied point, its 2×2 Jacobian J with respect to the input (row 0 the x output, row 1
// the y output) and P, 2 rows by one column per coefficient of the type, the partial derivatives with respect
// to each coefficient in coefficient order. The frame argument is not read. The classic type's evaluate does
// nothing (its derivatives live elsewhere).
//
// Set-up picks the routines once; per-point calls cost one indirect call, allocate nothing and are const, so
// many threads may use one engine at once. Set-up must not run while another thread uses the engine.

#include <cstdint>

#include "Mave/Main/lens/Quinvert.h"
#include "Mave/Main/lens/SolverLensModel.h"
#include "Mave/Main/numerics/QvPoint.h"
#include "Mave/Main/numerics/Strident.h"

struct SolverLensEngine {
    using PointRoutine = QvPoint (SolverLensEngine::*)(QvPoint p, double c, int* inside) const;
    using EvalRoutine = void (SolverLensEngine::*)(int frame, QvPoint p, QvPoint& out, double c,
                                                   MStrident<2, 2>& J, Strident& P) const;

    SolverLensModel model;
    double aspect = 1;
    int32_t notClassic = 0;
    int32_t identity = 0;  // the lens does not distort; only the classic routines test it
    int32_t simple = 0;    // classic: no cubic, quartic, eccentricity or squeeze; fisheye: no angle terms
    int32_t simpleCentered = 0;        // classic: simple with no centre offset
    int32_t negativeEccentricity = 0;  // classic: the two-branch radial inverse is in use
    Quinvert positiveInverse;          // classic radial inverse for r² ≥ 0
    Quinvert negativeInverse;          // classic radial inverse for r² < 0
    PointRoutine lensApply = nullptr;
    PointRoutine lensRemove = nullptr;
    EvalRoutine eval = nullptr;
    double toNormX = 0, toNormY = 0;      // aspect/s and -1/s, s = √(aspect² + 1)
    double fromNormX = 0, fromNormY = 0;  // s/aspect and -s
    double xTerms[9] = {};                // monomial coefficients of the anamorphic x-axis polynomial
    double yTerms[9] = {};                // the same for the y axis (types 3 and 7)
    double rotCos = 1, rotSin = 0;        // lens rotation of the anamorphic and merged models

    SolverLensEngine(const SolverLensModel& m, double aspect);

    // Re-initialises the engine for another lens or aspect.
    void Build(const SolverLensModel& m, double aspect);

    // Picks the routines and precomputes for model.type; callers that change model.type or model.adv of a
    // live engine set identity and notClassic and call it again. A type outside 1 to 12 leaves the routines
    // as they were.
    void SetupAdvanced();
    // Precomputation of types 3 and 7 (identical): normalisation, monomial terms of both axes, rotation.
    void Ana6thSetup();
    void Ana6GSetup();

    QvPoint Apply(QvPoint p, double c, int* inside) const { return (this->*lensApply)(p, c, inside); }
    QvPoint Remove(QvPoint p, double c, int* inside) const { return (this->*lensRemove)(p, c, inside); }
    void Eval(int frame, QvPoint p, QvPoint& out, double c, MStrident<2, 2>& J, Strident& P) const {
        (this->*eval)(frame, p, out, c, J, P);
    }

    // Type 1, classic.
    QvPoint PerspLensApply(QvPoint p, double c, int* inside) const;
    QvPoint PerspLensRemove(QvPoint p, double c, int* inside) const;
    void PerspEval(int frame, QvPoint p, QvPoint& out, double c, MStrident<2, 2>& J, Strident& P) const;
    // Type 2, radial 4th-order; type 6, its standard direction.
    QvPoint Rad4thLensApply(QvPoint p, double c, int* inside) const;
    QvPoint Rad4thLensRemove(QvPoint p, double c, int* inside) const;
    void Rad4thEval(int frame, QvPoint p, QvPoint& out, double c, MStrident<2, 2>& J, Strident& P) const;
    QvPoint Rad4GLensApply(QvPoint p, double c, int* inside) const;
    QvPoint Rad4GLensRemove(QvPoint p, double c, int* inside) const;
    void Rad4GEval(int frame, QvPoint p, QvPoint& out, double c, MStrident<2, 2>& J, Strident& P) const;
    // Type 3, anamorphic 6th-order; type 7, its standard direction.
    QvPoint Ana6thLensApply(QvPoint p, double c, int* inside) const;
    QvPoint Ana6thLensRemove(QvPoint p, double c, int* inside) const;
    void Ana6thEval(int frame, QvPoint p, QvPoint& out, double c, MStrident<2, 2>& J, Strident& P) const;
    QvPoint Ana6GLensApply(QvPoint p, double c, int* inside) const;
    QvPoint Ana6GLensRemove(QvPoint p, double c, int* inside) const;
    void Ana6GEval(int frame, QvPoint p, QvPoint& out, double c, MStrident<2, 2>& J, Strident& P) const;
    // Type 4, radial with squash.
    QvPoint ModernLensApply(QvPoint p, double c, int* inside) const;
    QvPoint ModernLensRemove(QvPoint p, double c, int* inside) const;
    void ModernEval(int frame, QvPoint p, QvPoint& out, double c, MStrident<2, 2>& J, Strident& P) const;
    // Type 5, merged anamorphic; type 8, its standard direction.
    QvPoint MergeLensApply(QvPoint p, double c, int* inside) const;
    QvPoint MergeLensRemove(QvPoint p, double c, int* inside) const;
    void MergeEval(int frame, QvPoint p, QvPoint& out, double c, MStrident<2, 2>& J, Strident& P) const;
    QvPoint MergeGLensApply(QvPoint p, double c, int* inside) const;
    QvPoint MergeGLensRemove(QvPoint p, double c, int* inside) const;
    void MergeGEval(int frame, QvPoint p, QvPoint& out, double c, MStrident<2, 2>& J, Strident& P) const;
    // Types 9 to 12, fisheyes.
    QvPoint FishLensApply(QvPoint p, double c, int* inside) const;
    QvPoint FishLensRemove(QvPoint p, double c, int* inside) const;
    void FishEval(int frame, QvPoint p, QvPoint& out, double c, MStrident<2, 2>& J, Strident& P) const;

  private:
    void SetupClassic();
    void SetupNormalisation();
};
