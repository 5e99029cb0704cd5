#include "libquorvista/ImageWarp.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Mave/Main/lens/WarpFilterTables.h"

namespace QuorvistaLib {
namespace {

// Channels travel in the four lanes of a float vector (R, G, B, A; lane 3 unused for RGB), so every
// channel accumulates in float in the same order as a scalar loop would.

template <class Pix, int Channels>
struct PixelIO;

template <int Channels>
struct PixelIO<uint8_t, Channels> {
    static __m128 load(const uint8_t* p) {
        uint32_t bits = 0;
        std::memcpy(&bits, p, Channels);
        return _mm_cvtepi32_ps(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(int(bits))));
    }
    static void store(uint8_t* p, __m128 v, __m128 maxValue) {
        v = _mm_add_ps(_mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), maxValue), _mm_set1_ps(0.5f));
        const __m128i words = _mm_packus_epi32(_mm_cvttps_epi32(v), _mm_setzero_si128());
        const uint32_t bits = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
        std::memcpy(p, &bits, Channels);
    }
};

template <int Channels>
struct PixelIO<uint16_t, Channels> {
    static __m128 load(const uint8_t* p) {
        uint64_t bits = 0;
        std::memcpy(&bits, p, Channels * 2);
        return _mm_cvtepi32_ps(_mm_cvtepu16_epi32(_mm_cvtsi64_si128(int64_t(bits))));
    }
    static void store(uint8_t* p, __m128 v, __m128 maxValue) {
        v = _mm_add_ps(_mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), maxValue), _mm_set1_ps(0.5f));
        const __m128i words = _mm_packus_epi32(_mm_cvttps_epi32(v), _mm_setzero_si128());
        const uint64_t bits = uint64_t(_mm_cvtsi128_si64(words));
        std::memcpy(p, &bits, Channels * 2);
    }
};

template <>
struct PixelIO<float, 4> {
    static __m128 load(const uint8_t* p) { return _mm_loadu_ps(reinterpret_cast<const float*>(p)); }
    // Limited from above only; a NaN passes (min returns its second operand then).
    static void store(uint8_t* p, __m128 v, __m128 maxValue) {
        _mm_storeu_ps(reinterpret_cast<float*>(p), _mm_min_ps(maxValue, v));
    }
};

template <>
struct PixelIO<float, 3> {
    static __m128i mask() { return _mm_setr_epi32(-1, -1, -1, 0); }
    static __m128 load(const uint8_t* p) { return _mm_maskload_ps(reinterpret_cast<const float*>(p), mask()); }
    static void store(uint8_t* p, __m128 v, __m128 maxValue) {
        _mm_maskstore_ps(reinterpret_cast<float*>(p), mask(), _mm_min_ps(maxValue, v));
    }
};

struct Source {
    const uint8_t* data;
    int64_t rowBytes;
    int width;
    int height;
    int pixelBytes;

    const uint8_t* pixel(int x, int y) const { return data + y * rowBytes + int64_t(x) * pixelBytes; }
};

// A position this far outside the source has every tap outside it, whatever the filter; checking
// first keeps the conversions to integers in range (and turns NaN into "outside").
bool FarOutside(const Source& s, float sx, float sy) {
    return !(sx > -8.0f && sx < float(s.width) + 8.0f && sy > -8.0f && sy < float(s.height) + 8.0f);
}

template <class IO>
struct NearestSampler {
    Source src;

    __m128 operator()(float sx, float sy) const {
        if (FarOutside(src, sx, sy)) return _mm_setzero_ps();
        // Half away from zero; exact in double for any float.
        const int x = int(std::trunc(double(sx) + std::copysign(0.5, double(sx))));
        const int y = int(std::trunc(double(sy) + std::copysign(0.5, double(sy))));
        if (x < 0 || y < 0 || x >= src.width || y >= src.height) return _mm_setzero_ps();
        return IO::load(src.pixel(x, y));
    }
};

template <class IO>
struct BilinearSampler {
    Source src;

    __m128 operator()(float sx, float sy) const {
        if (FarOutside(src, sx, sy)) return _mm_setzero_ps();
        const float fx0 = std::floor(sx), fy0 = std::floor(sy);
        const float fx = sx - fx0, fy = sy - fy0;
        const int x0 = int(fx0), y0 = int(fy0);
        const float w[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
        __m128 acc = _mm_setzero_ps();
        float sum = 0;
        for (int t = 0; t < 4; ++t) {
            const int x = x0 + (t & 1), y = y0 + (t >> 1);
            if (x < 0 || y < 0 || x >= src.width || y >= src.height) continue;
            acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(w[t]), IO::load(src.pixel(x, y))));
            sum += w[t];
        }
        if (sum > 0 && sum < 1) acc = _mm_div_ps(acc, _mm_set1_ps(sum));
        return acc;
    }
};

// What a table entry gives when all its taps lie inside the source: the weight sum in tap order, and
// whether the sum is divided out and whether some weights are exactly zero (skipped).
struct EntryInfo {
    float sum;
    bool divide;
    bool hasZero;
};

bool DividesBySum(float sum) { return sum > 0 && std::fabs(double(sum) - 1.0) > 0.000001; }

template <int Taps, int Floats>
struct Table {
    const float* weights;
    EntryInfo info[kWarpPhases * kWarpPhases];

    explicit Table(const float* table) : weights(table) {
        for (int e = 0; e < kWarpPhases * kWarpPhases; ++e) {
            float sum = 0;
            bool hasZero = false;
            for (int i = 0; i < Taps * Taps; ++i) {
                const float w = table[e * Floats + i];
                if (w == 0)
                    hasZero = true;
                else
                    sum += w;
            }
            info[e] = {sum, DividesBySum(sum), hasZero};
        }
    }
};

// The tables never change once built; their entry data are derived on first use.
template <int Taps, int Floats, std::atomic<const float*>& Global>
const Table<Taps, Floats>* TableOf() {
    const float* weights = Global.load(std::memory_order_acquire);
    if (!weights) return nullptr;
    static const Table<Taps, Floats> table(weights);
    return &table;
}

template <class IO, int Taps, int Floats>
struct TableSampler {
    Source src;
    const Table<Taps, Floats>* table;
    static constexpr int kFirst = -(Taps / 2 - 1);

    __m128 operator()(float sx, float sy) const {
        if (FarOutside(src, sx, sy)) return _mm_setzero_ps();
        const float fx0 = std::floor(sx), fy0 = std::floor(sy);
        const int px = std::min(int((sx - fx0) * 64), 63), py = std::min(int((sy - fy0) * 64), 63);
        const int entry = py * kWarpPhases + px;
        const float* w = table->weights + entry * Floats;
        const int x0 = int(fx0) + kFirst, y0 = int(fy0) + kFirst;
        if (x0 >= 0 && y0 >= 0 && x0 + Taps <= src.width && y0 + Taps <= src.height) {
            const EntryInfo& info = table->info[entry];
            const __m128 acc = info.hasZero ? inside<true>(w, x0, y0) : inside<false>(w, x0, y0);
            return info.divide ? _mm_div_ps(acc, _mm_set1_ps(info.sum)) : acc;
        }
        return nearEdge(w, x0, y0);
    }

    template <bool SkipZeros>
    __m128 inside(const float* w, int x0, int y0) const {
        __m128 acc = _mm_setzero_ps();
        const uint8_t* row = src.pixel(x0, y0);
        for (int r = 0; r < Taps; ++r, row += src.rowBytes) {
            for (int c = 0; c < Taps; ++c) {
                const __m128 wv = _mm_set1_ps(w[r * Taps + c]);
                __m128 term = _mm_mul_ps(wv, IO::load(row + c * src.pixelBytes));
                if (SkipZeros) term = _mm_and_ps(term, _mm_cmpneq_ps(wv, _mm_setzero_ps()));
                acc = _mm_add_ps(acc, term);
            }
        }
        return acc;
    }

    __m128 nearEdge(const float* w, int x0, int y0) const {
        __m128 acc = _mm_setzero_ps();
        float sum = 0;
        for (int r = 0; r < Taps; ++r) {
            const int y = y0 + r;
            if (y < 0 || y >= src.height) continue;
            for (int c = 0; c < Taps; ++c) {
                const int x = x0 + c;
                const float wt = w[r * Taps + c];
                if (x < 0 || x >= src.width || wt == 0) continue;
                acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(wt), IO::load(src.pixel(x, y))));
                sum += wt;
            }
        }
        return DividesBySum(sum) ? _mm_div_ps(acc, _mm_set1_ps(sum)) : acc;
    }
};

struct Job {
    const LensMapImpl* map;
    uint8_t* dst;
    int64_t dstRowBytes;
    int dstPixelBytes;
    PixelRect rect;
    __m128 maxValue;
};

template <class IO, class Sampler>
void WarpRows(const Job& job, const Sampler& sample) {
    const int width = job.rect.x1 - job.rect.x0;
    std::vector<float> scratch(size_t(width) * 2);
    for (int y = job.rect.y0; y < job.rect.y1; ++y) {
        const float* from = job.map->sourceRow(y, job.rect.x0, job.rect.x1, scratch.data());
        uint8_t* out = job.dst + y * job.dstRowBytes + int64_t(job.rect.x0) * job.dstPixelBytes;
        for (int x = 0; x < width; ++x, out += job.dstPixelBytes)
            IO::store(out, sample(from[2 * x], from[2 * x + 1]), job.maxValue);
    }
}

template <class IO, int Taps, int Floats>
bool WarpTable(const Job& job, const Source& src, const Table<Taps, Floats>* table) {
    if (!table) return false;
    WarpRows<IO>(job, TableSampler<IO, Taps, Floats>{src, table});
    return true;
}

template <class Pix, int Channels>
bool WarpPixels(const Job& job, LensFilter filter, const Source& src) {
    using IO = PixelIO<Pix, Channels>;
    switch (filter) {
        case LensFilter::Nearest:
            WarpRows<IO>(job, NearestSampler<IO>{src});
            return true;
        case LensFilter::Bilinear:
            WarpRows<IO>(job, BilinearSampler<IO>{src});
            return true;
        case LensFilter::Lanczos2:
            return WarpTable<IO>(job, src, TableOf<4, kLanczos2Floats, zflanc2_filter>());
        case LensFilter::Lanczos3:
            return WarpTable<IO>(job, src, TableOf<6, kLanczos3Floats, zflanc3_filter>());
        case LensFilter::MitchellNetravali:
            return WarpTable<IO>(job, src, TableOf<4, kMitchellFloats, zfmitch2_filter>());
    }
    return false;
}

template <class Pix>
bool WarpDepth(const Job& job, LensFilter filter, const Source& src, int channels) {
    return channels == 4 ? WarpPixels<Pix, 4>(job, filter, src) : WarpPixels<Pix, 3>(job, filter, src);
}

bool UsableView(const ImageView& v) { return v.data && v.width > 0 && v.height > 0 && v.rowBytes != 0; }

bool KnownFilter(LensFilter f) { return int(f) >= 0 && int(f) <= int(LensFilter::MitchellNetravali); }

bool TableBuilt(LensFilter f) {
    switch (f) {
        case LensFilter::Lanczos2:
            return zflanc2_filter.load(std::memory_order_acquire) != nullptr;
        case LensFilter::Lanczos3:
            return zflanc3_filter.load(std::memory_order_acquire) != nullptr;
        case LensFilter::MitchellNetravali:
            return zfmitch2_filter.load(std::memory_order_acquire) != nullptr;
        default:
            return true;
    }
}

}  // namespace

bool warp(const LensMap& map, LensFilter filter, const ImageView& src, const ImageView& dst,
          const PixelRect& rect) {
    if (!UsableView(src) || !UsableView(dst) || src.depth != dst.depth || src.depth < 0 || src.depth > 2 ||
        src.layout != dst.layout || !KnownFilter(filter) || !TableBuilt(filter))
        return false;
    PixelRect r = rect;
    r.x0 = std::max(r.x0, 0);
    r.y0 = std::max(r.y0, 0);
    r.x1 = std::min(r.x1, dst.width);
    r.y1 = std::min(r.y1, dst.height);
    if (r.x0 >= r.x1 || r.y0 >= r.y1) return true;

    const int channels = dst.layout == 1 ? 4 : 3;
    const int channelBytes = src.depth == 0 ? 1 : src.depth == 1 ? 2 : 4;
    const int pixelBytes = channels * channelBytes;
    const Source source{src.data, src.rowBytes, src.width, src.height, pixelBytes};
    const Job job{&map.impl(), dst.data, dst.rowBytes, pixelBytes, r,
                  _mm_setr_ps(dst.maxValue, dst.maxValue, dst.maxValue, dst.alphaMax)};
    switch (src.depth) {
        case 0:
            return WarpDepth<uint8_t>(job, filter, source, channels);
        case 1:
            return WarpDepth<uint16_t>(job, filter, source, channels);
        default:
            return WarpDepth<float>(job, filter, source, channels);
    }
}

}  // namespace QuorvistaLib
