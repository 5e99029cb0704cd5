#include "Mave/Main/planar/ZBiLinSampler.h"

#include <immintrin.h>

#include <cstring>

namespace {

constexpr int kBlock = kGulpPoints;

// rowBytes * trunc(y) + sampleBytes * trunc(x) for four points, wrapping at 32 bits.
inline __m128i Offsets4(__m128 x, __m128 y, __m128i rowBytes, __m128i sampleBytes) {
    return _mm_add_epi32(_mm_mullo_epi32(rowBytes, _mm_cvttps_epi32(y)),
                         _mm_mullo_epi32(sampleBytes, _mm_cvttps_epi32(x)));
}

// The same for eight points, stored.
inline void Offsets8(__m256 x, __m256 y, __m128i rowBytes, __m128i sampleBytes, int* out) {
    _mm_store_si128(reinterpret_cast<__m128i*>(out),
                    Offsets4(_mm256_castps256_ps128(x), _mm256_castps256_ps128(y), rowBytes, sampleBytes));
    _mm_store_si128(
        reinterpret_cast<__m128i*>(out + 4),
        Offsets4(_mm256_extractf128_ps(x, 1), _mm256_extractf128_ps(y, 1), rowBytes, sampleBytes));
}

// Bilinear interpolation of four neighbour runs, in the sampler's order.
inline __m256 Lerp2(__m256 a, __m256 b, __m256 c, __m256 d, __m256 fx, __m256 fy) {
    const __m256 top = _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), fx));
    const __m256 bottom = _mm256_add_ps(c, _mm256_mul_ps(_mm256_sub_ps(d, c), fx));
    return _mm256_add_ps(top, _mm256_mul_ps(_mm256_sub_ps(bottom, top), fy));
}

// The floats of plane at the eight byte offsets.
inline __m256 Gather8(const char* plane, const int* offsets) {
    auto at = [plane, offsets](int k) { return *reinterpret_cast<const float*>(plane + offsets[k]); };
    return _mm256_setr_ps(at(0), at(1), at(2), at(3), at(4), at(5), at(6), at(7));
}

// The floats of plane at the eight byte offsets (first) and at the floats after them (second).
inline void Pairs8(const char* plane, const int* offsets, __m256& first, __m256& second) {
    auto pairs = [plane, offsets](int k) {
        const __m128 low = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(plane + offsets[k]));
        return _mm_loadh_pi(low, reinterpret_cast<const __m64*>(plane + offsets[k + 1]));
    };
    const __m256 even = _mm256_set_m128(pairs(4), pairs(0));  // points 0, 1 | 4, 5
    const __m256 odd = _mm256_set_m128(pairs(6), pairs(2));   // points 2, 3 | 6, 7
    first = _mm256_shuffle_ps(even, odd, _MM_SHUFFLE(2, 0, 2, 0));
    second = _mm256_shuffle_ps(even, odd, _MM_SHUFFLE(3, 1, 3, 1));
}

// Writes the first count (1 to 8) lanes of v to out.
inline void StoreLanes(float* out, __m256 v, int count) {
    if (count == 8) {
        _mm256_storeu_ps(out, v);
        return;
    }
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, v);
    memcpy(out, lanes, sizeof(float) * count);
}

// Points i .. i + count - 1 (count 1 to 8) of the block; the lanes past count are (0, 0). A full eight
// are read straight from the block: copied through the stack, the wide read that follows would wait for
// the copy's narrower stores.
inline void LoadPoints(const FGulpPt& pts, int i, int count, __m256& x, __m256& y) {
    if (count == 8) {
        x = _mm256_loadu_ps(pts.x.Data() + i);
        y = _mm256_loadu_ps(pts.y.Data() + i);
        return;
    }
    alignas(32) float px[8] = {}, py[8] = {};
    memcpy(px, pts.x.Data() + i, sizeof(float) * count);
    memcpy(py, pts.y.Data() + i, sizeof(float) * count);
    x = _mm256_load_ps(px);
    y = _mm256_load_ps(py);
}

// planes source planes, the first a weight plane when weighted. Points go eight at a time; the lanes
// past the block's count sample at (0, 0), clamped into the image, and are not written.
template <int planes, bool weighted>
void BiLin(const ResampleData* rd, const FGulpPt& pts, ZPImage* out, int64_t index) {
    const int n = pts.x.count < 0 ? 0 : pts.x.count > kBlock ? kBlock : pts.x.count;
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 minX = _mm256_set1_ps(rd->minX), maxX = _mm256_set1_ps(rd->maxX);
    const __m256 minY = _mm256_set1_ps(rd->minY), maxY = _mm256_set1_ps(rd->maxY);
    const __m128i rowBytes = _mm_set1_epi32(rd->rowBytes), sampleBytes = _mm_set1_epi32(rd->sampleBytes);
    constexpr int kTrunc = _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC;
    const char* base = reinterpret_cast<const char*>(rd->base);
    const int64_t planeBytes = int64_t{rd->planeStride} * sizeof(float);
    for (int i = 0; i < n; i += 8) {
        const int count = n - i < 8 ? n - i : 8;
        __m256 x, y;
        LoadPoints(pts, i, count, x, y);
        const __m256 ix = _mm256_round_ps(x, kTrunc), iy = _mm256_round_ps(y, kTrunc);
        const __m256 fx = _mm256_sub_ps(x, ix), fy = _mm256_sub_ps(y, iy);
        // max(v, lo) gives lo for NaN: no coordinate escapes the image.
        const __m256 loX = _mm256_min_ps(_mm256_max_ps(ix, minX), maxX);
        const __m256 hiX = _mm256_min_ps(_mm256_max_ps(_mm256_add_ps(ix, one), minX), maxX);
        const __m256 loY = _mm256_min_ps(_mm256_max_ps(iy, minY), maxY);
        const __m256 hiY = _mm256_min_ps(_mm256_max_ps(_mm256_add_ps(iy, one), minY), maxY);
        const __m256 inX =
            _mm256_and_ps(_mm256_cmp_ps(ix, minX, _CMP_GE_OQ), _mm256_cmp_ps(ix, maxX, _CMP_LE_OQ));
        const __m256 inY =
            _mm256_and_ps(_mm256_cmp_ps(iy, minY, _CMP_GE_OQ), _mm256_cmp_ps(iy, maxY, _CMP_LE_OQ));
        const __m256 valid = _mm256_mul_ps(_mm256_and_ps(inX, one), _mm256_and_ps(inY, one));

        // Where every right neighbour is the next float, each pair of neighbours is read at once and only
        // the left neighbours' byte offsets are needed.
        const bool adjacent = rd->sampleBytes == 4 && _mm256_movemask_ps(_mm256_cmp_ps(
                                                          hiX, _mm256_add_ps(loX, one), _CMP_EQ_OQ)) == 0xff;

        // Byte offsets of the neighbours A (lo, lo), B (hi, lo), C (lo, hi), D (hi, hi).
        alignas(16) int offA[8], offB[8], offC[8], offD[8];
        Offsets8(loX, loY, rowBytes, sampleBytes, offA);
        Offsets8(loX, hiY, rowBytes, sampleBytes, offC);
        if (!adjacent) {
            Offsets8(hiX, loY, rowBytes, sampleBytes, offB);
            Offsets8(hiX, hiY, rowBytes, sampleBytes, offD);
        }

        float* target = out->data + index + i;
        for (int p = 0; p < planes; ++p) {
            const char* plane = base + p * planeBytes;
            __m256 a, b, c, d;
            if (adjacent) {
                Pairs8(plane, offA, a, b);
                Pairs8(plane, offC, c, d);
            } else {
                a = Gather8(plane, offA), b = Gather8(plane, offB), c = Gather8(plane, offC),
                d = Gather8(plane, offD);
            }
            __m256 v = Lerp2(a, b, c, d, fx, fy);
            // (weight * vx) * vy: valid holds vx * vy, both 0 or 1, so one product is the same.
            if (weighted && p == 0) v = _mm256_mul_ps(v, valid);
            StoreLanes(target + int64_t{weighted ? p : p + 1} * out->stride, v, count);
        }
        if (!weighted) StoreLanes(target, valid, count);
    }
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
