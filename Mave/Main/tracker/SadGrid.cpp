#include "Mave/Main/tracker/SadGrid.h"

#include <immintrin.h>

#include <cstdlib>

#include "Mave/Base/CpuFeatures.h"
#include "Mave/Main/image/SubImage.h"

namespace {

// Pairs of pixels per flush of the 32-bit lanes: each pair adds at most 2 x 65535 to a lane.
constexpr int kPairsPerFlush = 16384;

int64_t LaneSum32(__m128i v) {
    alignas(16) uint32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), v);
    return int64_t{lanes[0]} + lanes[1] + lanes[2] + lanes[3];
}

__m128i AbsDiffWords(__m128i a, __m128i b) {
    return _mm_or_si128(_mm_subs_epu16(a, b), _mm_subs_epu16(b, a));
}

const Pixel* RowOf(const SubImage& image, int y) {
    return image.pixels + image.offset + static_cast<int64_t>(y) * image.stride;
}

const uint8_t* RowOf(const LowImage& image, int y) {
    return image.pixels + static_cast<int64_t>(y) * image.stride * 3;
}

// Sixteen bytes at a time with the processor's sum of absolute differences.
int64_t SadBytes(const uint8_t* a, const uint8_t* b, int n) {
    __m128i sums = _mm_setzero_si128();
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        sums = _mm_add_epi64(sums, _mm_sad_epu8(va, vb));
    }
    int64_t total = _mm_cvtsi128_si64(sums) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums));
    for (; i < n; ++i) total += std::abs(int(a[i]) - int(b[i]));
    return total;
}

// Two pixels (eight words) at a time, the fourth word of each masked out; b read backwards when
// mirrored (a pixel is 64 bits, so swapping the halves of a pair reverses it).
template <bool mirrored>
int64_t SadPixels(const Pixel* a, const Pixel* b, int n) {
    const __m128i channels = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
    const __m128i zero = _mm_setzero_si128();
    int64_t total = 0;
    int i = 0;
    while (i + 2 <= n) {
        __m128i lanes = zero;
        for (int pairs = 0; pairs < kPairsPerFlush && i + 2 <= n; ++pairs, i += 2) {
            const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
            __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mirrored ? b + n - 2 - i : b + i));
            if (mirrored) vb = _mm_shuffle_epi32(vb, _MM_SHUFFLE(1, 0, 3, 2));
            const __m128i d = _mm_and_si128(AbsDiffWords(va, vb), channels);
            lanes =
                _mm_add_epi32(lanes, _mm_add_epi32(_mm_unpacklo_epi16(d, zero), _mm_unpackhi_epi16(d, zero)));
        }
        total += LaneSum32(lanes);
    }
    if (i < n) {
        const Pixel& other = mirrored ? b[n - 1 - i] : b[i];
        for (int c = 0; c < 3; ++c) total += std::abs(int(a[i].c[c]) - int(other.c[c]));
    }
    return total;
}

// The same four pixels at a time, flushed twice as often since the two halves of a lane are added;
// the last pixels go through the two-pixel loop.
template <bool mirrored>
__attribute__((target("avx2"))) int64_t SadPixels_AVX2(const Pixel* a, const Pixel* b, int n) {
    const __m256i channels = _mm256_set_epi16(0, -1, -1, -1, 0, -1, -1, -1, 0, -1, -1, -1, 0, -1, -1, -1);
    const __m256i zero = _mm256_setzero_si256();
    int64_t total = 0;
    int i = 0;
    while (i + 4 <= n) {
        __m256i lanes = zero;
        for (int quads = 0; quads < kPairsPerFlush / 2 && i + 4 <= n; ++quads, i += 4) {
            const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
            __m256i vb =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mirrored ? b + n - 4 - i : b + i));
            if (mirrored) vb = _mm256_permute4x64_epi64(vb, _MM_SHUFFLE(0, 1, 2, 3));
            const __m256i d = _mm256_and_si256(
                _mm256_or_si256(_mm256_subs_epu16(va, vb), _mm256_subs_epu16(vb, va)), channels);
            lanes = _mm256_add_epi32(
                lanes, _mm256_add_epi32(_mm256_unpacklo_epi16(d, zero), _mm256_unpackhi_epi16(d, zero)));
        }
        total += LaneSum32(_mm_add_epi32(_mm256_castsi256_si128(lanes), _mm256_extracti128_si256(lanes, 1)));
    }
    return total + SadPixels<mirrored>(a + i, mirrored ? b : b + i, n - i);
}

// The widest form the processor has.
template <bool mirrored>
int64_t SadPixelsBest(const Pixel* a, const Pixel* b, int n) {
    return cpu_features & kCpuAvx2 ? SadPixels_AVX2<mirrored>(a, b, n) : SadPixels<mirrored>(a, b, n);
}

// Fills the grid in row-major order. The middle candidate, where the search is centred, is summed first:
// the lowest sum is at most its sum. A candidate whose partial sum passes that bound, or reaches the best
// complete sum scored before it, cannot be the first of the lowest sum, so it is left unfinished; the
// best's four neighbours are then completed for the parabola. rowSum(x, y, r) is the sum of row r of the
// window at (x, y).
template <class Score, class RowSum>
void FillSadGrid(int nx, int ny, int rows, Score unfinished, const RowSum& rowSum, Score* grid) {
    const auto full = [&](int x, int y) {
        int64_t sum = 0;
        for (int r = 0; r < rows; ++r) sum += rowSum(x, y, r);
        return sum;
    };
    const int mx = nx / 2, my = ny / 2;
    const int64_t bound = full(mx, my);
    int64_t best = INT64_MAX;
    int bx = -1, by = -1;
    for (int y = 0; y < ny; ++y)
        for (int x = 0; x < nx; ++x) {
            int64_t sum = 0;
            int r = 0;
            if (x == mx && y == my) {
                sum = bound;
                r = rows;
            }
            for (; r < rows && sum < best && sum <= bound; ++r) sum += rowSum(x, y, r);
            const bool finished = r == rows && sum <= bound;
            Score& cell = grid[static_cast<int64_t>(y) * nx + x];
            cell = finished ? Score(sum) : unfinished;
            if (finished && sum < best) {
                best = sum;
                bx = x;
                by = y;
            }
        }
    if (bx < 0) return;
    const int neighbours[4][2] = {{bx - 1, by}, {bx + 1, by}, {bx, by - 1}, {bx, by + 1}};
    for (const auto& n : neighbours) {
        if (n[0] < 0 || n[0] >= nx || n[1] < 0 || n[1] >= ny) continue;
        Score& cell = grid[static_cast<int64_t>(n[1]) * nx + n[0]];
        if (cell == unfinished) cell = Score(full(n[0], n[1]));
    }
}

}  // namespace

void LowSadGrid(const LowImage& search, const LowImage& pattern, int nx, int ny, int64_t* grid) {
    const int rowBytes = pattern.width * 3;
    FillSadGrid<int64_t>(
        nx, ny, pattern.height, INT64_MAX,
        [&](int x, int y, int r) {
            return SadBytes(RowOf(search, y + r) + 3 * x, RowOf(pattern, r), rowBytes);
        },
        grid);
}

void HighSadGrid(const SubImage& search, const SubImage& pattern, int nx, int ny, double* grid) {
    CheckCPUFeatures();
    FillSadGrid<double>(
        nx, ny, pattern.height, kUnfinishedSad,
        [&](int x, int y, int r) {
            return SadPixelsBest<false>(RowOf(search, y + r) + x, RowOf(pattern, r), pattern.width);
        },
        grid);
}

int64_t SadMirroredPixels(const Pixel* a, const Pixel* b, int n) { return SadPixelsBest<true>(a, b, n); }
