#pragma once
// The mapping of an upright w x h patch through four corners onto a source image, shared by the
// warpers and the warp figure of merit.
//
// Corners are (x, y, w) in normalised frame coordinates of the source's frame, in the order top-left,
// top-right, bottom-left, bottom-right of the patch: frame column (1 + x) * frameWidth / 2 - 0.5 and
// row (1 + y) * frameHeight / 2 - 0.5. In perspective mode the point is (x / w, y / w); otherwise w is
// ignored. Patch pixel (column, row) maps to the bilinear blend of the corners at
// s = column / (w - 1), t = row / (h - 1), all in single precision. Rectangles are in patch pixels,
// inclusive on all four sides.

#include <immintrin.h>

#include "Mave/Main/numerics/QvRect.h"
#include "Mave/Main/numerics/Vector.h"
#include "Mave/Main/planar/ZBiLinSampler.h"

struct ZWarpMap {
    float c0x, c0y, c0w;
    float d1x, d1y, d1w;  // c1 - c0
    float d2x, d2y, d2w;  // c2 - c0
    float ex, ey, ew;     // (c3 - c2) - (c1 - c0)
    float invW, invH;     // 1 / (w - 1) and 1 / (h - 1); 0 for a patch one pixel wide or high
    float hx, hy;         // half the source's frame size
    float offX, offY;     // hx - 0.5, hy - 0.5
    int perspective;
};

// The map of a w x h patch through corners onto source's frame.
ZWarpMap ZMakeWarpMap(ResampleData const* source, Vector const corners[4], int perspective, int w, int h);

// The blend parameter t of patch row `row`.
inline float ZWarpRowParameter(ZWarpMap const& map, int row) { return static_cast<float>(row) * map.invH; }

// Frame positions of patch columns start .. start + 7 of the row at t, eight lanes at a time: the
// single-precision steps of every warp.
inline void ZWarpMapEight(ZWarpMap const& map, int start, float t, __m256& x, __m256& y);

// Warps columns left .. right of patch row `row` into row outRow of out: zeroes, in every plane, the
// 8 floats from left and from right each rounded down to a multiple of 8, then samples the source in
// blocks of 64 points. The other columns of the row are left alone. out has the planes that source's
// sampler writes and 0 <= left, right < out->stride. Safe from several threads on different rows.
void ZWarpRow(ZWarpMap const& map, ResampleData const* source, ZPImage* out, int row, int outRow, int left,
              int right);

// Planes of a warped image of a source with sourceChannels channels: 2 below 3 channels, else 4.
inline int ZWarpPlanes(int sourceChannels) { return sourceChannels < 3 ? 2 : 4; }

// Gives image the source's white and clip levels.
inline void ZWarpTakeLevels(ZPImage* image, ResampleData const* source) {
    image->clipLevel = source->clipLevel;
    image->whiteLevel = source->whiteLevel;
}

// Whether source, corners and (when given) out can be warped: source of 1 to 4 channels, out with
// the planes of ZWarpPlanes.
bool ZCanWarp(ResampleData const* source, Vector const corners[4], ZPImage const* out);

// Whether all four sides of rect lie in the w x h patch and, when image is given, in image.
bool ZWarpRectFits(QvRect const& rect, int w, int h, ZPImage const* image);

inline void ZWarpMapEight(ZWarpMap const& m, int start, float t, __m256& x, __m256& y) {
    auto all = [](float v) { return _mm256_set1_ps(v); };
    const __m256 columns = _mm256_cvtepi32_ps(_mm256_setr_epi32(start, start + 1, start + 2, start + 3,
                                                                start + 4, start + 5, start + 6, start + 7));
    const __m256 s = _mm256_mul_ps(columns, all(m.invW)), vt = all(t);
    auto blend = [&](float c0, float d1, float d2, float e) {
        const __m256 v = _mm256_add_ps(all(c0), _mm256_mul_ps(all(d1), s));
        return _mm256_add_ps(v, _mm256_mul_ps(_mm256_add_ps(all(d2), _mm256_mul_ps(all(e), s)), vt));
    };
    x = _mm256_mul_ps(all(m.hx), blend(m.c0x, m.d1x, m.d2x, m.ex));
    y = _mm256_mul_ps(all(m.hy), blend(m.c0y, m.d1y, m.d2y, m.ey));
    if (m.perspective) {
        const __m256 w = blend(m.c0w, m.d1w, m.d2w, m.ew), one = all(1.0f);
        const __m256 q =
            _mm256_div_ps(one, _mm256_blendv_ps(w, one, _mm256_cmp_ps(w, _mm256_setzero_ps(), _CMP_EQ_OQ)));
        x = _mm256_mul_ps(x, q);
        y = _mm256_mul_ps(y, q);
    }
    x = _mm256_add_ps(x, all(m.offX));
    y = _mm256_add_ps(y, all(m.offY));
}
