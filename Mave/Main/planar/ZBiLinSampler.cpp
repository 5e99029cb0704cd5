#include "Mave/Main/planar/ZBiLinSampler.h"

#include <immintrin.h>

#include <cstring>

#include "Mave/Base/CpuFeatures.h"
#include "Mave/Main/planar/ZBiLinEightAVX2.h"

namespace {

constexpr int kBlock = kGulpPoints;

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
template <int planes, bool weighted, class Eight>
inline void BiLinWith(const ResampleData* rd, const FGulpPt& pts, ZPImage* out, int64_t index) {
    constexpr int outputs = weighted ? planes : planes + 1;
    const int n = pts.x.count < 0 ? 0 : pts.x.count > kBlock ? kBlock : pts.x.count;
    const ZBiLinSource source(rd);
    for (int i = 0; i < n; i += 8) {
        const int count = n - i < 8 ? n - i : 8;
        __m256 x, y;
        LoadPoints(pts, i, count, x, y);
        __m256 values[outputs];
        Eight::template Sample<planes, weighted, true>(source, x, y, values);
        float* target = out->data + index + i;
        for (int p = 0; p < outputs; ++p) StoreLanes(target + int64_t{p} * out->stride, values[p], count);
    }
}

template <int planes, bool weighted>
__attribute__((target("avx2"), flatten)) void BiLin_AVX2(const ResampleData* rd, const FGulpPt& pts,
                                                         ZPImage* out, int64_t index) {
    BiLinWith<planes, weighted, ZBiLinAvx2>(rd, pts, out, index);
}

template <int planes, bool weighted>
void BiLin(const ResampleData* rd, const FGulpPt& pts, ZPImage* out, int64_t index) {
    if (cpu_features & kCpuAvx2)
        BiLin_AVX2<planes, weighted>(rd, pts, out, index);
    else
        BiLinWith<planes, weighted, ZBiLinPlain>(rd, pts, out, index);
}

}  // namespace

void ZMakeResampleData(ResampleData* data, ZPImage const* image) {
    CheckCPUFeatures();  // the samplers pick their path by it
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
