/*
 * Builds one weighted scalar row of a least-squares system. A kernel first updates the residual,
 * then stops if just the error sums are wanted; otherwise it passes the derivative for each group
 * to Add, which applies the weight. HandOff comes after the kernels and either adds to the
 * caller's totals or gives the row to the solve. Norm overwrites the residual, so a term added
 * before it is lost.
 */
#include "Mave/Main/AdvConstraints/AdvCns1Eqn.h"

#include <cmath>

#include "Mave/Main/AdvConstraints/NormDeriv.h"
#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/solver/Crank.h"

using vecops::Cross;
using vecops::Length;
using vecops::Normalized;

void AdvCns1Eqn::Add(int column, double scale, const Vector& v) {
    if (column < 0) return;
    Matrix3x1& block = AddBlock(column);
    const double s = weight * scale;
    block.store[0] = s * v.x;
    block.store[1] = s * v.y;
    block.store[2] = s * v.z;
}

void AdvCns1Eqn::Dot(double x, const Vector& u, int cu, const Vector& v, int cv) {
    residual += x * vecops::Dot(u, v);
    if (SumsOnly()) return;
    // The derivative of u·v by u is v, and by v it is u, hence the crossed arguments.
    Add(cu, x, v);
    Add(cv, x, u);
}

void AdvCns1Eqn::EvenAlongLine(const Vector& a, int ca, const Vector& b, int cb, const Vector& c, int cc) {
    const Vector d = a - b;
    residual += vecops::Dot(d, c);
    if (SumsOnly()) return;
    Add(ca, 1, c);
    Add(cb, -1, c);
    Add(cc, 1, d);
}

// A negative group gets no block here either: a block at a negative column would be written outside
// the normal equations.
void AdvCns1Eqn::Norm(const Vector& v, int cv) {
    residual = vecops::Dot(v, v) - 1;
    if (SumsOnly()) return;
    Add(cv, 2, v);
}

void AdvCns1Eqn::DistanceRatio(const Vector& A, int cA, const Vector& B, int cB, double x, const Vector& C,
                               int cC, const Vector& D, int cD) {
    const Vector ab = A - B, cd = C - D;
    const double f = Length(ab), h = Length(cd);
    // Checked before the residual changes, since all three values are divided by here or in the
    // blocks.
    if (!UsableDenominator(f) || !UsableDenominator(h) || !UsableDenominator(x)) {
        degenerate = true;
        return;
    }
    residual += f / (h * x) - 1;
    if (SumsOnly()) return;
    // Derivatives by A and C, less the vectors ab and cd. With f = 2, h = 4 and x = 0.5 the
    // residual term is 0, near is 0.25 and far is -0.0625.
    const double near = 1 / (f * h * x), far = -f / (x * h * h * h);
    Add(cA, near, ab);
    Add(cB, -near, ab);
    Add(cC, far, cd);
    Add(cD, -far, cd);
}

void AdvCns1Eqn::DotNormedDiff(const Vector& A, int cA, const Vector& B, int cB, const Vector& C, int cC,
                               const Vector& D, int cD) {
    const Vector u = A - B, v = C - D;
    residual += vecops::Dot(Normalized(u), Normalized(v));
    if (SumsOnly()) return;
    const Vector alongU = NormDeriv(u) * v, alongV = NormDeriv(v) * u;
    Add(cA, 1, alongU);
    // B and D both enter with a minus sign, so a shared group takes the sum of both parts and D's
    // own block is skipped below.
    Add(cB, -1, cD == cB ? alongU + alongV : alongU);
    Add(cC, 1, alongV);
    if (cD != cB) Add(cD, -1, alongV);
}

void AdvCns1Eqn::NoRotation(const Vector& p, int cp, Vector q, int cq, const Transform& T, int cT) {
    const Vector d = p - q;
    const Vector axis = mat3::Column(mat3::Rotation(T), 1);
    residual += vecops::Dot(d, axis);
    if (SumsOnly()) return;
    Add(cp, 1, axis);
    Add(cq, -1, axis);
    // Turning the axis by ω changes the residual by d·(ω × axis), which equals ω·(axis × d).
    Add(cT, 1, Cross(axis, d));
}

void AdvCns1Eqn::KeepPerp(double s, const CnsNormal& A, const CnsNormal& B) {
    residual += s * vecops::Dot(A.direction, B.direction);
    if (SumsOnly()) return;
    // The block of one child: s·w·Dᵀ·n_other, D the identity without a custom normal.
    auto child = [&](const CnsNormal& self, const Vector& other) {
        Add(self.column, s, self.custom ? mat3::Transposed(mat3::Of(self.derivative)) * other : other);
    };
    child(A, B.direction);
    child(B, A.direction);
}

void AdvCns1Eqn::HandOff() {
    if (SumsOnly()) {
        const double error = residual * squaredWeight * residual;
        // Tested before either total is touched, so a refused row leaves both unchanged.
        if (!CanSum(error, squaredWeight)) return;
        *errorSum += error;
        *weightSum += squaredWeight;
        return;
    }
    const double value = -weight * residual;
    if (CanInsert(&value, 1)) solve->InsertConstraintList(columns, blocks, value);
}
