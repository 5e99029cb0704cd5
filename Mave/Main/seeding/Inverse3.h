#pragma once
// Determinant and cofactor inverse of a row-major 3×3 matrix of doubles.

double Det3(const double* m);

// out = the inverse of m by cofactors over the determinant; false, with out untouched, when the
// determinant is 0. out may not be m.
bool Invert3(const double* m, double* out);
