#pragma once
// The anamorphic lens family shared by types 3 and 7 (one even 6th-order polynomial per axis) and types 5 and
// 8 (one factor for both axes). In a lens frame rotated by the lens rotation, the polynomial map is
// F(X, Y) = (X·fx, Y·fy) with fx = 1 + Σ xTerms·monomials (fy likewise from yTerms, or fy = fx when merged).
// The undistorted side carries x and y scales, and the anamorphic squeeze a = adv[23] scales the x axis.
// Types 3 and 5 evaluate F when applying; types 7 and 8 evaluate it when removing. Internal to the engine.

#include "Mave/Main/lens/LensNewton.h"
#include "Mave/Main/lens/SolverLensEngine.h"

// 1 + Σ c·(X², Y², X⁴, X²Y², Y⁴, X⁶, X⁴Y², X²Y⁴, Y⁶), added one at a time in that order, with its gradient.
struct MonomialFactor {
    double f, dX, dY;

    static MonomialFactor At(const double* c, double X, double Y) {
        const double X2 = X * X, Y2 = Y * Y, X4 = X2 * X2, Y4 = Y2 * Y2, X2Y2 = X2 * Y2;
        double f = 1;
        f = f + c[0] * X2;
        f = f + c[1] * Y2;
        f = f + c[2] * X4;
        f = f + c[3] * X2Y2;
        f = f + c[4] * Y4;
        f = f + c[5] * X4 * X2;
        f = f + c[6] * X4 * Y2;
        f = f + c[7] * X2 * Y4;
        f = f + c[8] * Y4 * Y2;
        const double dX =
            2 * X * (c[0] + 2 * c[2] * X2 + c[3] * Y2 + 3 * c[5] * X4 + 2 * c[6] * X2Y2 + c[7] * Y4);
        const double dY =
            2 * Y * (c[1] + c[3] * X2 + 2 * c[4] * Y2 + c[6] * X4 + 2 * c[7] * X2Y2 + 3 * c[8] * Y4);
        return {f, dX, dY};
    }
};

// The nine term functions r²·cos 0φ … r⁶·cos 6φ at (X, Y): ∂f/∂pk = T[k].
inline void TermFunctions(double X, double Y, double* T) {
    const double X2 = X * X, Y2 = Y * Y, X4 = X2 * X2, Y4 = Y2 * Y2, X2Y2 = X2 * Y2;
    const double X6 = X4 * X2, Y6 = Y4 * Y2, X4Y2 = X4 * Y2, X2Y4 = X2 * Y4;
    T[0] = X2 + Y2;
    T[1] = X2 - Y2;
    T[2] = X4 + 2 * X2Y2 + Y4;
    T[3] = X4 - Y4;
    T[4] = X4 - 6 * X2Y2 + Y4;
    T[5] = X6 + 3 * X4Y2 + 3 * X2Y4 + Y6;
    T[6] = X6 + X4Y2 - X2Y4 - Y6;
    T[7] = X6 - 5 * X4Y2 - 5 * X2Y4 + Y6;
    T[8] = X6 - 15 * X4Y2 + 15 * X2Y4 - Y6;
}

template <bool Merged>
struct AnamorphicMap {
    const double* xTerms;
    const double* yTerms;

    void Factors(QvPoint p, MonomialFactor* fx, MonomialFactor* fy) const {
        *fx = MonomialFactor::At(xTerms, p.x, p.y);
        *fy = Merged ? *fx : MonomialFactor::At(yTerms, p.x, p.y);
    }

    static Jac2 Jacobian(QvPoint p, const MonomialFactor& fx, const MonomialFactor& fy) {
        return {fx.f + p.x * fx.dX, p.x * fx.dY, p.y * fy.dX, fy.f + p.y * fy.dY};
    }

    void operator()(QvPoint p, QvPoint* value, Jac2* jacobian) const {
        MonomialFactor fx, fy;
        Factors(p, &fx, &fy);
        *value = {p.x * fx.f, p.y * fy.f};
        *jacobian = Jacobian(p, fx, fy);
    }

    // ∂F/∂p for each term coefficient: 18 (x axis then y axis) or, merged, 9.
    static void TermPartials(QvPoint p, QvPoint* d) {
        double T[9];
        TermFunctions(p.x, p.y, T);
        for (int k = 0; k < 9; ++k) {
            if (Merged) {
                d[k] = {p.x * T[k], p.y * T[k]};
            } else {
                d[k] = {p.x * T[k], 0};
                d[9 + k] = {0, p.y * T[k]};
            }
        }
    }
};

template <bool Merged>
class AnamorphicLens {
  public:
    static constexpr int kTermCount = Merged ? 9 : 18;
    static constexpr int kOffset = kTermCount;  // then the scales, then the rotation
    static constexpr int kScale = kOffset + 2;
    static constexpr int kRotation = kScale + 2;

    explicit AnamorphicLens(const SolverLensEngine& engine)
        : e(engine),
          a(engine.model.adv[kAdvTakingSqueeze]),
          centre{engine.model.adv[kOffset], engine.model.adv[kOffset + 1]},
          sx(engine.model.adv[kScale]),
          sy(engine.model.adv[kScale + 1]),
          map{engine.xTerms, engine.yTerms} {}

    // Types 3 and 5.
    QvPoint PolyApply(QvPoint p, int* inside) const {
        const Forward fw = ApplyForward(p);
        if (inside)
            *inside = fw.fx.f <= 0 || fw.fy.f <= 0
                          ? 0
                          : OutwardProbe(fw.result,
                                         ApplyForward({kProbeScale * p.x, kProbeScale * p.y}).result, centre);
        return fw.result;
    }

    QvPoint InverseRemove(QvPoint p, int* inside) const {
        const QvPoint t = Rot({e.toNormX * (p.x - centre.x) / a, e.toNormY * (p.y - centre.y)});
        QvPoint s;
        const int ok = InvertLensMap(map, t, false, &s);
        if (inside) *inside = ok;
        const QvPoint r = RotInv({s.x * sx * a, s.y * sy});
        return {e.fromNormX * r.x, e.fromNormY * r.y};
    }

    void PolyEval(QvPoint p, QvPoint& out, MStrident<2, 2>& J, Strident& P) const {
        const Forward fw = ApplyForward(p);
        out = fw.result;
        const Jac2 G = AnamorphicMap<Merged>::Jacobian(fw.scaled, fw.fx, fw.fy);
        const Jac2 toResult = Mul(FromRotated(), G);  // ∂result/∂(X, Y)
        Store(J, Mul(toResult, IntoScaled()));
        QvPoint d[kTermCount];
        AnamorphicMap<Merged>::TermPartials(fw.scaled, d);
        for (int k = 0; k < kTermCount; ++k) StoreColumn(P, k, MulVec(FromRotated(), d[k]));
        StoreColumn(P, kOffset, {1, 0});
        StoreColumn(P, kOffset + 1, {0, 1});
        StoreColumn(P, kScale, {-fw.scaled.x / sx * toResult.xx, -fw.scaled.x / sx * toResult.yx});
        StoreColumn(P, kScale + 1, {-fw.scaled.y / sy * toResult.xy, -fw.scaled.y / sy * toResult.yy});
        const QvPoint chain = MulVec(toResult, {fw.rotated.y / (sx * a), -fw.rotated.x / sy});
        const QvPoint xd = fw.distorted;
        StoreColumn(P, kRotation,
                    {chain.x - e.fromNormX * a * (e.rotSin * xd.x + e.rotCos * xd.y),
                     chain.y + e.fromNormY * (e.rotCos * xd.x - e.rotSin * xd.y)});
    }

    // Types 7 and 8.
    QvPoint PolyRemove(QvPoint p, int* inside) const {
        MonomialFactor fx, fy;
        const QvPoint result = RemoveForward(p, &fx, &fy);
        if (inside) {
            if (fx.f <= 0 || fy.f <= 0) {
                *inside = 0;
            } else {
                MonomialFactor mx, my;
                const QvPoint moved = {centre.x + kProbeScale * (p.x - centre.x),
                                       centre.y + kProbeScale * (p.y - centre.y)};
                *inside = OutwardProbe(result, RemoveForward(moved, &mx, &my));
            }
        }
        return result;
    }

    QvPoint InverseApply(QvPoint p, int* inside) const {
        const QvPoint t = IntoTarget(p);
        QvPoint s;
        const int ok = InvertLensMap(map, t, false, &s);
        if (inside) *inside = ok;
        return FromSolution(s);
    }

    void InverseEval(QvPoint p, QvPoint& out, MStrident<2, 2>& J, Strident& P) const {
        const QvPoint t = IntoTarget(p);
        QvPoint s;
        InvertLensMap(map, t, true, &s);
        out = FromSolution(s);
        MonomialFactor fx, fy;
        map.Factors(s, &fx, &fy);
        const Jac2 back =
            Mul(FromRotated(), Inverse(AnamorphicMap<Merged>::Jacobian(s, fx, fy)));  // ∂result/∂t
        const Jac2 targetScale = Diag(1 / (a * sx), 1 / sy);
        Store(J, Mul(back, Mul(targetScale, Mul(RotMatrix(), Diag(e.toNormX, e.toNormY)))));
        QvPoint d[kTermCount];
        AnamorphicMap<Merged>::TermPartials(s, d);
        for (int k = 0; k < kTermCount; ++k) {
            const QvPoint col = MulVec(back, d[k]);
            StoreColumn(P, k, {-col.x, -col.y});
        }
        StoreColumn(P, kOffset, {1, 0});
        StoreColumn(P, kOffset + 1, {0, 1});
        StoreColumn(P, kScale, MulVec(back, {-t.x / sx, 0}));
        StoreColumn(P, kScale + 1, MulVec(back, {0, -t.y / sy}));
        const QvPoint rotated = Rot({e.toNormX * p.x, e.toNormY * p.y});
        const QvPoint chain = MulVec(back, {rotated.y / (a * sx), -rotated.x / sy});
        const QvPoint cd = RotInv(s);
        StoreColumn(P, kRotation, {chain.x - e.fromNormX * a * cd.y, chain.y + e.fromNormY * cd.x});
    }

  private:
    // Intermediates of the polynomial apply of types 3 and 5.
    struct Forward {
        QvPoint rotated;    // (Xr, Yr)
        QvPoint scaled;     // (X, Y)
        QvPoint distorted;  // (xd, yd)
        MonomialFactor fx, fy;
        QvPoint result;
    };

    QvPoint Rot(QvPoint p) const {
        return {e.rotCos * p.x + e.rotSin * p.y, e.rotCos * p.y - e.rotSin * p.x};
    }
    QvPoint RotInv(QvPoint p) const {
        return {e.rotCos * p.x - e.rotSin * p.y, e.rotCos * p.y + e.rotSin * p.x};
    }
    Jac2 RotMatrix() const { return {e.rotCos, e.rotSin, -e.rotSin, e.rotCos}; }
    // ∂result/∂(xd, yd): the inverse rotation, then x scaled by fromNormX·a and y by fromNormY.
    Jac2 FromRotated() const {
        return Mul(Diag(e.fromNormX * a, e.fromNormY), {e.rotCos, -e.rotSin, e.rotSin, e.rotCos});
    }
    // ∂(X, Y)/∂(x, y) of the polynomial apply.
    Jac2 IntoScaled() const {
        return Mul(Diag(1 / (sx * a), 1 / sy), Mul(RotMatrix(), Diag(e.toNormX, e.toNormY)));
    }

    Forward ApplyForward(QvPoint p) const {
        Forward fw;
        fw.rotated = Rot({e.toNormX * p.x, e.toNormY * p.y});
        fw.scaled = {fw.rotated.x / (sx * a), fw.rotated.y / sy};
        map.Factors(fw.scaled, &fw.fx, &fw.fy);
        fw.distorted = {fw.scaled.x * fw.fx.f, fw.scaled.y * fw.fy.f};
        const QvPoint r = RotInv(fw.distorted);
        fw.result = {centre.x + e.fromNormX * a * r.x, centre.y + e.fromNormY * r.y};
        return fw;
    }

    QvPoint RemoveForward(QvPoint p, MonomialFactor* fx, MonomialFactor* fy) const {
        const QvPoint s = Rot({e.toNormX * (p.x - centre.x) / a, e.toNormY * (p.y - centre.y)});
        map.Factors(s, fx, fy);
        const QvPoint r = RotInv({a * s.x * fx->f * sx, s.y * fy->f * sy});
        return {e.fromNormX * r.x, e.fromNormY * r.y};
    }

    QvPoint IntoTarget(QvPoint p) const {
        const QvPoint r = Rot({e.toNormX * p.x, e.toNormY * p.y});
        return {r.x / (a * sx), r.y / sy};
    }

    QvPoint FromSolution(QvPoint s) const {
        const QvPoint r = RotInv(s);
        return {e.fromNormX * a * r.x + centre.x, e.fromNormY * r.y + centre.y};
    }

    const SolverLensEngine& e;
    double a;        // anamorphic squeeze of the taking lens
    QvPoint centre;  // lens-centre offset
    double sx, sy;   // x and y scales
    AnamorphicMap<Merged> map;
};
