/*
 * Maps points through the classic lens by evaluating its radial polynomial directly, and undoes it
 * by a constant factor, Newton iteration or tabulated inverses. Cubic, quartic and full maps fall
 * back on the base class's reverse table, which their constructors leave empty, so BuildRemove
 * must run before any removal. The negative-eccentricity map instead fills its two inverses while
 * it is constructed.
 */
#include "Mave/Main/lens/ClassicLensCali.h"

#include <cmath>

namespace {

// a²x² + y²: the squared aspect-scaled radius.
double Radius2(QvPoint p, double aspect) { return aspect * aspect * p.x * p.x + p.y * p.y; }

QvPoint Scaled(QvPoint p, double f, int* inside) {
    if (inside) *inside = 1;
    return {f * p.x, f * p.y};
}

void BuildInverse(Quinvert& inverse, double k2, double k4, double radius) {
    inverse.k2 = k2;
    inverse.k3 = 0;
    inverse.k4 = k4;
    inverse.FindMaxes(radius);
    inverse.polish = 0;
    inverse.BuildRemove(1);
}

}  // namespace

QvPoint NullLensCali::LensApply(QvPoint p, double, int* inside) const { return Scaled(p, 1, inside); }

QvPoint NullLensCali::LensRemove(QvPoint p, double, int* inside) const { return Scaled(p, 1, inside); }

int NullLensCali::RadialRemove(double, double* factor) const {
    *factor = 1;
    return 1;
}

QuadLensCali::QuadLensCali(double radius, double k) : k(k) {
    rMax = radius;
    // The slope 1 + 3·k·r² reaches zero at the fold, where the gain is 2/3. For k = -0.1, rFold2
    // is 3.333, rFold 1.826 and clampRadius about 1.205.
    if (k < 0) {
        rFold2 = -1 / (3 * k);
        rFold = std::sqrt(rFold2);
        clampRadius = (k * rFold2 + 1) * rFold * 0.99;
    }
}

QvPoint QuadLensCali::LensApply(QvPoint p, double aspect, int* inside) const {
    return Scaled(p, Gain(Radius2(p, aspect)), inside);
}

int QuadLensCali::RadialRemove(double rd, double* factor) const {
    if (rd == 0) {
        *factor = 1;
        return 1;
    }
    // Stops short of the fold, where the Newton divisor below would approach zero.
    if (k < 0 && rd >= clampRadius) {
        *factor = rFold / rd;
        return 1;
    }
    double r = rd;
    for (int it = 0;; ++it) {
        const double e = rd - Gain(r * r) * r;
        if (std::fabs(e) < 1e-10) {
            *factor = r / rd;
            return 1;
        }
        // Tested after the residual, so the twentieth update still gets its convergence check.
        if (it == 20) break;
        r = r + e / (3 * k * r * r + 1);
    }
    *factor = r / rd;
    return 0;
}

QvPoint CubeLensCali::LensApply(QvPoint p, double aspect, int* inside) const {
    return Scaled(p, CubeLensCali::RadialApply(std::sqrt(Radius2(p, aspect))), inside);
}

QvPoint QuartLensCali::LensApply(QvPoint p, double aspect, int* inside) const {
    return Scaled(p, QuartLensCali::RadialApply(std::sqrt(Radius2(p, aspect))), inside);
}

QvPoint QuartOnlyLensCali::LensApply(QvPoint p, double aspect, int* inside) const {
    return Scaled(p, Gain(Radius2(p, aspect)), inside);
}

QvPoint VScaleLensCali::LensApply(QvPoint p, double, int* inside) const {
    if (inside) *inside = 1;
    return {p.x, p.y * invSqueeze};
}

QvPoint VScaleLensCali::LensRemove(QvPoint p, double, int* inside) const {
    if (inside) *inside = 1;
    return {p.x, p.y * squeeze};
}

int VScaleLensCali::RadialRemove(double, double* factor) const {
    *factor = 1;
    return 1;
}

QvPoint FullLensCali::LensApply(QvPoint p, double aspect, int* inside) const {
    const double y = p.y * invSqueeze;
    const double r2 = aspect * aspect * p.x * p.x + eccentricity * y * y;
    // Skips the square root when there is no cubic term; otherwise r2 must not be negative.
    const double terms = cubic != 0 ? quartic * r2 + k + cubic * std::sqrt(r2) : quartic * r2 + k;
    return Scaled({p.x, y}, 1 + r2 * terms, inside);
}

QvPoint FullLensCali::LensRemove(QvPoint p, double aspect, int* inside) const {
    double f;
    // The incoming y is already squeezed, so this is the distorted radius directly; the squeeze is
    // undone last.
    const int in = RadialRemove(std::sqrt(aspect * aspect * p.x * p.x + eccentricity * p.y * p.y), &f);
    if (inside) *inside = in;
    return {f * p.x, f * p.y * squeeze};
}

NegEccLensCali::NegEccLensCali(double k, double quartic, double squeeze, double eccentricity, double radius)
    : squeeze(squeeze), invSqueeze(1 / squeeze), eccentricity(eccentricity) {
    rMax = radius;
    BuildInverse(positiveInverse, k, quartic, radius);
    // Along x = 0 with |y| up to 1, √(-r²) reaches √(-eccentricity), e.g. 0.5 for -0.25.
    BuildInverse(negativeInverse, -k, quartic, std::sqrt(-eccentricity));
}

QvPoint NegEccLensCali::LensApply(QvPoint p, double aspect, int* inside) const {
    const double y = p.y * invSqueeze;
    const double r2 = aspect * aspect * p.x * p.x + eccentricity * y * y;
    // With a = -r², negating k keeps the same polynomial: k = 0.1, quartic = 0.02 and r2 = -0.5
    // give 0.955 either way.
    const Quinvert& q = r2 < 0 ? negativeInverse : positiveInverse;
    const double a = std::fabs(r2);
    return Scaled({p.x, y}, (a * q.k4 + q.k2) * a + 1, inside);
}

QvPoint NegEccLensCali::LensRemove(QvPoint p, double aspect, int* inside) const {
    const double h = aspect * aspect * p.x * p.x + eccentricity * p.y * p.y;
    // Zero h occurs off centre too, where the x and y terms cancel; neither inverse is consulted
    // and the factor stays 1.
    double f = 1;
    int in = 1;
    if (h > 0)
        in = positiveInverse.RadialRemove(std::sqrt(h), &f);
    else if (h < 0)
        in = negativeInverse.RadialRemove(std::sqrt(-h), &f);
    if (inside) *inside = in;
    return {f * p.x, f * p.y * squeeze};
}
