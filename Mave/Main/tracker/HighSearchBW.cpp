// The spot search: the disc-weighted grey sum of every candidate window, darkest or brightest wins.

#include <emmintrin.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

#include "Mave/Main/image/SubImage.h"
#include "Mave/Main/numerics/QvRect.h"
#include "Mave/Main/numerics/RowKernels.h"
#include "Mave/Main/tracker/SearchPeak.h"
#include "Mave/Main/tracker/TrackerAccess.h"
#include "Mave/Main/tracker/TrackerCache.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kBlocksPerFlush = 16384;  // each block of 8 adds at most 2 x 65535 to a 32-bit lane

// The cache's disc for a w x h window, rebuilt when its size differs: a cosine bell of weights in
// 1/65535 that falls to 0 at the ellipse touching the window's edges. False when memory runs out.
bool EnsureDisc(TrackerCache& cache, int w, int h) {
    if (cache.disc && cache.discWidth == w && cache.discHeight == h) return true;
    cache.ReleaseDisc();
    const int stride = (w + 7) & ~7;
    auto* disc = static_cast<uint16_t*>(std::calloc(static_cast<size_t>(stride) * h, sizeof(uint16_t)));
    if (!disc) return false;
    double total = 0;
    for (int d = 0; d < h; ++d) {
        const double ry = (2.0 * d + 2) / (h + 1) - 1;
        for (int j = 0; j < w; ++j) {
            const double rx = (2.0 * j + 2) / (w + 1) - 1;
            const double r = std::sqrt(rx * rx + ry * ry);
            if (r > 1) continue;
            const auto weight = static_cast<uint16_t>(std::rint(std::cos(r * kPi / 2) * 65535));
            disc[static_cast<size_t>(d) * stride + j] = weight;
            total += weight;
        }
    }
    cache.disc = disc;
    cache.discWidth = w;
    cache.discHeight = h;
    cache.discStride = stride;
    cache.discSum = total * 65535 / 65536;
    return true;
}

// Σ (grey[i] · weight[i]) >> 16 over n values, n a multiple of 8.
int64_t WeightedRow(const uint16_t* grey, const uint16_t* weight, int n) {
    const __m128i zero = _mm_setzero_si128();
    int64_t total = 0;
    for (int i = 0; i < n;) {
        __m128i lanes = zero;
        for (int blocks = 0; blocks < kBlocksPerFlush && i < n; ++blocks, i += 8) {
            const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(grey + i));
            const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weight + i));
            const __m128i high = _mm_mulhi_epu16(g, w);
            lanes = _mm_add_epi32(
                lanes, _mm_add_epi32(_mm_unpacklo_epi16(high, zero), _mm_unpackhi_epi16(high, zero)));
        }
        alignas(16) uint32_t sums[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(sums), lanes);
        total += int64_t{sums[0]} + sums[1] + sums[2] + sums[3];
    }
    return total;
}

}  // namespace

int TrackerAccess::HighSearchBW(SubImage* search, const QvRect& box, QvPoint& offset, double& fom,
                                double sign, TrackerCache* cache) {
    if (!search || !cache) return 0;
    const int w = box.right - box.left, h = box.bottom - box.top;
    if (w < 1 || h < 1) return 0;
    const int nx = search->width - w, ny = search->height - h;
    const auto grid = NewScoreGrid<double>(nx, ny);
    if (!grid || !EnsureDisc(*cache, w, h)) return 0;

    // Grey rows padded with zeros, long enough for a whole disc row at every candidate.
    const int greyStride = (search->width + 15) & ~7;
    std::unique_ptr<uint16_t[]> grey(new (std::nothrow)
                                         uint16_t[static_cast<size_t>(greyStride) * search->height]());
    if (!grey) return 0;
    for (int y = 0; y < search->height; ++y)
        MakeGray(search->pixels + search->offset + static_cast<int64_t>(y) * search->stride,
                 grey.get() + static_cast<size_t>(y) * greyStride, search->width);

    const double direction = sign < 0 ? -1 : 1;
    for (int y = 0; y < ny; ++y)
        for (int x = 0; x < nx; ++x) {
            int64_t sum = 0;
            for (int d = 0; d < h; ++d)
                sum +=
                    WeightedRow(grey.get() + static_cast<size_t>(y + d) * greyStride + x,
                                cache->disc + static_cast<size_t>(d) * cache->discStride, cache->discStride);
            grid[static_cast<size_t>(y) * nx + x] = direction * double(sum);
        }
    double best = 0;
    const int result = SearchPeak<double>(grid.get(), nx, ny, 1e30, offset, best);
    if (result) fom = cache->discSum > 0 ? std::fabs(best) / cache->discSum : 0;
    return result;
}
