// The separable Gaussian blurs of the whole image and of a rectangle.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Mave/Base/CpuFeatures.h"
#include "Mave/Main/image/ImgBuffer.h"
#include "Mave/Main/image/ImgCapsule.h"
#include "Mave/Main/image/ImgFactories.h"
#include "Mave/Main/numerics/RowKernels.h"
#include "Mave/Main/preproc/GaussKernel.h"
#include "Mave/Main/preproc/PrepareImpl.h"
#include "Mave/Main/preproc/StageBuffers.h"

namespace {

// Runs a separable blur over height rows of n pixels of T: across(y, row) writes the horizontally blurred
// row y into row, down(y, rows) combines the 2·rv + 1 blurred rows y - rv … y + rv (clamped to the image,
// so edge rows repeat). The blurred rows live in a ring of a power-of-two length that holds every row
// still needed.
template <class T, class Across, class Down>
void SeparableBlur(int height, int rv, int n, Across across, Down down) {
    // Doubles until the 2·rv + 1 rows of a window fit, or the whole image does: rv = 3 gives 8
    // slots, but only 4 for an image of 4 rows. A power of two lets slot() wrap with a mask.
    int length = 1;
    while (length <= 2 * rv && length < height) length <<= 1;
    std::vector<T> ring(static_cast<size_t>(length) * n);
    std::vector<T*> rows(2 * rv + 1);
    auto slot = [&](int y) { return ring.data() + static_cast<size_t>(y & (length - 1)) * n; };
    // Rows 0 … rv - 1 are blurred ahead, so the main loop adds just one new row per output row.
    for (int y = 0; y < std::min(rv, height); ++y) across(y, slot(y));
    for (int y = 0; y < height; ++y) {
        // The new row replaces row y + rv - length, which lies above the window because length
        // exceeds 2·rv; when length covers the whole height, nothing is replaced. It must be
        // written before the window is gathered, as it is the window's last row.
        if (y + rv < height) across(y + rv, slot(y + rv));
        // With rv = 2 and y = 0 the window is rows 0, 0, 0, 1, 2.
        for (int l = 0; l <= 2 * rv; ++l) rows[l] = slot(std::clamp(y - rv + l, 0, height - 1));
        down(y, rows.data());
    }
}

// The taps meant for 16 bits reach further out: s = 10 gives a radius of 31, against 28 otherwise.
int IntegerRadius(double s, int is16) { return is16 ? GaussRadius(s, 3.1, 0) : GaussRadius(s, 2.8, 0.499); }

// Finishes a blur: the alpha of rect unblurred, the source's metadata, the frame, the source let go.
ImgBuffer* Finish(ImgBuffer* image, ImgBuffer* made, const QvRect& rect, int keepInput) {
    // The alpha, the metadata and the frame size are all read from image, so it may be deleted
    // only after these steps. The caller's pointer is dead afterwards unless keepInput is set.
    CopyAlphaRows(image, rect, made);
    made->MetaImport(image);
    ImgBuffer* result = PlaceInFrame(made, image->Wid(), image->Hei(), rect.left, rect.top);
    if (!keepInput) delete image;
    return result;
}

ImgBuffer* FloatFBlur(ImgBuffer* image, double s, double sv) {
    const int w = image->Wid(), h = image->Hei();
    const int r = GaussRadius(s, 3.1, 0), rv = GaussRadius(sv, 3.1, 0);
    const std::vector<float> across = GaussWeights(s, r), down = GaussWeights(sv, rv);
    ImgBuffer* made = MakeGenericFloatImgBuffer(w, h, image->Scaling(), nullptr, 0);
    std::vector<FPixel> src(w), out(w);
    SeparableBlur<FPixel>(
        h, rv, w,
        [&](int y, FPixel* row) {
            image->GetPix(0, y, w, src.data());
            // The slot still holds an older row and floatscladd accumulates, so it has to be
            // cleared first. The shifts then run from r to -r, one for each tap; the weights are
            // symmetric, so both directions carry the same weight.
            memset(static_cast<void*>(row), 0, sizeof(FPixel) * w);
            for (int j = 0; j <= 2 * r; ++j) floatscladd(row, across[j], src.data(), w, r - j);
        },
        [&](int y, FPixel** rows) {
            memset(static_cast<void*>(out.data()), 0, sizeof(FPixel) * w);
            // The row is summed as 3·w consecutive floats, which relies on FPixel being three
            // floats without padding.
            for (int l = 0; l <= 2 * rv; ++l)
                floatscladd(out[0].c, down[l], rows[l][0].c, 3 * w);
            made->SetPix(0, y, w, out.data());
        });
    return made;
}

ImgBuffer* IntegerFBlur(ImgBuffer* image, double s, double sv, int is16) {
    const int w = image->Wid(), h = image->Hei();
    const std::vector<unsigned short> across = PrepareImpl::FGaussCoef(s, is16);
    const std::vector<unsigned short> down = PrepareImpl::FGaussCoef(sv, is16);
    // The tap count is odd, 2·r + 1, so the integer division gives back the radius: 13 taps give
    // 6.
    const int r = static_cast<int>(across.size()) / 2, rv = static_cast<int>(down.size()) / 2;
    auto scaleAdd = (cpu_features & kCpuAvx2) ? hexascladd_AVX2 : hexascladd_AVX;
    // The depth of the result follows the source image; is16 only decides the radius of the taps.
    ImgBuffer* made = image->Is16Bit() ? MakeGenericImgBuffer16(w, h, nullptr, 0)
                                       : MakeGenericImgBuffer(w, h, nullptr, 0);
    std::vector<Pixel> src(w), out(w);
    SeparableBlur<Pixel>(
        h, rv, w,
        [&](int y, Pixel* row) {
            image->GetPix(0, y, w, src.data());
            memset(static_cast<void*>(row), 0, sizeof(Pixel) * w);
            for (int j = 0; j <= 2 * r; ++j) scaleAdd(row, across[j], src.data(), w, r - j);
        },
        [&](int y, Pixel** rows) {
            memset(static_cast<void*>(out.data()), 0, sizeof(Pixel) * w);
            for (int l = 0; l <= 2 * rv; ++l) scaleAdd(out.data(), down[l], rows[l], w, 0);
            made->SetPix(0, y, w, out.data());
        });
    return made;
}

// Reads n pixels of row y from x into ext + r and repeats the first and last pixel r times on each side.
template <class P>
void ReadExtended(ImgBuffer* image, int x, int y, int n, int r, P* ext) {
    // ext needs room for n + 2·r pixels, and n must be at least 1. With n = 3 and r = 2, pixels a
    // b c become a a a b c c c. Pixels outside the requested span are not read, so a rectangle
    // blur does not mix in its surroundings.
    image->GetPix(x, y, n, ext + r);
    std::fill(ext, ext + r, ext[r]);
    std::fill(ext + r + n, ext + 2 * r + n, ext[r + n - 1]);
}

ImgBuffer* FloatRectBlur(ImgBuffer* image, double s, double sv, const QvRect& rect) {
    const int cw = rect.right - rect.left, ch = rect.bottom - rect.top;
    const int r = GaussRadius(s, 3.1, 0), rv = GaussRadius(sv, 3.1, 0);
    const std::vector<float> across = GaussWeights(s, r), down = GaussWeights(sv, rv);
    ImgBuffer* made = MakeGenericFloatImgBuffer(cw, ch, image->Scaling(), nullptr, 0);
    std::vector<FPixel> ext(cw + 2 * r), out(cw);
    SeparableBlur<FPixel>(
        ch, rv, cw,
        [&](int y, FPixel* row) {
            // SeparableBlur counts rows from the top of the rectangle, so the source row needs
            // rect.top added, while SetPix below writes to a buffer of the rectangle's size.
            ReadExtended(image, rect.left, rect.top + y, cw, r, ext.data());
            for (int x = 0; x < cw; ++x)
                for (int c = 0; c < 3; ++c) {
                    // Summing in double leaves one rounding to float per channel in each pass.
                    double sum = 0;
                    for (int j = 0; j <= 2 * r; ++j) sum += double{across[j]} * ext[x + j].c[c];
                    row[x].c[c] = static_cast<float>(sum);
                }
        },
        [&](int y, FPixel** rows) {
            for (int x = 0; x < cw; ++x)
                for (int c = 0; c < 3; ++c) {
                    double sum = 0;
                    for (int l = 0; l <= 2 * rv; ++l) sum += double{down[l]} * rows[l][x].c[c];
                    out[x].c[c] = static_cast<float>(sum);
                }
            made->SetPix(0, y, cw, out.data());
        });
    return made;
}

// Taps rint(32767 w) of the rectangle blur and the factor rint(2^32 / sum of taps) restoring unit gain.
struct UnitTaps {
    std::vector<uint32_t> taps;
    uint64_t norm;
};

UnitTaps RectTaps(double s, int r) {
    UnitTaps t{std::vector<uint32_t>(2 * r + 1), 0};
    uint64_t sum = 0;
    for (int d = -r; d <= r; ++d) sum += t.taps[d + r] = static_cast<uint32_t>(std::rint(32767 * GaussWeight(s, d)));
    t.norm = sum ? static_cast<uint64_t>(std::rint(4294967296.0 / static_cast<double>(sum))) : 0;
    return t;
}

// Σ (value · tap) >> 16 over the taps, times the norm, >> 16, saturated: the rounded-up norm can carry a
// white sum of a wide kernel past 65535.
template <class Value>
uint16_t UnitSum(const UnitTaps& t, Value value) {
    // The tap sum S and the norm 2^32 / S cancel against the two shifts by 16. Both shifts
    // truncate: a single tap of 32767 has the norm 131076, and a value of 65535 becomes 32766 and
    // then 65533. The 64-bit type keeps the products from overflowing.
    uint64_t sum = 0;
    for (size_t j = 0; j < t.taps.size(); ++j) sum += (uint64_t{value(j)} * t.taps[j]) >> 16;
    return static_cast<uint16_t>(std::min<uint64_t>(65535, (sum * t.norm) >> 16));
}

ImgBuffer* IntegerRectBlur(ImgBuffer* image, double s, double sv, int is16, const QvRect& rect) {
    const int cw = rect.right - rect.left, ch = rect.bottom - rect.top;
    const int r = IntegerRadius(s, is16), rv = IntegerRadius(sv, is16);
    const UnitTaps across = RectTaps(s, r), down = RectTaps(sv, rv);
    ImgBuffer* made = image->Is16Bit() ? MakeGenericImgBuffer16(cw, ch, nullptr, 0)
                                       : MakeGenericImgBuffer(cw, ch, nullptr, 0);
    std::vector<Pixel> ext(cw + 2 * r), out(cw);
    SeparableBlur<Pixel>(
        ch, rv, cw,
        [&](int y, Pixel* row) {
            ReadExtended(image, rect.left, rect.top + y, cw, r, ext.data());
            for (int x = 0; x < cw; ++x) {
                for (int c = 0; c < 3; ++c)
                    row[x].c[c] = UnitSum(across, [&](size_t j) { return ext[x + j].c[c]; });
                // Alpha takes no part in the blur; Finish copies it from the source afterwards.
                row[x].c[3] = 0;
            }
        },
        [&](int y, Pixel** rows) {
            for (int x = 0; x < cw; ++x) {
                for (int c = 0; c < 3; ++c) out[x].c[c] = UnitSum(down, [&](size_t l) { return rows[l][x].c[c]; });
                out[x].c[3] = 0;
            }
            made->SetPix(0, y, cw, out.data());
        });
    return made;
}

}  // namespace

std::vector<unsigned short> PrepareImpl::FGaussCoef(double s, int is16) {
    const int r = IntegerRadius(s, is16);
    std::vector<double> w(2 * r + 1);
    double sum = 0;
    for (int d = -r; d <= r; ++d) sum += w[d + r] = GaussWeight(s, d);
    // The taps are fractions of 65536, a value that 16 bits cannot hold. For s = 0 the only tap
    // would be 65536 and is capped at 65535.
    const double scale = 65536 / sum;
    std::vector<unsigned short> taps(2 * r + 1);
    // Adds the taps as stored, after rounding and capping. If total is 65538 and the centre tap
    // 20000, 20000 - 65538 wraps to 19998, which removes the excess of 2. A total below 65536 is
    // left as it is.
    uint32_t total = 0;
    for (int j = 0; j <= 2 * r; ++j) total += taps[j] = static_cast<unsigned short>(std::min(65535.0, std::rint(scale * w[j])));
    // Rounding up may overshoot 65536; the centre tap takes the excess (16-bit wrap-around).
    if (total > 65536) taps[r] = static_cast<unsigned short>(taps[r] - total);
    return taps;
}

ImgBuffer* PrepareImpl::FBlur(ImgBuffer* image, double radius, double pixelAspect, int is16, int keepInput) {
    // The radius is in horizontal pixels; the vertical width is scaled by the pixel shape, so a
    // radius of 6 at an aspect of 1.5 blurs 4 rows wide.
    const double sv = radius / pixelAspect;
    ImgBuffer* made = image->IsFloat() ? FloatFBlur(image, radius, sv) : IntegerFBlur(image, radius, sv, is16);
    return Finish(image, made, WholeImage(image), keepInput);
}

ImgBuffer* PrepareImpl::Blur(ImgBuffer* image, double radius, double pixelAspect, int is16, const QvRect& rect,
                             int keepInput) {
    // The clipped rectangle serves the blur, the alpha copy and the placement alike, so all three
    // agree on position and size. It also keeps the reads inside the image.
    const QvRect r = ClipToImage(rect, image);
    if (r.right <= r.left || r.bottom <= r.top) {
        // An empty rectangle gives a capsule of the source's size around no image, without the
        // source's metadata. Its size is read before image is deleted.
        ImgBuffer* empty = new ImgCapsule(nullptr, image->Wid(), image->Hei(), 0, 0);
        if (!keepInput) delete image;
        return empty;
    }
    const double sv = radius / pixelAspect;
    ImgBuffer* made = image->IsFloat() ? FloatRectBlur(image, radius, sv, r)
                                       : IntegerRectBlur(image, radius, sv, is16, r);
    return Finish(image, made, r, keepInput);
}
