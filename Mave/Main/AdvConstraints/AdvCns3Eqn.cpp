/*
 * Builds three weighted scalar rows at a time, one for each component of a vector residual. A
 * kernel adds its term to the residual, returns early if just the error sums are wanted, and
 * otherwise gives Add one 3×3 derivative per group. Several kernels are thin fronts: LineOffset,
 * Posed and PtToRing hold the shared mathematics. HandOff comes last and uses the residual and
 * blocks gathered so far.
 */
#include "Mave/Main/AdvConstraints/AdvCns3Eqn.h"

#include <cmath>

#include "Mave/Main/AdvConstraints/NormDeriv.h"
#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/solver/Crank.h"

using mat3::Identity;
using mat3::Outer;
using mat3::Transposed;
using vecops::Dot;
using vecops::Length;
using vecops::Normalized;

namespace {

// a with its first row set to zero.
Mat3 WithoutFirstRow(Mat3 a) {
    a.m[0][0] = a.m[0][1] = a.m[0][2] = 0;
    return a;
}

// The matrix whose first column is c and whose other columns are zero.
Mat3 FirstColumn(const Vector& c) { return {{{c.x, 0, 0}, {c.y, 0, 0}, {c.z, 0, 0}}}; }

}  // namespace

// Applies the weight to the block; HandOff applies it to the residual, so kernels pass unweighted
// derivatives.
void AdvCns3Eqn::Add(int column, const Mat3& J) {
    if (column < 0) return;
    mat3::Store(weight * J, AddBlock(column));
}

void AdvCns3Eqn::Equal(const Vector& a, int ca, double x, const Vector& b, int cb) {
    residual = residual + a + x * b;
    if (SumsOnly()) return;
    Add(ca, Identity());
    Add(cb, x * Identity());
}

void AdvCns3Eqn::KeepEqual(double sA, const CnsNormal& A, double sB, const CnsNormal& B) {
    // The sign makes the two terms oppose each other, so parallel and antiparallel directions both
    // satisfy the row. With sA = sB = 1 and directions (1,0,0) and (-1,0,0), sigma is 1 and the
    // residual term is 0.
    const double sigma = Dot(A.direction, B.direction) >= 0 ? -sB : sB;
    residual = residual + sA * A.direction + sigma * B.direction;
    if (SumsOnly()) return;
    auto child = [&](const CnsNormal& self, double s) {
        Add(self.column, s * (self.custom ? mat3::Of(self.derivative) : Identity()));
    };
    child(A, sA);
    child(B, sigma);
}

// The residual is the part of P - O across the line: e = (3,4,0) with dir = (1,0,0) gives along =
// 3 and (0,4,0). This holds for a dir of unit length. dirScale scales the direction's block when
// the group holds a vector of another length.
void AdvCns3Eqn::LineOffset(const Vector& P, int cP, const Vector& dir, int cD, double dirScale,
                            const Vector& O, int cO) {
    const Vector e = P - O;
    const double along = Dot(e, dir);
    residual = residual + e - along * dir;
    if (SumsOnly()) return;
    const Mat3 across = Identity() - Outer(dir, dir);
    Add(cP, across);
    Add(cD, -dirScale * (along * Identity() + Outer(dir, e)));
    Add(cO, -1.0 * across);
}

// Uses D as it stands, so D must already have unit length; PtOnSpacing normalises it first.
void AdvCns3Eqn::PtOnLine(const Vector& P, int cP, const Vector& D, int cD, const Vector& O, int cO) {
    LineOffset(P, cP, D, cD, 1, O, cO);
}

void AdvCns3Eqn::PtOnSpacing(const Vector& P, int cP, const Vector& D, int cD, const Vector& O, int cO) {
    const double length = Length(D);
    // A longer D turns less for the same change, so its block shrinks: length 4 gives a scale of
    // 0.25. A zero length gives a zero block instead of a division by zero.
    LineOffset(P, cP, Normalized(D), cD, length > 0 ? 1 / length : 0, O, cO);
}

void AdvCns3Eqn::PtAtSpot(const Vector& P, int cP, double x, const Vector& A, int cA, const Vector& B,
                          int cB) {
    residual = residual + P - (x * A + B);
    if (SumsOnly()) return;
    Add(cP, Identity());
    Add(cA, -x * Identity());
    Add(cB, -1.0 * Identity());
}

// g is the scaled local point already turned by T but not yet moved, as the translation is added
// here. dS is the derivative of g by the scale group.
void AdvCns3Eqn::Posed(const Vector& P, int cP, const Vector& g, const Transform& T, int cT, int cR,
                       const Mat3& dS, int cS) {
    residual = residual + g + Vector{T.t[0], T.t[1], T.t[2]} - P;
    if (SumsOnly()) return;
    Add(cP, -1.0 * Identity());
    Add(cT, Identity());
    Add(cR, -1.0 * mat3::Cross(g));  // times ω: ω × g
    Add(cS, dS);
}

void AdvCns3Eqn::PtWithPRS(const Vector& P, int cP, const Vector& L, const Transform& T, int cT, int cR,
                           const Vector& S, int cS) {
    const Vector g = MapNoTrans({L.x * S.x, L.y * S.y, L.z * S.z}, T);
    const Mat3 byL = {{{L.x, 0, 0}, {0, L.y, 0}, {0, 0, L.z}}};
    // Points are row vectors in T, so the derivative by a column of scales uses the transposed
    // rotation after the local coordinates on the diagonal.
    Posed(P, cP, g, T, cT, cR, Transposed(mat3::Rotation(T)) * byL, cS);
}

void AdvCns3Eqn::PtWithPRSuni(const Vector& P, int cP, const Vector& L, const Transform& T, int cT, int cR,
                              const Vector& S, int cS) {
    const Vector h = MapNoTrans(L, T);
    // One factor, S.x, scales all three axes, so the other two columns of the block are zero.
    Posed(P, cP, S.x * h, T, cT, cR, FirstColumn(h), cS);
}

void AdvCns3Eqn::PtToRing(const Vector& P, int cP, const Vector& C, int cC, const Transform& T, int cT,
                          const Vector& Rad, int cRad, bool withHeight) {
    const Vector d = P - C;
    const Vector f = MapNoTrans(d, T);
    const double rho = std::sqrt(f.x * f.x + f.y * f.y);
    // A point on the ring's axis has no radial direction to pull it along.
    if (!UsableDenominator(rho)) {
        degenerate = true;
        return;
    }
    const double rc = Rad.x;
    // Works in the frame's coordinates, with z as the axis. For f = (3,4,2) and rc = 10, rho is 5
    // and the term is (-3,-4,2), whose planar length is the distance 5 to the ring; without
    // height, z becomes 0 and the point may slide along the axis.
    residual = residual + Vector{f.x - rc * f.x / rho, f.y - rc * f.y / rho, withHeight ? f.z : 0};
    if (SumsOnly()) return;
    const double k = rc / (rho * rho * rho);
    // M is the derivative of the residual by f; multiplying by the transposed rotation turns it
    // into one by the world offset d.
    const Mat3 M = {{{1 - k * f.y * f.y, k * f.x * f.y, 0},
                     {k * f.x * f.y, 1 - k * f.x * f.x, 0},
                     {0, 0, withHeight ? 1.0 : 0.0}}};
    const Mat3 U = M * Transposed(mat3::Rotation(T));
    Add(cP, U);
    Add(cC, -1.0 * U);
    Add(cT, U * mat3::Cross(d));
    Add(cRad, FirstColumn({-f.x / rho, -f.y / rho, 0}));
}

void AdvCns3Eqn::PtToCircle(const Vector& P, int cP, const Vector& C, int cC, const Transform& T, int cT,
                            const Vector& Rad, int cRad) {
    PtToRing(P, cP, C, cC, T, cT, Rad, cRad, true);
}

void AdvCns3Eqn::PtToCylinder(const Vector& P, int cP, const Vector& C, int cC, const Transform& T, int cT,
                              const Vector& Rad, int cRad) {
    PtToRing(P, cP, C, cC, T, cT, Rad, cRad, false);
}

// The offset along the frame's first axis is free, so its residual component and the first row of
// each block are zero.
void AdvCns3Eqn::KeepEven(const Vector& p, int cp, Vector q, int cq, const Transform& T, int cT) {
    const Vector d = p - q;
    const Mat3 Rt = Transposed(mat3::Rotation(T));
    const Vector f = Rt * d;
    residual = residual + Vector{0, f.y, f.z};
    if (SumsOnly()) return;
    const Mat3 E = WithoutFirstRow(Rt);
    Add(cp, E);
    Add(cq, -1.0 * E);
    Add(cT, WithoutFirstRow(Rt * mat3::Cross(d)));
}

void AdvCns3Eqn::EqualNormedDiff(const Vector& A, int cA, const Vector& B, int cB, const Vector& C, int cC,
                                 const Vector& D, int cD) {
    const Vector u = A - B, v = C - D;
    const Vector uHat = Normalized(u), vHat = Normalized(v);
    // Chosen so that opposite directions count as equal; a dot product of exactly 0 takes -1.
    const double sigma = Dot(uHat, vHat) < 0 ? 1 : -1;
    residual = residual + uHat + sigma * vHat;
    if (SumsOnly()) return;
    const Mat3 Nu = NormDeriv(u), Nv = NormDeriv(v);
    Add(cA, Nu);
    // When B and D share a group, both parts go into this one block.
    Add(cB, cD == cB ? -1.0 * Nu - sigma * Nv : -1.0 * Nu);
    Add(cC, sigma * Nv);
    if (cD != cB) Add(cD, -sigma * Nv);
}

void AdvCns3Eqn::FarSpace(const Vector& P, int cP, double t, const Vector& A, int cA, const Vector& B, int cB,
                          const Vector& S, int cS) {
    // Blend weight of A: t = 0.25 and S.x = 2 give 1.5, against 0.25 for B.
    const double k = (1 - t) * S.x;
    const Vector m = t * B + k * A;
    const double length = Length(m);
    if (!UsableDenominator(length)) {
        degenerate = true;
        return;
    }
    const Vector mHat = (1 / length) * m;
    residual = residual + mHat - P;
    if (SumsOnly()) return;
    // Normalising discards changes along mHat, so the blocks of A, B and S keep just the part
    // across it.
    const Mat3 across = Identity() - Outer(mHat, mHat);
    Add(cP, -1.0 * Identity());
    Add(cA, (k / length) * across);
    Add(cB, (t / length) * across);
    Add(cS, FirstColumn(((1 - t) / length) * (across * A)));
}

void AdvCns3Eqn::HandOff() {
    if (SumsOnly()) {
        // Three scalar rows share the weight, hence the factor 3: a squared weight of 4 and
        // residual (1,0,2) add 20 to the error and 12 to the weight.
        const double error = squaredWeight * Dot(residual, residual), weightPart = 3 * squaredWeight;
        if (!CanSum(error, weightPart)) return;
        *errorSum += error;
        *weightSum += weightPart;
        return;
    }
    Matrix3x1 value;
    // The right-hand side is negated because the solve looks for the step that cancels the
    // residual.
    value.store[0] = -weight * residual.x;
    value.store[1] = -weight * residual.y;
    value.store[2] = -weight * residual.z;
    if (CanInsert(value.store, 3)) solve->InsertConstraintList(columns, blocks, value);
}
