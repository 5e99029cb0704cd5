#pragma once
// Source positions of rows of radial 4th-order lens maps and of identity maps; internal to the lens map.

namespace QuorvistaLib {

// A row of a map: column i (from the first) has lens input (u0 + du·i, v); a lens output f has source
// position (sx0 + sxs·f.x, sy0 + sys·f.y).
struct RowMap {
    double u0, du, v;
    double sx0, sxs, sy0, sys;
};

enum class RadialRowKind { Identity, Explicit, Newton };

// Source pairs of count columns into out (NaN pairs where the lens gives no source); a holds the lens
// coefficients. The fused form needs AVX2 and FMA, the wide one AVX-512F and DQ.
void RadialRowPlain(const double* a, RadialRowKind kind, const RowMap& m, int count, float* out);
void RadialRowFused(const double* a, RadialRowKind kind, const RowMap& m, int count, float* out);
void RadialRowWide(const double* a, RadialRowKind kind, const RowMap& m, int count, float* out);

}  // namespace QuorvistaLib
