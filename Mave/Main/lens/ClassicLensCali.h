#pragma once
// Image lens maps of the classic lens (radial terms k·r², cubic·r³, quartic·r⁴ on the aspect-scaled radius,
// an eccentricity weighting y² and a vertical squeeze), one small class per combination of terms so that the
// common cases cost a few multiplications. CaliManager::GetCaliMap picks and builds them; conventions as in
// CaliMap.h (a is the aspect argument). Apply reports inside 1 for every point.

#include "Mave/Main/lens/CaliMap.h"
#include "Mave/Main/lens/Quinvert.h"

// No distortion: every routine returns its point, factor 1.
class NullLensCali : public CaliMap {
  public:
    int Idle() const override { return 1; }
    QvPoint LensApply(QvPoint p, double aspect, int* inside) const override;
    QvPoint LensRemove(QvPoint p, double aspect, int* inside) const override;
    double RadialApply(double) const override { return 1; }
    int RadialRemove(double rd, double* factor) const override;
};

// rd = r·(1 + k·r²), removed by Newton. For k < 0 the mapping folds at rf = √(-1/(3k)); distorted radii at or
// beyond 0.99 of the fold's go to rf.
class QuadLensCali : public CaliMap {
  public:
    QuadLensCali(double radius, double k);
    QvPoint LensApply(QvPoint p, double aspect, int* inside) const override;
    double RadialApply(double r) const override { return Gain(r * r); }
    // Returns 0, with the last iterate's factor, when Newton does not converge in 20 steps.
    int RadialRemove(double rd, double* factor) const override;

    double k;
    double rFold = 0, rFold2 = 0;  // fold radius and its square; 0 without a fold
    double clampRadius = 0;        // 0.99 of the distorted radius at the fold

  private:
    double Gain(double r2) const { return 1 + k * r2; }
};

// rd = r·(1 + r²·(k + cubic·r)); removed through the reverse table.
class CubeLensCali : public CaliMap {
  public:
    CubeLensCali(double k, double cubic) : k(k), cubic(cubic) {}
    QvPoint LensApply(QvPoint p, double aspect, int* inside) const override;
    double RadialApply(double r) const override { return 1 + r * r * (k + cubic * r); }

    double k, cubic;
};

// rd = r·(1 + r²·(k + cubic·r + quartic·r²)); removed through the reverse table.
class QuartLensCali : public CaliMap {
  public:
    QuartLensCali(double k, double cubic, double quartic) : k(k), cubic(cubic), quartic(quartic) {}
    QvPoint LensApply(QvPoint p, double aspect, int* inside) const override;
    double RadialApply(double r) const override { return 1 + r * r * (k + cubic * r + quartic * r * r); }

    double k, cubic, quartic;
};

// rd = r·(1 + r²·(k + quartic·r²)); removed through the reverse table.
class QuartOnlyLensCali : public CaliMap {
  public:
    QuartOnlyLensCali(double k, double quartic) : k(k), quartic(quartic) {}
    QvPoint LensApply(QvPoint p, double aspect, int* inside) const override;
    double RadialApply(double r) const override { return Gain(r * r); }

    double k, quartic;

  private:
    double Gain(double r2) const { return 1 + r2 * (k + quartic * r2); }
};

// Vertical squeeze s alone: apply divides y by s, remove multiplies it.
class VScaleLensCali : public CaliMap {
  public:
    explicit VScaleLensCali(double squeeze) : squeeze(squeeze), invSqueeze(1 / squeeze) {}
    QvPoint LensApply(QvPoint p, double aspect, int* inside) const override;
    QvPoint LensRemove(QvPoint p, double aspect, int* inside) const override;
    double RadialApply(double) const override { return 1; }
    int RadialRemove(double rd, double* factor) const override;

    double squeeze, invSqueeze;
};

// Every term with a squeeze s and a non-negative eccentricity e: apply squeezes y, then scales by the radial
// gain of r² = a²x² + e·y²; remove scales by the reverse table's factor at √(a²x² + e·y²), then unsqueezes.
class FullLensCali : public CaliMap {
  public:
    FullLensCali(double k, double cubic, double quartic, double squeeze, double eccentricity)
        : k(k),
          cubic(cubic),
          quartic(quartic),
          squeeze(squeeze),
          invSqueeze(1 / squeeze),
          eccentricity(eccentricity) {}
    QvPoint LensApply(QvPoint p, double aspect, int* inside) const override;
    QvPoint LensRemove(QvPoint p, double aspect, int* inside) const override;
    double RadialApply(double r) const override { return 1 + r * r * (k + cubic * r + quartic * r * r); }

    double k, cubic, quartic, squeeze, invSqueeze, eccentricity;
};

// Negative eccentricity e: r² = a²x² + e·y² changes sign, and each sign has its own radial polynomial and
// inverse, (k, quartic) for r² ≥ 0 and (-k, quartic) for r² < 0. The cubic term is not used.
class NegEccLensCali : public CaliMap {
  public:
    // radius: the largest radius the caller needs, scaled by 1.05 already.
    NegEccLensCali(double k, double quartic, double squeeze, double eccentricity, double radius);
    QvPoint LensApply(QvPoint p, double aspect, int* inside) const override;
    QvPoint LensRemove(QvPoint p, double aspect, int* inside) const override;

    double squeeze, invSqueeze, eccentricity;
    Quinvert positiveInverse;  // r² ≥ 0
    Quinvert negativeInverse;  // r² < 0
};
