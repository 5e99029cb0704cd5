#pragma once
// Derivatives of the classic lens (type 1) for the camera solver. Eval projects an image point p = (x, y) at
// a frame, in normalised image coordinates proportional to the focal factor c = F0·q[frame], and on request
// writes the Jacobian and the partial derivatives with respect to the solved lens parameters:
//   J (2×2): ∂out/∂(x, y′), y′ = s·y the squeezed y (s = 1 without squeeze);
//   P (2 rows, one column per solver column): ∂out/∂θ for each solved classic parameter θ; the focal column
//     is the derivative along the focal factor with the point scaling with it, d out(p·(1+ε), F0·(1+ε))/dF0;
//   G (2×1): the same along q[frame], written only when per-frame factors are solved and the frame has a
//     column.
// mode 1 writes only out. Columns of unsolved parameters are not touched. Eval reads the object and its
// trace only: safe from several threads, each writing its own rows.

#include "Mave/Main/lens/SolverLensModel.h"
#include "Mave/Main/numerics/QvPoint.h"
#include "Mave/Main/numerics/Strident.h"
#include "Mave/Main/solver/LensTrace.h"

class PartiaLens {
  public:
    // Copies the trace's classic lens and aspect; the trace is not owned and must outlive the object.
    explicit PartiaLens(const LensTrace* owner);
    virtual ~PartiaLens() = default;

    virtual void Eval(int frame, QvPoint p, QvPoint& out, MStrident<2, 2>& J, Strident& P, MStrident<2, 1>& G,
                      int mode) const = 0;

    const LensTrace* trace;
    SolverLensModel model;
    double aspect;
    double aspect2;

  protected:
    // The focal factor at the frame, and whether G is written there.
    double FrameFactor(int frame) const;
    bool WritesG(int frame) const;
};

// All classic terms: k, cubic, quartic, centre, eccentricity, squeeze with its distance.
class MaxiPartiaLens : public PartiaLens {
  public:
    using PartiaLens::PartiaLens;
    void Eval(int frame, QvPoint p, QvPoint& out, MStrident<2, 2>& J, Strident& P, MStrident<2, 1>& G,
              int mode) const override;
};

// The quadratic term and the lens centre.
class QuadPartiaLens : public PartiaLens {
  public:
    using PartiaLens::PartiaLens;
    void Eval(int frame, QvPoint p, QvPoint& out, MStrident<2, 2>& J, Strident& P, MStrident<2, 1>& G,
              int mode) const override;
};

// No distortion: out = p.
class NullPartiaLens : public PartiaLens {
  public:
    using PartiaLens::PartiaLens;
    void Eval(int frame, QvPoint p, QvPoint& out, MStrident<2, 2>& J, Strident& P, MStrident<2, 1>& G,
              int mode) const override;
};
