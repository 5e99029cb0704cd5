#pragma once
// One scalar least-squares row of an advanced constraint, built by equation kernels and handed to the
// solve (rules in AdvCnsEqnRecord.h). Every kernel adds its term to the residual r (Norm replaces it)
// and, unless the record is in error-sum mode, appends one 3×1 block per column argument that is 0 or
// more, in argument order; blocks of coinciding groups are not merged unless a kernel says so.
// Transforms map p to p·R + t; a rotation group ω turns every axis a of the frame into a + ω × a.

#include "Mave/Main/AdvConstraints/AdvCnsEqnRecord.h"
#include "Mave/Main/AdvConstraints/CnsNormal.h"
#include "Mave/Main/numerics/Matrix3.h"
#include "Mave/Main/numerics/Transform.h"
#include "Mave/Main/numerics/Vector.h"

struct AdvCns1Eqn : AdvCnsEqnRecord<Matrix3x1> {
    double residual = 0;  // r

    // errorSum non-null selects error-sum mode (weightSum must then be given too).
    AdvCns1Eqn(Crank* solve, double w, double* errorSum, double* weightSum)
        : AdvCnsEqnRecord(solve, w, errorSum, weightSum) {}

    // r += x·(u·v).
    void Dot(double x, const Vector& u, int cu, const Vector& v, int cv);
    // r += (a − b)·c.
    void EvenAlongLine(const Vector& a, int ca, const Vector& b, int cb, const Vector& c, int cc);
    // r = v·v − 1, replacing the residual.
    void Norm(const Vector& v, int cv);
    // r += |A − B| / (|C − D|·x) − 1. A zero or non-finite distance or ratio drops the row.
    void DistanceRatio(const Vector& A, int cA, const Vector& B, int cB, double x, const Vector& C, int cC,
                       const Vector& D, int cD);
    // r += û·v̂, the unit directions of A − B and C − D (a zero difference gives a zero direction).
    // The A and B blocks are the exact derivative times |C − D|, the C and D blocks times |A − B|. With
    // cD equal to cB the shared group gets one block.
    void DotNormedDiff(const Vector& A, int cA, const Vector& B, int cB, const Vector& C, int cC,
                       const Vector& D, int cD);
    // r += (p − q)·c₁, c₁ the second column of T's 3×3 part (T takes world offsets into frame
    // coordinates); cT is T's rotation group.
    void NoRotation(const Vector& p, int cp, Vector q, int cq, const Transform& T, int cT);
    // r += s·(n_A·n_B) on the directions of two child constraints; a child's block goes to its
    // direction's group through its derivative when it has a custom normal, else directly.
    void KeepPerp(double s, const CnsNormal& A, const CnsNormal& B);
    // The same, reading each child trace's direction (ReadCnsNormals). A null child drops the row.
    template <class Trace>
    void KeepPerp(double s, Trace* A, Trace* B) {
        CnsNormal a, b;
        if (ReadCnsNormals(A, B, a, b))
            KeepPerp(s, a, b);
        else
            degenerate = true;
    }

    // Error-sum mode: errorSum += w²·r², weightSum += w². Otherwise the row goes to
    // Crank::InsertConstraintList with the value −w·r. A dropped row adds nothing.
    void HandOff();

  private:
    // Appends w·scale·v as the block of group column when column is 0 or more.
    void Add(int column, double scale, const Vector& v);
};
