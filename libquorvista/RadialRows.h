#pragma once
// Source positions of rows of radial 4th-order lens maps and of identity maps; internal to the lens map.

namespace QuorvistaLib {

// One axis of the steps from an output pixel to its source position, as the lens map's single-position
// path takes them: image coordinate p = (pixel · scale + offset) · zoom, lens input
// n = toNorm · (p − centre), and from the lens output f the source position
// ((fromNorm · f + shift) · outZoom) · outScale + outOffset. A step that path leaves out has a neutral
// value (a factor 1, a centre +0, a shift −0), which changes no bit.
struct RowAxis {
    double scale, offset, zoom, centre, toNorm;
    double fromNorm, shift, outZoom, outScale, outOffset;
};

// A row of a map: output row row, columns from x0.
struct RowMap {
    RowAxis x, y;
    int row, x0;
};

enum class RadialRowKind { Identity, Explicit, Newton };

// A row for the kernels: the lens coefficients, the kind of row and its steps.
struct RadialRowTask {
    const double* a;
    RadialRowKind kind;
    RowMap map;
};

// Source pairs of count columns into out (NaN pairs where the lens gives no source); a holds the lens
// coefficients. The wide form needs AVX-512F and DQ. Both give the same bits, and a pixel's pair does not
// depend on the span asked for (x0, count). Before their rounding to float the pairs agree with the
// single-position path to within 1e-9 pixels (its identity rows to the bit). Where the lens gives a source
// is the engine's verdict wherever the kernels' own test is clear of rounding (explicit rows) or their own
// start converges (Newton rows; elsewhere they take the engine's iteration itself).
void RadialRowPlain(const double* a, RadialRowKind kind, const RowMap& m, int count, float* out);
void RadialRowWide(const double* a, RadialRowKind kind, const RowMap& m, int count, float* out);

}  // namespace QuorvistaLib
