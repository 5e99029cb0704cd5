#include "Mave/Main/planar/ZWarpCompareRow.h"

#include "Mave/Base/CpuFeatures.h"
#include "Mave/Main/numerics/ZFOMBlock.h"
#include "Mave/Main/planar/ZBiLinEightAVX2.h"

namespace {

// Lanes of the eight columns from x that lie in left .. right: all bits set, else zero.
__m256 ColumnsInside(int x, int left, int right) {
    const __m256 columns =
        _mm256_setr_ps(static_cast<float>(x), static_cast<float>(x + 1), static_cast<float>(x + 2),
                       static_cast<float>(x + 3), static_cast<float>(x + 4), static_cast<float>(x + 5),
                       static_cast<float>(x + 6), static_cast<float>(x + 7));
    return _mm256_and_ps(_mm256_cmp_ps(columns, _mm256_set1_ps(static_cast<float>(left)), _CMP_GE_OQ),
                         _mm256_cmp_ps(columns, _mm256_set1_ps(static_cast<float>(right)), _CMP_LE_OQ));
}

template <int planes, bool weighted, class Eight>
inline void CompareRowWith(ZWarpMap const& map, ResampleData const* rd, ZPImage const* ref, int row, int left,
                           int right, __m256d& error, __m256d& weight) {
    constexpr int outputs = weighted ? planes : planes + 1;
    const ZBiLinSource source(rd);
    const float t = ZWarpRowParameter(map, row);
    const float* refRow = ref->data + int64_t{row} * ref->rowPitch;
    __m256 weights = _mm256_setzero_ps();
    __m256d sums = error;  // kept in a register across the blocks
    for (int x = left & ~7; x <= right; x += 8) {
        __m256 px, py;
        ZWarpMapEight(map, x, t, px, py);
        __m256 warped[outputs] = {}, reference[outputs];  // = {}: GCC cannot see the sampler write them all
        Eight::template Sample<planes, weighted>(source, px, py, warped);
        if (x < left || x + 7 > right) {
            const __m256 inside = ColumnsInside(x, left, right);
            for (__m256& v : warped) v = _mm256_and_ps(v, inside);
        }
        for (int p = 0; p < outputs; ++p)
            reference[p] = _mm256_loadu_ps(refRow + int64_t{p} * ref->stride + x);
        ZFOMBlock<outputs - 1>(reference, warped, sums, weights);
    }
    error = sums;
    ZFOMAddWeights(weights, weight);
}

template <int planes, bool weighted>
void CompareRow(ZWarpMap const& map, ResampleData const* rd, ZPImage const* ref, int row, int left, int right,
                __m256d& error, __m256d& weight) {
    CompareRowWith<planes, weighted, ZBiLinPlain>(map, rd, ref, row, left, right, error, weight);
}

template <int planes, bool weighted>
__attribute__((target("avx2"), flatten)) void CompareRow_AVX2(ZWarpMap const& map, ResampleData const* rd,
                                                              ZPImage const* ref, int row, int left,
                                                              int right, __m256d& error, __m256d& weight) {
    CompareRowWith<planes, weighted, ZBiLinAvx2>(map, rd, ref, row, left, right, error, weight);
}

constexpr ZWarpCompareRowFn kByChannels[4] = {CompareRow<1, false>, CompareRow<2, true>, CompareRow<3, false>,
                                              CompareRow<4, true>};
constexpr ZWarpCompareRowFn kByChannels_AVX2[4] = {CompareRow_AVX2<1, false>, CompareRow_AVX2<2, true>,
                                                   CompareRow_AVX2<3, false>, CompareRow_AVX2<4, true>};

}  // namespace

ZWarpCompareRowFn ZWarpCompareRowFor(ResampleData const* source) {
    return (cpu_features & kCpuAvx2 ? kByChannels_AVX2 : kByChannels)[source->channels - 1];
}
