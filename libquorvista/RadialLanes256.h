#pragma once
// Four double lanes in AVX for the radial row kernels (RadialRowKernels.h). Internal linkage: each
// including file keeps its own build.

#include <immintrin.h>

#include <limits>

namespace QuorvistaLib {
namespace {

constexpr int kLanes = 4;

struct V {
    __m256d v;
};

V Set(double a) { return {_mm256_set1_pd(a)}; }
V operator+(V a, V b) { return {_mm256_add_pd(a.v, b.v)}; }
V operator-(V a, V b) { return {_mm256_sub_pd(a.v, b.v)}; }
V operator*(V a, V b) { return {_mm256_mul_pd(a.v, b.v)}; }
V operator/(V a, V b) { return {_mm256_div_pd(a.v, b.v)}; }
V Abs(V a) { return {_mm256_andnot_pd(_mm256_set1_pd(-0.0), a.v)}; }
// std::max(a, b): a unless b > a.
V Max(V a, V b) { return {_mm256_max_pd(b.v, a.v)}; }
// 0, 1, 2, 3.
V LaneIndex() { return {_mm256_setr_pd(0, 1, 2, 3)}; }

// Whole lanes of ones or zeros.
using Mask = __m256d;
Mask Less(V a, V b) { return _mm256_cmp_pd(a.v, b.v, _CMP_LT_OQ); }
Mask LessEqual(V a, V b) { return _mm256_cmp_pd(a.v, b.v, _CMP_LE_OQ); }
Mask Greater(V a, V b) { return _mm256_cmp_pd(a.v, b.v, _CMP_GT_OQ); }
Mask GreaterEqual(V a, V b) { return _mm256_cmp_pd(a.v, b.v, _CMP_GE_OQ); }
Mask Equal(V a, V b) { return _mm256_cmp_pd(a.v, b.v, _CMP_EQ_OQ); }
Mask And(Mask a, Mask b) { return _mm256_and_pd(a, b); }
Mask AndNot(Mask a, Mask b) { return _mm256_andnot_pd(b, a); }  // a and not b
Mask Or(Mask a, Mask b) { return _mm256_or_pd(a, b); }
Mask NoLanes() { return _mm256_setzero_pd(); }
Mask AllLanes() { return _mm256_castsi256_pd(_mm256_set1_epi64x(-1)); }
// Bitwise on whole-lane masks: GCC rewrites blendv into a select on a 64-bit integer compare, which AVX
// without AVX2 carries out a lane at a time.
V Select(Mask m, V yes, V no) { return {_mm256_or_pd(_mm256_and_pd(m, yes.v), _mm256_andnot_pd(m, no.v))}; }
bool All(Mask m) { return _mm256_movemask_pd(m) == 0xF; }
bool Any(Mask m) { return _mm256_movemask_pd(m) != 0; }

// The lanes of x and y as float pairs, NaN pairs where ok is clear: lane j's pair at out + j · stride.
void StorePairs(V x, V y, Mask ok, float* out, int stride = 2) {
    if (!All(ok)) {  // rare; the selects cost more than this test
        const V none = Set(std::numeric_limits<double>::quiet_NaN());
        x = Select(ok, x, none);
        y = Select(ok, y, none);
    }
    const __m128 fx = _mm256_cvtpd_ps(x.v), fy = _mm256_cvtpd_ps(y.v);
    const __m128 low = _mm_unpacklo_ps(fx, fy), high = _mm_unpackhi_ps(fx, fy);
    if (stride == 2) {
        _mm_storeu_ps(out, low);
        _mm_storeu_ps(out + 4, high);
        return;
    }
    _mm_storel_pi(reinterpret_cast<__m64*>(out), low);
    _mm_storeh_pi(reinterpret_cast<__m64*>(out + stride), low);
    _mm_storel_pi(reinterpret_cast<__m64*>(out + 2 * stride), high);
    _mm_storeh_pi(reinterpret_cast<__m64*>(out + 3 * stride), high);
}

}  // namespace
}  // namespace QuorvistaLib
