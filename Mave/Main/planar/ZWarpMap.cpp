/*
 * Turns four corners into bilinear coefficients once, then evaluates them along patch rows to tell
 * the source's sampler where to read. ZWarpRow clears the edge blocks, maps a row's columns in
 * batches through MapBlock and passes each batch to the sampler. Nothing is kept between calls, so
 * rows can be warped in any order.
 */
#include "Mave/Main/planar/ZWarpMap.h"

#include <immintrin.h>

#include <cstring>

namespace {

constexpr int kClearFloats = 8;

// A side one pixel long passes n = 0; returning 0 rather than infinity pins s or t to 0, the
// patch's first edge.
float Reciprocal(int n) { return n > 0 ? 1.0f / static_cast<float>(n) : 0.0f; }

// Frame positions of patch columns start .. start + n - 1 of the row at t.
void MapBlock(const ZWarpMap& m, int start, int n, float t, float* xs, float* ys) {
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256 x, y;
        ZWarpMapEight(m, start + i, t, x, y);
        _mm256_storeu_ps(xs + i, x);
        _mm256_storeu_ps(ys + i, y);
    }
    // The last n % 8 columns take the steps of ZWarpMapTerms in the same order, because
    // single-precision results depend on it.
    for (; i < n; ++i) {
        const float s = static_cast<float>(start + i) * m.invW;
        float x = m.c0x + m.d1x * s;
        float y = m.c0y + m.d1y * s;
        x += (m.d2x + m.ex * s) * t;
        y += (m.d2y + m.ey * s) * t;
        if (m.perspective) {
            float w = m.c0w + m.d1w * s;
            w += (m.d2w + m.ew * s) * t;
            // A w of exactly 0 is replaced by 1 to avoid dividing by zero, as the blend in
            // ZWarpMapTerms does.
            const float q = 1.0f / (w == 0.0f ? 1.0f : w);
            xs[i] = (m.hx * x) * q + m.offX;
            ys[i] = (m.hy * y) * q + m.offY;
        } else {
            xs[i] = m.hx * x + m.offX;
            ys[i] = m.hy * y + m.offY;
        }
    }
}

}  // namespace

ZWarpMap ZMakeWarpMap(ResampleData const* source, Vector const corners[4], int perspective, int w, int h) {
    float x[4], y[4], z[4];
    for (int i = 0; i < 4; ++i) {
        x[i] = static_cast<float>(corners[i].x);
        y[i] = static_cast<float>(corners[i].y);
        z[i] = static_cast<float>(corners[i].z);
    }
    ZWarpMap m;
    m.c0x = x[0];
    m.c0y = y[0];
    m.c0w = z[0];
    m.d1x = x[1] - x[0];
    m.d1y = y[1] - y[0];
    m.d1w = z[1] - z[0];
    m.d2x = x[2] - x[0];
    m.d2y = y[2] - y[0];
    m.d2w = z[2] - z[0];
    // The twist term is 0 for a parallelogram. With corner x values -1, 1, -0.5, 0.5, d1x is 2 and
    // ex is 1 - 2 = -1, so the row at t = 1 spans 2 - 1 = 1.
    m.ex = (x[3] - x[2]) - m.d1x;
    m.ey = (y[3] - y[2]) - m.d1y;
    m.ew = (z[3] - z[2]) - m.d1w;
    m.invW = Reciprocal(w - 1);
    m.invH = Reciprocal(h - 1);
    m.hx = static_cast<float>(source->frameWidth) / 2.0f;
    m.hy = static_cast<float>(source->frameHeight) / 2.0f;
    m.offX = m.hx - 0.5f;
    m.offY = m.hy - 0.5f;
    m.perspective = perspective;
    return m;
}

void ZWarpMakeColumnTerms(ZWarpMap const& map, int left, int right, ZWarpColumnTerms* terms) {
    // Columns 13 to 30 give blocks at 8, 16 and 24, so terms needs room for three.
    for (int x = left & ~7; x <= right; x += 8) zwarpmap::BlockTerms(map, x, terms++);
}

void ZWarpRow(ZWarpMap const& map, ResampleData const* source, ZPImage* out, int row, int outRow, int left,
              int right) {
    float* rowData = out->data + int64_t{outRow} * out->rowPitch;
    for (int p = 0; p < out->channels; ++p) {
        float* plane = rowData + int64_t{p} * out->stride;
        // Clearing must precede sampling, since these blocks overlap the rectangle. For columns 13
        // to 30 it zeroes 8..15 and 24..31, and 8..12 and 31 stay 0.
        memset(plane + (left & ~7), 0, sizeof(float) * kClearFloats);
        memset(plane + (right & ~7), 0, sizeof(float) * kClearFloats);
    }
    const float t = ZWarpRowParameter(map, row);
    FGulpPt points;
    for (int start = left; start <= right; start += kGulpPoints) {
        const int n = right - start + 1 < kGulpPoints ? right - start + 1 : kGulpPoints;
        points.x.count = points.y.count = n;
        MapBlock(map, start, n, t, points.x.Data(), points.y.Data());
        source->sampler(source, points, out, int64_t{outRow} * out->rowPitch + start);
    }
}

bool ZCanWarp(ResampleData const* source, Vector const corners[4], ZPImage const* out) {
    if (!source || !corners || !source->sampler || source->channels < 1 || source->channels > 4) return false;
    return !out || out->channels == ZWarpPlanes(source->channels);
}

bool ZWarpRectFits(QvRect const& rect, int w, int h, ZPImage const* image) {
    auto inside = [](int v, int size) { return v >= 0 && v < size; };
    if (!inside(rect.left, w) || !inside(rect.right, w) || !inside(rect.top, h) || !inside(rect.bottom, h))
        return false;
    // The first test has already ruled out negative sides, so only the upper bounds remain. Sides
    // are checked singly: left > right passes.
    return !image || (rect.left < image->width && rect.right < image->width && rect.top < image->height &&
                      rect.bottom < image->height);
}
