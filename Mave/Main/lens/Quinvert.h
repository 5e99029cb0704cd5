#pragma once
// Inverse of the classic radial distortion rd = r·(1 + k2·r² + k3·r³ + k4·r⁴): from a distorted radius rd it
// gives the factor r/rd. It finds the fold (the first radius where drd/dr reaches 0), tabulates rd against r
// up to there, interpolates the table with a natural cubic spline and optionally polishes with Newton steps.
// The fold limit rFold2 is also the classic model's valid zone for r².
//
// Use: set k2, k3, k4; FindMaxes; set polish; BuildRemove. After that RadialRemove is const and may be called
// from several threads at once.

#include <cstdint>
#include <vector>

// Coefficients of x⁰ to x⁵.
struct QuinticPoly {
    double c[6];
};

struct Quinvert {
    double k2 = 0, k3 = 0, k4 = 0;
    double rMax = 0;      // undistorted radius at which the table ends
    double rFold = 0;     // fold radius, 1e10 when there is none
    double rFold2 = 0;    // rFold², the valid limit for r² (1e10 without a fold)
    double rdMax = 0;     // distorted radius at rMax
    double endRatio = 0;  // r/rd of the last table entry, returned beyond the table
    int32_t hasFold = 0;  // 1 when rMax was set by a fold search
    int32_t tableCount = 0;
    std::vector<double> rdTable;  // distorted radii, increasing
    std::vector<double> rTable;   // undistorted radii
    std::vector<double> d2Table;  // spline second derivatives of r over rd
    int32_t polish = 0;           // 1: RadialRemove refines the spline value by Newton steps

    // x: the largest undistorted radius the owner needs (0 or not finite: none given). Sets rMax, rFold,
    // rFold2, rdMax, hasFold.
    void FindMaxes(double x);

    // Builds the tables up to rMax: 2000 entries when fine is non-zero, else 50; only the increasing part is
    // used.
    void BuildRemove(int fine);

    // Stores r/rd in factor; returns 1 when rd lies within the table, 0 beyond it (factor = endRatio).
    int RadialRemove(double rd, double* factor) const;

    // An upper bound of the number of roots of p in (a, b) with the same parity (Descartes' rule of signs
    // after mapping (a, b) onto (0, ∞)); p is read up to x⁴ and gives 0 when its x⁴ and x³ terms are 0.
    static int RootsInInterval(double a, double b, QuinticPoly& p);

    // An interval holding exactly the smallest root of p in (a, b): returns 1 with its ends in bracket[0] and
    // bracket[1], or 0.
    static int BracketSmallestRoot(double a, double b, QuinticPoly& p, double* bracket);

    // The distorted radius at r.
    double Rd(double r) const { return r * (1 + ((k4 * r + k3) * r + k2) * (r * r)); }
};
