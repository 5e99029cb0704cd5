#pragma once
// Eight double lanes in AVX-512 for the radial row kernels (RadialRowKernels.h); the including file is
// compiled for AVX-512F and DQ. Internal linkage: each including file keeps its own build.

#include <immintrin.h>

#include <limits>

namespace QuorvistaLib {
namespace {

constexpr int kLanes = 8;

struct V {
    __m512d v;
};

V Set(double a) { return {_mm512_set1_pd(a)}; }
V operator+(V a, V b) { return {_mm512_add_pd(a.v, b.v)}; }
V operator-(V a, V b) { return {_mm512_sub_pd(a.v, b.v)}; }
V operator*(V a, V b) { return {_mm512_mul_pd(a.v, b.v)}; }
V operator/(V a, V b) { return {_mm512_div_pd(a.v, b.v)}; }
V Abs(V a) { return {_mm512_abs_pd(a.v)}; }
// std::max(a, b): a unless b > a.
V Max(V a, V b) { return {_mm512_max_pd(b.v, a.v)}; }
// 0, 1, ..., 7.
V LaneIndex() { return {_mm512_setr_pd(0, 1, 2, 3, 4, 5, 6, 7)}; }

// One bit per lane.
using Mask = __mmask8;
Mask Less(V a, V b) { return _mm512_cmp_pd_mask(a.v, b.v, _CMP_LT_OQ); }
Mask LessEqual(V a, V b) { return _mm512_cmp_pd_mask(a.v, b.v, _CMP_LE_OQ); }
Mask Greater(V a, V b) { return _mm512_cmp_pd_mask(a.v, b.v, _CMP_GT_OQ); }
Mask GreaterEqual(V a, V b) { return _mm512_cmp_pd_mask(a.v, b.v, _CMP_GE_OQ); }
Mask Equal(V a, V b) { return _mm512_cmp_pd_mask(a.v, b.v, _CMP_EQ_OQ); }
Mask And(Mask a, Mask b) { return Mask(a & b); }
Mask AndNot(Mask a, Mask b) { return Mask(a & ~b); }  // a and not b
Mask Or(Mask a, Mask b) { return Mask(a | b); }
Mask NoLanes() { return 0; }
Mask AllLanes() { return 0xFF; }
V Select(Mask m, V yes, V no) { return {_mm512_mask_blend_pd(m, no.v, yes.v)}; }
bool All(Mask m) { return m == 0xFF; }
bool Any(Mask m) { return m != 0; }

// The lanes of x and y as float pairs, NaN pairs where ok is clear: lane j's pair at out + j · stride.
void StorePairs(V x, V y, Mask ok, float* out, int stride = 2) {
    const V none = Set(std::numeric_limits<double>::quiet_NaN());
    const __m256 fx = _mm512_cvtpd_ps(Select(ok, x, none).v), fy = _mm512_cvtpd_ps(Select(ok, y, none).v);
    // Within each 128-bit half: x0 y0 x1 y1 | x4 y4 x5 y5, and x2 y2 x3 y3 | x6 y6 x7 y7.
    const __m256 low = _mm256_unpacklo_ps(fx, fy), high = _mm256_unpackhi_ps(fx, fy);
    if (stride == 2) {
        _mm256_storeu_ps(out, _mm256_permute2f128_ps(low, high, 0x20));
        _mm256_storeu_ps(out + 8, _mm256_permute2f128_ps(low, high, 0x31));
        return;
    }
    // Lanes 0 1, 2 3, 4 5 and 6 7.
    const __m128 two[4] = {_mm256_castps256_ps128(low), _mm256_castps256_ps128(high),
                           _mm256_extractf128_ps(low, 1), _mm256_extractf128_ps(high, 1)};
    for (int n = 0; n < 4; ++n) {
        _mm_storel_pi(reinterpret_cast<__m64*>(out + 2 * n * stride), two[n]);
        _mm_storeh_pi(reinterpret_cast<__m64*>(out + (2 * n + 1) * stride), two[n]);
    }
}

}  // namespace
}  // namespace QuorvistaLib
