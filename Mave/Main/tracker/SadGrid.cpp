#include "Mave/Main/tracker/SadGrid.h"

#include <emmintrin.h>

#include <cstdlib>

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

}  // namespace

void LowSadGrid(const LowImage& search, const LowImage& pattern, int nx, int ny, int64_t* grid) {
    const int rowBytes = pattern.width * 3;
    for (int y = 0; y < ny; ++y)
        for (int x = 0; x < nx; ++x) {
            int64_t sum = 0;
            for (int r = 0; r < pattern.height; ++r)
                sum += SadBytes(RowOf(search, y + r) + 3 * x, RowOf(pattern, r), rowBytes);
            grid[static_cast<int64_t>(y) * nx + x] = sum;
        }
}

void HighSadGrid(const SubImage& search, const SubImage& pattern, int nx, int ny, double* grid) {
    for (int y = 0; y < ny; ++y)
        for (int x = 0; x < nx; ++x) {
            int64_t sum = 0;
            for (int r = 0; r < pattern.height; ++r)
                sum += SadPixels<false>(RowOf(search, y + r) + x, RowOf(pattern, r), pattern.width);
            grid[static_cast<int64_t>(y) * nx + x] = double(sum);
        }
}

int64_t SadMirroredPixels(const Pixel* a, const Pixel* b, int n) { return SadPixels<true>(a, b, n); }
