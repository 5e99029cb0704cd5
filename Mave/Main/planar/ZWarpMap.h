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

// What the mapping of eight columns keeps of them for every row: per axis X, Y and (perspective) W, the
// lanes c0 + d1 s and d2 + e s.
struct alignas(32) ZWarpColumnTerms {
    float top[3][8];
    float slope[3][8];
};

// The column terms of the blocks of eight from column left rounded down to a multiple of 8 through right,
// one block after another in terms (which has room for them).
void ZWarpMakeColumnTerms(ZWarpMap const& map, int left, int right, ZWarpColumnTerms* terms);

// ZWarpMapEight's positions, with the same bits, from a block's column terms; maybePerspective false
// when the caller knows map is affine.
template <bool maybePerspective = true>
inline void ZWarpMapTerms(ZWarpMap const& map, ZWarpColumnTerms const& terms, float t, __m256& x, __m256& y);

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

namespace zwarpmap {

inline __m256 All(float v) { return _mm256_set1_ps(v); }

// The column terms of patch columns start .. start + 7, s = column / (w - 1).
inline void BlockTerms(ZWarpMap const& m, int start, ZWarpColumnTerms* terms) {
    const __m256 columns = _mm256_cvtepi32_ps(_mm256_setr_epi32(start, start + 1, start + 2, start + 3,
                                                                start + 4, start + 5, start + 6, start + 7));
    const __m256 s = _mm256_mul_ps(columns, All(m.invW));
    const float c0[3] = {m.c0x, m.c0y, m.c0w}, d1[3] = {m.d1x, m.d1y, m.d1w}, d2[3] = {m.d2x, m.d2y, m.d2w},
                e[3] = {m.ex, m.ey, m.ew};
    for (int axis = 0; axis < 3; ++axis) {
        _mm256_store_ps(terms->top[axis], _mm256_add_ps(All(c0[axis]), _mm256_mul_ps(All(d1[axis]), s)));
        _mm256_store_ps(terms->slope[axis], _mm256_add_ps(All(d2[axis]), _mm256_mul_ps(All(e[axis]), s)));
    }
}

}  // namespace zwarpmap

inline void ZWarpMapEight(ZWarpMap const& m, int start, float t, __m256& x, __m256& y) {
    ZWarpColumnTerms terms;
    zwarpmap::BlockTerms(m, start, &terms);
    ZWarpMapTerms(m, terms, t, x, y);
}

template <bool maybePerspective>
inline void ZWarpMapTerms(ZWarpMap const& m, ZWarpColumnTerms const& terms, float t, __m256& x, __m256& y) {
    using zwarpmap::All;
    const __m256 vt = All(t);
    auto blend = [&](int axis) {
        return _mm256_add_ps(_mm256_load_ps(terms.top[axis]),
                             _mm256_mul_ps(_mm256_load_ps(terms.slope[axis]), vt));
    };
    x = _mm256_mul_ps(All(m.hx), blend(0));
    y = _mm256_mul_ps(All(m.hy), blend(1));
    if (maybePerspective && m.perspective) {
        const __m256 w = blend(2), one = All(1.0f);
        const __m256 q =
            _mm256_div_ps(one, _mm256_blendv_ps(w, one, _mm256_cmp_ps(w, _mm256_setzero_ps(), _CMP_EQ_OQ)));
        x = _mm256_mul_ps(x, q);
        y = _mm256_mul_ps(y, q);
    }
    x = _mm256_add_ps(x, All(m.offX));
    y = _mm256_add_ps(y, All(m.offY));
}
