/*
 * Resamples an image through a lens map by choosing a kernel once per call and then running it row
 * by row. warp checks the views, clips the rectangle and packs the output side into a Job.
 * Switches on depth, channel count and filter then pick the template instance, and WarpRows asks
 * the map for a row of source positions and hands them to the kernel. The table filters need their
 * global weights built beforehand; without them the call is refused before anything is written.
 */
#include "libquorvista/ImageWarp.h"

#include <algorithm>
#include <type_traits>
#include <vector>

#include "Mave/Base/CpuFeatures.h"
#include "Mave/Main/lens/WarpFilterTables.h"
#include "libquorvista/WarpKernels.h"

namespace QuorvistaLib {
namespace {

using namespace warpkernels;

// The tables never change once built; their entry data are derived on first use.
template <int Taps, int Floats, std::atomic<const float*>& Global>
const Table<Taps, Floats>* TableOf() {
    // The acquire load lets this thread see the weights written before a release store of the
    // pointer.
    const float* weights = Global.load(std::memory_order_acquire);
    if (!weights) return nullptr;
    // Each combination of template arguments has its own static table, made once even when several
    // threads arrive together. The null test must come first, or a table would be constructed from
    // a null pointer and kept for good.
    static const Table<Taps, Floats> table(weights);
    return &table;
}

// What stays the same for all rows of one call: the map, the output layout, the clipped rectangle
// and the limits. It only borrows the map and the pixels, so both must outlive the call.
struct Job {
    const LensMapImpl* map;
    uint8_t* dst;
    int64_t dstRowBytes;
    int dstPixelBytes;
    PixelRect rect;
    __m128 maxValue;
    bool copies;
};

// Per row: the source positions of the whole run first, then the samples.
template <class Kernel>
void WarpRows(const Job& job, const Kernel& kernel) {
    const int width = job.rect.x1 - job.rect.x0;
    // Two floats for each pixel of the run. The buffer belongs to this call, so concurrent calls
    // for disjoint rectangles do not share it.
    std::vector<float> scratch(size_t(width) * 2);
    for (int y = job.rect.y0; y < job.rect.y1; ++y) {
        const float* from = job.map->sourceRow(y, job.rect.x0, job.rect.x1, scratch.data());
        // The row offset is computed in 64 bits, since dstRowBytes is an int64_t; a negative row
        // distance steps upwards in memory.
        uint8_t* out = job.dst + y * job.dstRowBytes + int64_t(job.rect.x0) * job.dstPixelBytes;
        kernel.run(from, width, Output{out, job.maxValue, job.copies});
    }
}

template <class IO, int Taps, int Floats>
bool WarpTable(const Job& job, const Source& src, const Table<Taps, Floats>* table) {
    if (!table) return false;
    WarpRows(job, TableKernel<IO, Taps, Floats>{src, table});
    return true;
}

template <class Pix, int Channels>
bool WarpPixels(const Job& job, LensFilter filter, const Source& src) {
    using IO = PixelIO<Pix, Channels>;
    switch (filter) {
        case LensFilter::Nearest:
            // The flag asks for the eight-wide path: four channels of 8 bits or float, a CPU with
            // AVX2 and a source that NearestEightWide accepts.
            WarpRows(job, NearestKernel<IO>{src, !std::is_same<Pix, uint16_t>::value && Channels == 4 &&
                                                     (cpu_features & kCpuAvx2) && NearestEightWide(src)});
            return true;
        case LensFilter::Bilinear:
            // Here the wide path is for four 8-bit channels only, and Offsets32 must accept the
            // source.
            WarpRows(job, BilinearKernel<IO>{src, std::is_same<Pix, uint8_t>::value && Channels == 4 &&
                                                      (cpu_features & kCpuAvx2) && Offsets32(src)});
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

// Only a zero row distance is refused; a negative one, as in a bottom-up image, passes.
bool UsableView(const ImageView& v) { return v.data && v.width > 0 && v.height > 0 && v.rowBytes != 0; }

bool KnownFilter(LensFilter f) { return int(f) >= 0 && int(f) <= int(LensFilter::MitchellNetravali); }

// Asked before any pixel is written. Nearest and bilinear use no weight table and so count as
// built.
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
    // For an output 100 wide, columns -10 to 120 become 0 to 100.
    r.x0 = std::max(r.x0, 0);
    r.y0 = std::max(r.y0, 0);
    r.x1 = std::min(r.x1, dst.width);
    r.y1 = std::min(r.y1, dst.height);
    if (r.x0 >= r.x1 || r.y0 >= r.y1) return true;

    const int channels = dst.layout == 1 ? 4 : 3;
    const int channelBytes = src.depth == 0 ? 1 : src.depth == 1 ? 2 : 4;
    const int pixelBytes = channels * channelBytes;
    const Source source{src.data, src.rowBytes, src.width, src.height};
    const float typeMax = src.depth == 0 ? 255.0f : 65535.0f;
    // True when the limits cannot cut any value of the integer type. A 16-bit output limited to
    // 1023 gives false, as does any float image, for which typeMax has no meaning.
    const bool copies = src.depth < 2 && dst.maxValue >= typeMax && dst.alphaMax >= typeMax;
    const Job job{&map.impl(), dst.data, dst.rowBytes,
                  pixelBytes,  r,        _mm_setr_ps(dst.maxValue, dst.maxValue, dst.maxValue, dst.alphaMax),
                  copies};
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
