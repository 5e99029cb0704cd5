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

// Whether both neighbours of every position the row's blocks sample, from left rounded down to a multiple
// of 8 through the end of right's block, lie in the source on each axis. The positions of an affine map lie
// within rounding of the segment between the first and the last, so those two with a pixel's margin
// decide it; perspective rows take the clamped path.
bool RowWhollyInside(ZWarpMap const& map, ZWarpColumnTerms const* terms, ResampleData const* rd, int left,
                     int right, float t) {
    if (map.perspective) return false;
    __m256 x0, y0, x1, y1;
    ZWarpMapTerms(map, terms[0], t, x0, y0);
    ZWarpMapTerms(map, terms[(right >> 3) - (left >> 3)], t, x1, y1);
    alignas(32) float xs[2][8], ys[2][8];
    _mm256_store_ps(xs[0], x0), _mm256_store_ps(ys[0], y0), _mm256_store_ps(xs[1], x1),
        _mm256_store_ps(ys[1], y1);
    auto inside = [rd](float x, float y) {
        return x >= rd->minX + 1 && x <= rd->maxX - 2 && y >= rd->minY + 1 && y <= rd->maxY - 2;
    };
    return inside(xs[0][0], ys[0][0]) && inside(xs[1][7], ys[1][7]);
}

// The blocks are sampled without the row-pair loads: with one set of offsets serving a block's four
// neighbours, reading its points' pairs was about 5 % faster (Zen 3) even where a block fits nine columns.
template <int planes, bool weighted, class Eight, bool clamped>
inline void CompareBlocks(ZWarpMap const& map, ZWarpColumnTerms const* terms, ZBiLinSource const& source,
                          ZPImage const* ref, int row, float t, int left, int right, __m256d& error,
                          __m256d& weight) {
    constexpr int outputs = weighted ? planes : planes + 1;
    const float* refRow = ref->data + int64_t{row} * ref->rowPitch;
    __m256 weights = _mm256_setzero_ps();
    __m256d sums = error;  // kept in a register across the blocks
    // edge: the block holds columns outside left .. right.
    auto block = [&](int x, ZWarpColumnTerms const& columns, bool edge) {
        __m256 px, py;
        ZWarpMapTerms<clamped>(map, columns, t, px, py);  // unclamped rows are affine
        __m256 warped[outputs] = {}, reference[outputs];  // = {}: GCC cannot see the sampler write them all
        Eight::template Sample<planes, weighted, clamped, false>(source, px, py, warped);
        if (edge) {
            const __m256 inside = ColumnsInside(x, left, right);
            for (__m256& v : warped) v = _mm256_and_ps(v, inside);
        }
        for (int p = 0; p < outputs; ++p)
            reference[p] = _mm256_loadu_ps(refRow + int64_t{p} * ref->stride + x);
        ZFOMBlock<outputs - 1>(reference, warped, sums, weights);
    };
    int x = left & ~7;
    if (x < left || x + 7 > right) block(x, *terms++, true), x += 8;
    for (; x + 7 <= right; x += 8) block(x, *terms++, false);
    if (x <= right) block(x, *terms, true);
    error = sums;
    ZFOMAddWeights(weights, weight);
}

// A row wholly inside a source of floats is sampled without clamping, with the same bits.
template <int planes, bool weighted, class Eight>
inline void CompareRowWith(ZWarpMap const& map, ZWarpColumnTerms const* terms, ResampleData const* rd,
                           ZPImage const* ref, int row, int left, int right, __m256d& error,
                           __m256d& weight) {
    const ZBiLinSource source(rd);
    const float t = ZWarpRowParameter(map, row);
    if (source.floatSamples && RowWhollyInside(map, terms, rd, left, right, t))
        CompareBlocks<planes, weighted, Eight, false>(map, terms, source, ref, row, t, left, right, error,
                                                      weight);
    else
        CompareBlocks<planes, weighted, Eight, true>(map, terms, source, ref, row, t, left, right, error,
                                                     weight);
}

template <int planes, bool weighted>
void CompareRow(ZWarpMap const& map, ZWarpColumnTerms const* terms, ResampleData const* rd,
                ZPImage const* ref, int row, int left, int right, __m256d& error, __m256d& weight) {
    CompareRowWith<planes, weighted, ZBiLinPlain>(map, terms, rd, ref, row, left, right, error, weight);
}

template <int planes, bool weighted>
__attribute__((target("avx2"), flatten)) void CompareRow_AVX2(ZWarpMap const& map,
                                                              ZWarpColumnTerms const* terms,
                                                              ResampleData const* rd, ZPImage const* ref,
                                                              int row, int left, int right, __m256d& error,
                                                              __m256d& weight) {
    CompareRowWith<planes, weighted, ZBiLinAvx2>(map, terms, rd, ref, row, left, right, error, weight);
}

constexpr ZWarpCompareRowFn kByChannels[4] = {CompareRow<1, false>, CompareRow<2, true>, CompareRow<3, false>,
                                              CompareRow<4, true>};
constexpr ZWarpCompareRowFn kByChannels_AVX2[4] = {CompareRow_AVX2<1, false>, CompareRow_AVX2<2, true>,
                                                   CompareRow_AVX2<3, false>, CompareRow_AVX2<4, true>};

}  // namespace

ZWarpCompareRowFn ZWarpCompareRowFor(ResampleData const* source) {
    return (cpu_features & kCpuAvx2 ? kByChannels_AVX2 : kByChannels)[source->channels - 1];
}
