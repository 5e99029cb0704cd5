/*
 * Builds trimmed half kernels and convolves planar images with them, along the columns first and
 * down the rows second. ZGaussHCoef makes a kernel, and ZGFilter picks one of two drivers by image
 * size. The parallel driver finishes the whole horizontal pass into a temporary image before the
 * vertical pass starts; the serial one keeps a ring of horizontally filtered rows and writes an
 * output row as soon as its last tap row is there. Both go through FilterTaps, whose fixed order
 * of float operations makes their results agree.
 */
#include "Mave/Main/planar/ZGaussFilter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Mave/Base/ParallelServer.h"
#include "Mave/Main/numerics/RowKernels.h"
#include "Rin/AlignedMemory.h"

namespace {

// Compared with weights that are already normalised, so it is a share of the kernel's whole sum,
// not of its peak.
constexpr double kTrimWeight = 1.0 / 4096;
// The width of the widest kernel the trim leaves: its weights near the centre approach 1 / (s sqrt(pi)),
// so past this width the trim cuts more of a wider kernel, down to three equal taps.
constexpr double kWidestWidth = 1400;
constexpr int kChunkRows = 4;

// d[x] = sum over the taps tap(-half) .. tap(half) of n floats, in the filter's order: the outer
// pair first, inwards, the centre last. Half-width 0 copies the centre row.
template <class Tap>
void FilterTaps(float* d, Tap tap, const float* k, int half, int n) {
    // k is not read here and may be null; the serial driver comes this way when one of its
    // half-widths is 0.
    if (half == 0) {
        memcpy(d, tap(0), sizeof(float) * static_cast<size_t>(n));
        return;
    }
    // Float sums depend on their order, so both drivers must share this one. For half 2 the steps
    // are k[2] with taps -2 and 2, k[1] with taps -1 and 1, then k[0]; the first call starts d and
    // the later ones add to it.
    floataddscl(d, k[half], tap(-half), tap(half), n);
    for (int i = half - 1; i >= 1; --i) floataddscladd(d, k[i], tap(-i), tap(i), n);
    floatscladd(d, k[0], tap(0), n);
}

// Planes are interleaved by row: stride floats lead to the next plane of the same row, rowPitch
// floats to the next row. The products are 64-bit so that large images do not overflow int.
float* PlaneRow(const ZPImage* image, int y, int plane) {
    return image->data + int64_t{y} * image->rowPitch + int64_t{plane} * image->stride;
}

void ClearSpare(float* planeRow, int width, int stride) {
    std::fill(planeRow + width, planeRow + stride, 0.0f);
}

// The result of width x height with src's planes, levels, frame size and shifted origin; or null.
ZPImage* NewResult(const ZPImage* src, int width, int height, int hHalf, int vHalf) {
    ZPImage* out = NewZPImage(width, height, src->channels);
    if (!out) return nullptr;
    out->clipLevel = src->clipLevel;
    out->whiteLevel = src->whiteLevel;
    out->frameWidth = src->frameWidth;
    out->frameHeight = src->frameHeight;
    out->originX = src->originX + hHalf;
    out->originY = src->originY + vHalf;
    return out;
}

// The cases every form refuses.
bool Filterable(const ZPImage* src, const float* hK, int hHalf, const float* vK, int vHalf) {
    if (!src || hHalf < 0 || vHalf < 0 || (hHalf == 0 && vHalf == 0)) return false;
    if ((hHalf > 0 && !hK) || (vHalf > 0 && !vK)) return false;
    // 64-bit because 2 * half can overflow int. Width 5 with half-width 2 leaves one column and
    // passes; width 4 leaves none and is refused.
    return int64_t{src->width} - 2 * int64_t{hHalf} > 0 && int64_t{src->height} - 2 * int64_t{vHalf} > 0;
}

// Horizontal pass: destination rows from the source rows of the same index.
class ZHI2IFiltTask : public ParallelTask {
  public:
    ZHI2IFiltTask(const ZPImage* src, ZPImage* dst, const float* k, int half)
        : src_(src), dst_(dst), k_(k), half_(half) {}
    void Run(int first, int count, int) override {
        for (int y = first; y < first + count; ++y)
            for (int p = 0; p < src_->channels; ++p) {
                // Starting half_ columns in makes tap -half_ of destination column 0 read source
                // column 0, and tap half_ of the last column read the last source column.
                const float* centre = PlaneRow(src_, y, p) + half_;
                float* d = PlaneRow(dst_, y, p);
                FilterTaps(
                    d, [centre](int i) { return centre + i; }, k_, half_, dst_->width);
                ClearSpare(d, dst_->width, dst_->stride);
            }
    }

  private:
    const ZPImage* src_;
    ZPImage* dst_;
    const float* k_;
    int half_;
};

// Vertical pass: destination row y from source rows y .. y + 2 half.
class ZVI2IFiltTask : public ParallelTask {
  public:
    ZVI2IFiltTask(const ZPImage* src, ZPImage* dst, const float* k, int half)
        : src_(src), dst_(dst), k_(k), half_(half) {}
    void Run(int first, int count, int) override {
        const int64_t pitch = src_->rowPitch;
        for (int y = first; y < first + count; ++y)
            for (int p = 0; p < src_->channels; ++p) {
                const float* centre = PlaneRow(src_, y + half_, p);
                float* d = PlaneRow(dst_, y, p);
                FilterTaps(
                    d, [centre, pitch](int i) { return centre + i * pitch; }, k_, half_, dst_->width);
                ClearSpare(d, dst_->width, dst_->stride);
            }
    }

  private:
    const ZPImage* src_;
    ZPImage* dst_;
    const float* k_;
    int half_;
};

}  // namespace

float* ZGaussHCoef(double s, int* halfWidth) {
    // With s at 0, n is 0 and the loop that divides by s does not run.
    if (!std::isfinite(s) || !(s > 0.0)) s = 0;
    s = std::min(s, kWidestWidth);
    const int n = static_cast<int>(std::nearbyint(3.1 * s));
    float* k = new float[n + 1];
    k[0] = 1.0f;
    double sum = 1.0;
    for (int i = 1; i <= n; ++i) {
        const double q = i / s;
        k[i] = static_cast<float>(std::exp(-(q * q)));
        sum += 2.0 * k[i];
    }
    const double norm = 1.0 / sum;
    for (int i = 0; i <= n; ++i) k[i] = static_cast<float>(k[i] * norm);
    int kept = n;
    if (n > 1) {
        // The sum of what is kept, both sides counted. For s = 1, n is 3 and the weights are about
        // 0.564, 0.208, 0.0103 and 0.00007; the last is cut, so kept becomes 2 and total about
        // 0.99986.
        double total = 1.0;
        while (kept > 1 && k[kept] < kTrimWeight) total -= 2.0 * k[kept--];
        if (total != 1.0) {
            const double renorm = 1.0 / total;
            for (int i = 0; i <= kept; ++i) k[i] = static_cast<float>(k[i] * renorm);
        }
    }
    *halfWidth = kept;
    return k;
}

ZPImage* ZGFilter(ZPImage const* src, float* hKernel, int hHalf, float* vKernel, int vHalf) {
    if (!src) return nullptr;
    if (src->width >= 32 || src->height >= 32) return ZParGFilter(src, hKernel, hHalf, vKernel, vHalf);
    return ZSerGFilter(src, hKernel, hHalf, vKernel, vHalf);
}

ZPImage* ZParGFilter(ZPImage const* src, float* hKernel, int hHalf, float* vKernel, int vHalf) {
    if (!Filterable(src, hKernel, hHalf, vKernel, vHalf)) return nullptr;
    const int width = src->width - 2 * hHalf, height = src->height - 2 * vHalf;
    const ZPImage* across = src;
    ZPImage* horizontal = nullptr;
    if (hHalf > 0) {
        // Keeps the full source height, since the vertical pass still needs the 2 * vHalf extra
        // rows.
        horizontal = NewResult(src, width, src->height, hHalf, 0);
        if (!horizontal) return nullptr;
        ZHI2IFiltTask task(src, horizontal, hKernel, hHalf);
        RunParallelTask(&task, 0, src->height, kChunkRows);
        if (vHalf == 0) return horizontal;
        across = horizontal;
    }
    // Made from src, not from the temporary image, so that the whole origin shift is applied once.
    // vHalf is above 0 here: two zeros were refused and the horizontal-only case has returned.
    ZPImage* out = NewResult(src, width, height, hHalf, vHalf);
    if (out) {
        ZVI2IFiltTask task(across, out, vKernel, vHalf);
        RunParallelTask(&task, 0, height, kChunkRows);
    }
    delete horizontal;
    return out;
}

ZPImage* ZSerGFilter(ZPImage const* src, float* hKernel, int hHalf, float* vKernel, int vHalf) {
    if (!Filterable(src, hKernel, hHalf, vKernel, vHalf)) return nullptr;
    const int width = src->width - 2 * hHalf, height = src->height - 2 * vHalf;
    // A power of two, so that row & mask picks the slot, and large enough for the 2 * vHalf + 1
    // rows of one output row: vHalf 3 needs 7 and gets 8, vHalf 4 needs 9 and gets 16.
    int ringRows = 8;
    while (ringRows <= 2 * vHalf + 1) ringRows *= 2;
    const int64_t ringStride = (width + 7) & ~7;
    const int64_t ringBytes = ringRows * ringStride * int64_t{sizeof(float)};
    // The allocation size is cast to 32 bits below; a larger one would be cut short.
    if (ringBytes > UINT32_MAX) return nullptr;
    float* ring = static_cast<float*>(_aligned_malloc(static_cast<uint32_t>(ringBytes), 64));
    ZPImage* out = ring ? NewResult(src, width, height, hHalf, vHalf) : nullptr;
    if (!out) {
        _aligned_free(ring);
        return nullptr;
    }
    const int mask = ringRows - 1;
    auto slot = [&](int row) { return ring + (row & mask) * ringStride; };
    for (int p = 0; p < src->channels; ++p) {
        auto across = [&](int row) {
            const float* centre = PlaneRow(src, row, p) + hHalf;
            FilterTaps(
                slot(row), [centre](int i) { return centre + i; }, hKernel, hHalf, width);
        };
        // Fills all but the last tap row of output row 0, so that the loop below adds one row per
        // output row. The ring starts afresh for each plane.
        for (int row = 0; row < 2 * vHalf; ++row) across(row);
        for (int y = 0; y < height; ++y) {
            // Overwrites a row above y, which no later output row reads. With vHalf 1 and 8 slots,
            // y = 6 puts row 8 over row 0 and then reads rows 6 to 8.
            across(y + 2 * vHalf);
            float* d = PlaneRow(out, y, p);
            const int centre = y + vHalf;
            FilterTaps(
                d, [&](int i) { return slot(centre + i); }, vKernel, vHalf, width);
            ClearSpare(d, width, out->stride);
        }
    }
    _aligned_free(ring);
    return out;
}
