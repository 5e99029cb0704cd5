#pragma once
// Barycentric weights by least squares.

struct Vector;

// The weights w of p with respect to the triangle a, b, c that best fit w0 a + w1 b + w2 c = p with
// w0 + w1 + w2 = 1 (the sum weighted like each coordinate), by singular value decomposition with
// singular values below 1e-6 of the largest dropped: the minimum-norm solution for a degenerate
// triangle. Not clamped or renormalised. 1 on success; 0, with w = (1/3, 1/3, 1/3), when the
// decomposition fails. Safe from several threads.
int MixingCoefficients(const Vector& a, const Vector& b, const Vector& c, const Vector& p, Vector* w);

// The decomposition of one triangle, made once for many points: Solve gives what MixingCoefficients
// gives for the triangle and the point, to the bit. Solve is safe from several threads.
class MixingSolver {
  public:
    MixingSolver() = default;
    MixingSolver(const Vector& a, const Vector& b, const Vector& c);
    int Solve(const Vector& p, Vector* w) const;

  private:
    double u_[4][3] = {};  // U of the decomposition
    double v_[3][3] = {};
    double s_[3] = {};
    double cutoff_ = 0;
    int decomposed_ = 0;
};
