#pragma once
// One three-component least-squares row of an advanced constraint, the vector twin of AdvCns1Eqn (same
// protocol; rules in AdvCnsEqnRecord.h). Every kernel adds its term to the residual r and, unless the
// record is in error-sum mode, appends one 3×3 block w·J per column argument that is 0 or more, in
// argument order, J[i][j] the derivative of component i with respect to value j of the group.
//
// Rotation groups: a small rotation ω moves every world vector g fixed to a frame to g + ω × g. Kernels
// that take the frame T as the map of world offsets into frame coordinates (PtToCircle, PtToCylinder,
// KeepEven) have the frame's axes as the columns of R; the posing kernels (PtWithPRS, PtWithPRSuni) have
// them as its rows.

#include "Mave/Main/AdvConstraints/AdvCnsEqnRecord.h"
#include "Mave/Main/AdvConstraints/CnsNormal.h"
#include "Mave/Main/AdvConstraints/Mat3.h"
#include "Mave/Main/numerics/Matrix3.h"
#include "Mave/Main/numerics/Transform.h"
#include "Mave/Main/numerics/Vector.h"

struct AdvCns3Eqn : AdvCnsEqnRecord<Matrix3x3> {
    Vector residual = {0, 0, 0};  // r

    // errorSum non-null selects error-sum mode (weightSum must then be given too).
    AdvCns3Eqn(Crank* solve, double w, double* errorSum, double* weightSum)
        : AdvCnsEqnRecord(solve, w, errorSum, weightSum) {}

    // r += a + x·b.
    void Equal(const Vector& a, int ca, double x, const Vector& b, int cb);
    // r += s_A·n_A + σ·n_B on the directions of two child constraints, σ = −s_B when n_A·n_B ≥ 0, else s_B:
    // the directions made equal up to sign. Blocks go to each direction's group through its derivative
    // when it has a custom normal, else directly.
    void KeepEqual(double sA, const CnsNormal& A, double sB, const CnsNormal& B);
    // The same, reading each child trace's direction (ReadCnsNormals). A null child drops the row.
    template <class Trace>
    void KeepEqual(double sA, Trace* A, double sB, Trace* B) {
        CnsNormal a, b;
        if (ReadCnsNormals(A, B, a, b))
            KeepEqual(sA, a, sB, b);
        else
            degenerate = true;
    }
    // r += e − D·(e·D), e = P − O: P's offset from the line through O along the unit direction D.
    void PtOnLine(const Vector& P, int cP, const Vector& D, int cD, const Vector& O, int cO);
    // As PtOnLine with D normalised (a zero D gives a zero direction). The D block holds D̂ at unit length
    // and divides by |D|; it leaves out the projection that normalising D adds.
    void PtOnSpacing(const Vector& P, int cP, const Vector& D, int cD, const Vector& O, int cO);
    // r += P − (x·A + B).
    void PtAtSpot(const Vector& P, int cP, double x, const Vector& A, int cA, const Vector& B, int cB);
    // r += (L ∘ S)·R + t − P: the local point L posed by T and scaled per axis by S. cT is the translation
    // group, cR the rotation group, cS the scale group.
    void PtWithPRS(const Vector& P, int cP, const Vector& L, const Transform& T, int cT, int cR,
                   const Vector& S, int cS);
    // As PtWithPRS with the one scale S.x: r += S.x·(L·R) + t − P.
    void PtWithPRSuni(const Vector& P, int cP, const Vector& L, const Transform& T, int cT, int cR,
                      const Vector& S, int cS);
    // P's offset from the circle of radius Rad.x about C in the plane of T's first two axes: with
    // f = (P − C)·R and ρ = √(f_x² + f_y²), r += (f_x − Rad.x·f_x/ρ, f_y − Rad.x·f_y/ρ, f_z). cT is T's
    // rotation group. ρ = 0 (or not finite) drops the row.
    void PtToCircle(const Vector& P, int cP, const Vector& C, int cC, const Transform& T, int cT,
                    const Vector& Rad, int cRad);
    // As PtToCircle with no height component: P's offset from the cylinder about T's third axis.
    void PtToCylinder(const Vector& P, int cP, const Vector& C, int cC, const Transform& T, int cT,
                      const Vector& Rad, int cRad);
    // r += (0, d·c₁, d·c₂), d = p − q, c₁ and c₂ the second and third columns of R: d kept along T's
    // first axis. cT is T's rotation group.
    void KeepEven(const Vector& p, int cp, Vector q, int cq, const Transform& T, int cT);
    // r += û + σ·v̂, the unit directions of A − B and C − D, σ = +1 when û·v̂ < 0, else −1: the two
    // directions made equal up to sign. With cD equal to cB the shared group gets one block.
    void EqualNormedDiff(const Vector& A, int cA, const Vector& B, int cB, const Vector& C, int cC,
                         const Vector& D, int cD);
    // r += m̂ − P, m = t·B + (1 − t)·S.x·A: the far direction P at fraction t between the end directions,
    // A scaled by the spacing factor S.x (only S.x enters). |m| = 0 (or not finite) drops the row.
    void FarSpace(const Vector& P, int cP, double t, const Vector& A, int cA, const Vector& B, int cB,
                  const Vector& S, int cS);

    // Error-sum mode: errorSum += w²·|r|², weightSum += 3·w². Otherwise the row goes to
    // Crank::InsertConstraintList with the value −w·r. A dropped row adds nothing.
    void HandOff();

  private:
    // P's offset from the line through O along dir; the dir block is scaled by dirScale.
    void LineOffset(const Vector& P, int cP, const Vector& dir, int cD, double dirScale, const Vector& O,
                    int cO);
    // The posed point g plus t, minus P, with the translation and rotation blocks and the scale block dS.
    void Posed(const Vector& P, int cP, const Vector& g, const Transform& T, int cT, int cR, const Mat3& dS,
               int cS);
    // The circle offset and its blocks; withHeight adds the height component.
    void PtToRing(const Vector& P, int cP, const Vector& C, int cC, const Transform& T, int cT,
                  const Vector& Rad, int cRad, bool withHeight);
    // Appends w·J as the block of group column when column is 0 or more.
    void Add(int column, const Mat3& J);
};
