#include "Mave/Main/planar/ZBiLinSampler.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "Mave/Base/CpuFeatures.h"

namespace {

constexpr int kBlock = kGulpPoints;

// out[i] = a * trunc(y[i]) + b * trunc(x[i]) four points at a time, wrapping at 32 bits: the
// offsets of IndexCalcT_AVX2 without AVX2.
void IndexCalc4(const FGulpPt& pts, int a, int b, int* out) {
    const int n = pts.x.count;
    const __m128i va = _mm_set1_epi32(a), vb = _mm_set1_epi32(b);
    for (int i = 0; i < n; i += 4) {
        const __m128i ty = _mm_cvttps_epi32(_mm_load_ps(pts.y.Data() + i));
        const __m128i tx = _mm_cvttps_epi32(_mm_load_ps(pts.x.Data() + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_add_epi32(_mm_mullo_epi32(va, ty), _mm_mullo_epi32(vb, tx)));
    }
}

void IndexCalc(const FGulpPt& pts, int a, int b, int* out) {
    if (cpu_features & kCpuAvx2)
        IndexCalcT_AVX2(pts, a, b, out);
    else
        IndexCalc4(pts, a, b, out);
}

// Bilinear interpolation of four neighbour runs, in the sampler's order.
inline __m256 Lerp2(__m256 a, __m256 b, __m256 c, __m256 d, __m256 fx, __m256 fy) {
    const __m256 top = _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), fx));
    const __m256 bottom = _mm256_add_ps(c, _mm256_mul_ps(_mm256_sub_ps(d, c), fx));
    return _mm256_add_ps(top, _mm256_mul_ps(_mm256_sub_ps(bottom, top), fy));
}

// planes source planes, the first a weight plane when weighted.
template <int planes, bool weighted>
void BiLin(const ResampleData* rd, const FGulpPt& pts, ZPImage* out, int64_t index) {
    const int n = pts.x.count < 0 ? 0 : pts.x.count > kBlock ? kBlock : pts.x.count;
    if (n == 0) return;
    const int padded = (n + 7) & ~7;

    // Truncated, clamped corner coordinates (lo: ix, iy; hi: ix + 1, iy + 1), fractions, validity.
    FGulpPt lo, hi;
    lo.x.count = lo.y.count = hi.x.count = hi.y.count = padded;
    alignas(32) float fx[kBlock], fy[kBlock], valid[kBlock];
    alignas(32) float px[kBlock], py[kBlock];
    memcpy(px, pts.x.Data(), sizeof(float) * n);
    memcpy(py, pts.y.Data(), sizeof(float) * n);
    std::fill(px + n, px + padded, 0.0f);
    std::fill(py + n, py + padded, 0.0f);
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 minX = _mm256_set1_ps(rd->minX), maxX = _mm256_set1_ps(rd->maxX);
    const __m256 minY = _mm256_set1_ps(rd->minY), maxY = _mm256_set1_ps(rd->maxY);
    constexpr int kTrunc = _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC;
    for (int i = 0; i < padded; i += 8) {
        const __m256 x = _mm256_load_ps(px + i), y = _mm256_load_ps(py + i);
        const __m256 ix = _mm256_round_ps(x, kTrunc), iy = _mm256_round_ps(y, kTrunc);
        _mm256_store_ps(fx + i, _mm256_sub_ps(x, ix));
        _mm256_store_ps(fy + i, _mm256_sub_ps(y, iy));
        // max(v, lo) gives lo for NaN: no coordinate escapes the image.
        _mm256_store_ps(lo.x.Data() + i, _mm256_min_ps(_mm256_max_ps(ix, minX), maxX));
        _mm256_store_ps(hi.x.Data() + i, _mm256_min_ps(_mm256_max_ps(_mm256_add_ps(ix, one), minX), maxX));
        _mm256_store_ps(lo.y.Data() + i, _mm256_min_ps(_mm256_max_ps(iy, minY), maxY));
        _mm256_store_ps(hi.y.Data() + i, _mm256_min_ps(_mm256_max_ps(_mm256_add_ps(iy, one), minY), maxY));
        const __m256 inX =
            _mm256_and_ps(_mm256_cmp_ps(ix, minX, _CMP_GE_OQ), _mm256_cmp_ps(ix, maxX, _CMP_LE_OQ));
        const __m256 inY =
            _mm256_and_ps(_mm256_cmp_ps(iy, minY, _CMP_GE_OQ), _mm256_cmp_ps(iy, maxY, _CMP_LE_OQ));
        _mm256_store_ps(valid + i, _mm256_mul_ps(_mm256_and_ps(inX, one), _mm256_and_ps(inY, one)));
    }

    // Byte offsets of the neighbours A (lo, lo), B (hi, lo), C (lo, hi), D (hi, hi).
    int rowLo[kBlock], rowHi[kBlock], colLo[kBlock], colHi[kBlock];
    IndexCalc(lo, rd->rowBytes, 0, rowLo);
    IndexCalc(hi, rd->rowBytes, 0, rowHi);
    IndexCalc(lo, 0, rd->sampleBytes, colLo);
    IndexCalc(hi, 0, rd->sampleBytes, colHi);

    const char* base = reinterpret_cast<const char*>(rd->base);
    const int64_t planeBytes = int64_t{rd->planeStride} * sizeof(float);
    alignas(32) float a[kBlock], b[kBlock], c[kBlock], d[kBlock], value[kBlock];
    for (int p = 0; p < planes; ++p) {
        const char* plane = base + p * planeBytes;
        auto at = [plane](int row, int col) {
            return *reinterpret_cast<const float*>(plane +
                                                   static_cast<int32_t>(static_cast<uint32_t>(row) + col));
        };
        for (int i = 0; i < n; ++i) {
            a[i] = at(rowLo[i], colLo[i]);
            b[i] = at(rowLo[i], colHi[i]);
            c[i] = at(rowHi[i], colLo[i]);
            d[i] = at(rowHi[i], colHi[i]);
        }
        for (int i = n; i < padded; ++i) a[i] = b[i] = c[i] = d[i] = 0.0f;
        for (int i = 0; i < padded; i += 8) {
            const __m256 v = Lerp2(_mm256_load_ps(a + i), _mm256_load_ps(b + i), _mm256_load_ps(c + i),
                                   _mm256_load_ps(d + i), _mm256_load_ps(fx + i), _mm256_load_ps(fy + i));
            _mm256_store_ps(value + i, v);
        }
        const bool isWeight = weighted && p == 0;
        if (isWeight) {
            // (weight * vx) * vy: valid holds vx * vy, both 0 or 1, so one product is the same.
            for (int i = 0; i < padded; i += 8)
                _mm256_store_ps(value + i,
                                _mm256_mul_ps(_mm256_load_ps(value + i), _mm256_load_ps(valid + i)));
        }
        const int outPlane = weighted ? p : p + 1;
        memcpy(out->data + index + int64_t{outPlane} * out->stride, value, sizeof(float) * n);
    }
    if (!weighted) memcpy(out->data + index, valid, sizeof(float) * n);
}

}  // namespace

void ZMakeResampleData(ResampleData* data, ZPImage const* image) {
    const int64_t originFloats = int64_t{image->originY} * image->rowPitch + image->originX;
    data->base = reinterpret_cast<float*>(reinterpret_cast<uintptr_t>(image->data) -
                                          static_cast<uintptr_t>(originFloats * int64_t{sizeof(float)}));
    data->rowBytes = image->rowPitch * 4;
    data->sampleBytes = 4;
    data->planeStride = image->stride;
    data->sampleBits = 32;
    data->channels = image->channels;
    data->sampler = zlinlist[image->channels - 1];
    data->frameWidth = image->frameWidth;
    data->frameHeight = image->frameHeight;
    data->minX = static_cast<float>(image->originX);
    data->minY = static_cast<float>(image->originY);
    data->maxX = static_cast<float>(image->originX + image->width - 1);
    data->maxY = static_cast<float>(image->originY + image->height - 1);
    data->whiteLevel = image->whiteLevel;
    data->clipLevel = image->clipLevel;
}

void ZBiLin1Sampler(ResampleData const* source, FGulpPt const& points, ZPImage* out, int64_t index) {
    BiLin<1, false>(source, points, out, index);
}
void ZBiLin2Sampler(ResampleData const* source, FGulpPt const& points, ZPImage* out, int64_t index) {
    BiLin<2, true>(source, points, out, index);
}
void ZBiLin3Sampler(ResampleData const* source, FGulpPt const& points, ZPImage* out, int64_t index) {
    BiLin<3, false>(source, points, out, index);
}
void ZBiLin4Sampler(ResampleData const* source, FGulpPt const& points, ZPImage* out, int64_t index) {
    BiLin<4, true>(source, points, out, index);
}

const ZBiLinSamplerFn zlinlist[4] = {ZBiLin1Sampler, ZBiLin2Sampler, ZBiLin3Sampler, ZBiLin4Sampler};
