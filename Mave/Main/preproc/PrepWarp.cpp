/*
 * Resamples a source image through the geometry held by roi. BuildOutput must come first: it
 * allocates the region to render, and Run then spreads the rows over the threads and gives the
 * finished image away. For each output pixel RunInt asks roi for the source position and fetches a
 * filtered value there, or uses the background if there is none. Fetching is either bilinear or a
 * table kernel of 4 x 4 or 6 x 6 taps in steps of 1/64 pixel. Integer pixels carry alpha in their
 * fourth lane, while float pixels use a separate mask byte.
 */
#include "Mave/Main/preproc/PrepWarp.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Mave/Base/CpuFeatures.h"
#include "Mave/Base/ParallelServer.h"
#include "Mave/Main/image/ImgBuffer.h"
#include "Mave/Main/image/ImgCapsule.h"
#include "Mave/Main/image/ImgFactories.h"
#include "Mave/Main/numerics/RowKernels.h"
#include "Mave/Main/preproc/KernelTables.h"
#include "Mave/Main/preproc/ROIalyzer.h"

namespace {

// Farther than this from the source a position gives the background; keeps every conversion to 1/64
// pixel inside the int range (and sends NaN there too).
constexpr double kFarPixels = 1 << 24;

constexpr int kMaxTaps = 40;  // 6 x 6 padded to a multiple of 8

// Turns a kernel sum back into a sample: weights count in units of 1/16384, and samples were
// centred on zero. A sum of 7232 * 16384 gives 7232 and then 40000. Clamping catches overshoot:
// 40000 before the offset is held at 32767 and ends as 65535.
uint16_t Lane(int sum) {
    const int v = std::min(32767, std::max(-32768, sum >> 14));
    return static_cast<uint16_t>(v + 32768);
}

int Clamp(int v, int hi) { return std::max(0, std::min(hi, v)); }

// Filtering of one kernel through a table, the int16 weights in whichever order cpu_features asks for.
Pixel Multiply(Pixel* taps, const short* weights, int count) {
    if (cpu_features & kCpuAvx2) return LancMult_AVX2(taps, const_cast<short*>(weights), count);
    return LancMultPairs(taps, weights, count);
}

// Hands a block of rows to RunInt together with scratch space for the running thread. The buffers
// are cut into slices one row wide, so threads do not share a slice as long as their index is
// below the thread count given here. With a width of 1920, thread 2 starts at element 3840. Either
// integer or float rows are allocated, not both.
class PrepWarpRunTask : public ParallelTask {
  public:
    PrepWarpRunTask(const PrepWarp* warp, QvRect rect, int isFloat, int threads)
        : warp_(warp), rect_(rect), isFloat_(isFloat), width_(rect.right - rect.left) {
        const size_t cells = static_cast<size_t>(width_) * threads;
        if (isFloat_)
            frows_.resize(cells);
        else
            rows_.resize(cells);
        masks_.resize(cells);
    }

    void Run(int first, int count, int thread) override {
        const size_t at = static_cast<size_t>(width_) * thread;
        warp_->RunInt(first, first + count, rect_, isFloat_ ? nullptr : &rows_[at],
                      isFloat_ ? &frows_[at] : nullptr, &masks_[at]);
    }

  private:
    const PrepWarp* warp_;
    QvRect rect_;
    int isFloat_;
    int width_;
    std::vector<Pixel> rows_;
    std::vector<FPixel> frows_;
    std::vector<unsigned char> masks_;
};

}  // namespace

// Within a group of eight, the first four weights belong to the even taps and the last four to the
// odd ones, so tap 3 uses weight 5. Subtracting 32768 centres the samples in the signed 16-bit
// range; Lane adds it back.
Pixel LancMultPairs(const Pixel* taps, const short* weights, int count) {
    int sum[4] = {0, 0, 0, 0};
    for (int g = 0; g < count; g += 8)
        for (int i = 0; i < 4; ++i) {
            const Pixel& even = taps[g + 2 * i];
            const Pixel& odd = taps[g + 2 * i + 1];
            for (int lane = 0; lane < 4; ++lane)
                sum[lane] +=
                    weights[g + i] * (even.c[lane] - 32768) + weights[g + i + 4] * (odd.c[lane] - 32768);
        }
    return Pixel{{Lane(sum[0]), Lane(sum[1]), Lane(sum[2]), Lane(sum[3])}};
}

// BuildOutput and Run both call this and must get the same answer, so applyMode and roi may not
// change between them. The region is given in coordinates of the full frame.
QvRect PrepWarp::OutputRegion(int* fullWid, int* fullHei) const {
    if (applyMode) {
        *fullWid = roi->finWid;
        *fullHei = roi->finHei;
        return roi->cropRect;
    }
    if (roi->options & kRoiLensOnly) {
        *fullWid = roi->paddedWid;
        *fullHei = roi->paddedHei;
        return QvRect{0, 0, roi->paddedWid, roi->paddedHei};
    }
    *fullWid = roi->outWid;
    *fullHei = roi->outHei;
    return roi->roiRect;
}

void PrepWarp::BuildOutput() {
    int fullWid, fullHei;
    const QvRect r = OutputRegion(&fullWid, &fullHei);
    const int w = r.right - r.left, h = r.bottom - r.top;
    // An alpha plane is also made on request of roi, even if the source has none.
    withAlpha = source->HasAlpha() == 1 || roi->wantAlpha;
    ImgBuffer* made;
    if (source->IsFloat())
        made = MakeGenericFloatImgBuffer(w, h, source->Scaling(), nullptr, 0);
    else if (source->Is16Bit())
        made = MakeGenericImgBuffer16(w, h, nullptr, 0);
    else
        made = MakeGenericImgBuffer(w, h, nullptr, 0);
    if (withAlpha) made->SetAlphaMode(1);
    made->MetaImport(source);
    // Memory is spent on the region alone; the capsule lets RunInt write at full-frame
    // coordinates.
    if (r.left != 0 || r.top != 0 || w != fullWid || h != fullHei)
        made = EncapsulateImgBuffer(made, fullWid, fullHei, r.left, r.top);
    output = made;
}

ImgBuffer* PrepWarp::Run(int parallel) {
    int fullWid, fullHei;
    QvRect rect = OutputRegion(&fullWid, &fullHei);
    const int rows = rect.bottom - rect.top, width = rect.right - rect.left;
    const int isFloat = output->IsFloat() ? 1 : 0;
    const int threads = ParallelServer::numThreads();
    if (rows > 0 && width > 0) {
        if (parallel && task_server && threads > 0) {
            PrepWarpRunTask task(this, rect, isFloat, threads);
            // The block size rounds up and gives about four blocks per thread, which evens out
            // rows of unequal cost: 1080 rows on 8 threads make (1080 + 31) / 32 = 34 rows a
            // block.
            RunParallelTask(&task, 0, rows, (rows + 4 * threads - 1) / (4 * threads));
        } else {
            PrepWarpRunTask task(this, rect, isFloat, 1);
            task.Run(0, rows, 0);
        }
    }
    // Ownership leaves with the return value, so another Run needs a fresh BuildOutput.
    ImgBuffer* done = output;
    output = nullptr;
    return done;
}

void PrepWarp::RunInt(int first, int end, QvRect& rect, Pixel* row, FPixel* frow, unsigned char* mask) const {
    const int width = rect.right - rect.left;
    const bool lensOnly = !applyMode && (roi->options & kRoiLensOnly);
    for (int r = first; r < end; ++r) {
        const int y = rect.top + r;
        // Background pixels leave their mask byte as it is in the float case, so it must start at
        // 0. Integer rows fill the mask further down from their fourth lane.
        if (frow) memset(mask, 0, width);
        for (int i = 0; i < width; ++i) {
            const QvPoint p = {static_cast<double>(rect.left + i), static_cast<double>(y)};
            QvPoint s;
            // Preset because WarpLensOnly reports no result.
            int found = 1;
            if (lensOnly)
                roi->WarpLensOnly(p, &s);
            else if (!applyMode)
                found = roi->WarpFinImgToSrcImg(p, &s);
            else if (roi->vrMode)
                found = roi->WarpSrcImgToFinImg360(p, &s);
            else
                found = roi->WarpApplyFlat(p, &s);
            // The test is negated so that NaN, for which comparisons fail, counts as not found.
            // Within the limit, 64 * s.x stays below 2^30 and fits an int.
            if (!(std::fabs(s.x) < kFarPixels && std::fabs(s.y) < kFarPixels)) found = 0;
            if (!found) {
                if (frow)
                    frow[i] = fbackground;
                else
                    row[i] = background;
                continue;
            }
            if (frow) {
                switch (filterKind) {
                    case 3:
                        Mitch2Fetch(s.x, s.y, &frow[i], &mask[i]);
                        break;
                    case 2:
                        Lanc3Fetch(s.x, s.y, &frow[i], &mask[i]);
                        break;
                    case 1:
                        Lanc2Fetch(s.x, s.y, &frow[i], &mask[i]);
                        break;
                    default:
                        BiFetch(s.x, s.y, &frow[i], &mask[i]);
                        break;
                }
            } else {
                switch (filterKind) {
                    case 3:
                        Mitch2Fetch(s.x, s.y, &row[i]);
                        break;
                    case 2:
                        Lanc3Fetch(s.x, s.y, &row[i]);
                        break;
                    case 1:
                        Lanc2Fetch(s.x, s.y, &row[i]);
                        break;
                    default:
                        BiFetch(s.x, s.y, &row[i]);
                        break;
                }
            }
        }
        if (frow) {
            output->SetPix(rect.left, y, width, frow);
        } else {
            output->SetPix(rect.left, y, width, row);
            // An opaque 65535 becomes 255, and an alpha byte stored as a * 257 comes back as a.
            for (int i = 0; i < width; ++i) mask[i] = static_cast<unsigned char>(row[i].c[3] >> 8);
        }
        if (withAlpha) output->SetAlpha(rect.left, y, width, mask);
    }
}

namespace {

// The two rows or columns and the fraction of a bilinear sample along one axis of n pixels; false when
// the sample lies outside.
bool BiAxis(double v, int n, int* a, int* b, float* f) {
    // From -1 up to 0 the first pixel is used alone, and from n - 1 up to n the last one, so the
    // edges extend by as much as a pixel. In between, 3.25 gives pixels 3 and 4 with fraction
    // 0.25. If n is 1, both indices are 0.
    const int d = static_cast<int>(floor(v));
    if (d < -1 || d >= n) return false;
    if (d == -1) {
        *a = 0, *b = std::min(1, n - 1), *f = 0;
    } else if (d <= n - 2) {
        *a = d, *b = d + 1, *f = static_cast<float>(v - d);
    } else {
        *a = std::max(0, n - 2), *b = n - 1, *f = 1;
    }
    return true;
}

float Blend(float p00, float p01, float p10, float p11, float fx, float fy) {
    return (p00 * (1 - fx) + p01 * fx) * (1 - fy) + (p10 * (1 - fx) + p11 * fx) * fy;
}

}  // namespace

void PrepWarp::BiFetch(double x, double y, Pixel* out) const {
    int x0, x1, y0, y1;
    float fx, fy;
    if (!BiAxis(x, srcWid, &x0, &x1, &fx) || !BiAxis(y, srcHei, &y0, &y1, &fy)) {
        *out = background;
        return;
    }
    Pixel p[4];
    source->GetPix(x0, y0, 1, &p[0]);
    source->GetPix(x1, y0, 1, &p[1]);
    source->GetPix(x0, y1, 1, &p[2]);
    source->GetPix(x1, y1, 1, &p[3]);
    // A weighted mean of 16-bit samples stays in their range, so rounding needs no clamp.
    for (int lane = 0; lane < 3; ++lane)
        out->c[lane] = static_cast<uint16_t>(
            rintf(Blend(p[0].c[lane], p[1].c[lane], p[2].c[lane], p[3].c[lane], fx, fy)));
    out->c[3] = 65535;
    if (withAlpha) {
        unsigned char a[4];
        source->GetAlpha(x0, y0, 1, &a[0]);
        source->GetAlpha(x1, y0, 1, &a[1]);
        source->GetAlpha(x0, y1, 1, &a[2]);
        source->GetAlpha(x1, y1, 1, &a[3]);
        // The factor 257 stretches a byte exactly to 16 bits: 255 * 257 = 65535.
        out->c[3] = static_cast<uint16_t>(
            rintf(Blend(a[0] * 257.0f, a[1] * 257.0f, a[2] * 257.0f, a[3] * 257.0f, fx, fy)));
    }
}

// A position outside leaves the mask at the 0 that RunInt set. Without alpha the mask is not
// written either, and RunInt then does not store it.
void PrepWarp::BiFetch(double x, double y, FPixel* out, unsigned char* mask) const {
    int x0, x1, y0, y1;
    float fx, fy;
    if (!BiAxis(x, srcWid, &x0, &x1, &fx) || !BiAxis(y, srcHei, &y0, &y1, &fy)) {
        *out = fbackground;
        return;
    }
    FPixel p[4];
    source->GetPix(x0, y0, 1, &p[0]);
    source->GetPix(x1, y0, 1, &p[1]);
    source->GetPix(x0, y1, 1, &p[2]);
    source->GetPix(x1, y1, 1, &p[3]);
    for (int lane = 0; lane < 3; ++lane)
        out->c[lane] = Blend(p[0].c[lane], p[1].c[lane], p[2].c[lane], p[3].c[lane], fx, fy);
    if (withAlpha) {
        unsigned char a[4];
        source->GetAlpha(x0, y0, 1, &a[0]);
        source->GetAlpha(x1, y0, 1, &a[1]);
        source->GetAlpha(x0, y1, 1, &a[2]);
        source->GetAlpha(x1, y1, 1, &a[3]);
        *mask = static_cast<unsigned char>(rintf(Blend(a[0], a[1], a[2], a[3], fx, fy)));
    }
}

namespace {

// The footprint of a kernel sample: its first column and row, the table phase, and whether it lies
// wholly inside (fast reads) or wholly outside (background).
struct Footprint {
    // If neither flag is set, the footprint straddles the border, and left or top may be negative.
    int left, top, phase;
    bool inside, outside;
};

Footprint Place(int taps, double x, double y, int srcWid, int srcHei) {
    // A position of x = 10.3 becomes 659, which is pixel 10 and 19/64. With y = 5.5, or 352, the
    // phase is 32 * 64 + 19 = 2067. Shift and mask agree for negative positions too: -32 means
    // pixel -1 plus 32/64.
    const int X = static_cast<int>(rint(64 * x)), Y = static_cast<int>(rint(64 * y));
    const int ix = X >> 6, iy = Y >> 6;
    // Six taps cover ix - 2 to ix + 3, and four cover ix - 1 to ix + 2.
    const int before = taps == 6 ? 2 : 1;
    Footprint f;
    f.left = ix - before;
    f.top = iy - before;
    f.phase = (Y & 63) * 64 + (X & 63);
    if (taps == 6) {
        // Slightly stricter than the taps need, as the last one is ix + 3 and yet ix + 4 must fit.
        // Borderline samples simply take the slower clamped reads.
        f.inside = X > 127 && Y > 127 && ix + 4 < srcWid && iy + 4 < srcHei;
        f.outside = X < -192 || Y < -192 || ix - 2 >= srcWid || iy - 2 >= srcHei;
    } else {
        f.inside = X > 63 && Y > 63 && ix + 3 < srcWid && iy + 3 < srcHei;
        f.outside = X < -128 || Y < -128 || ix > srcWid || iy > srcHei;
    }
    return f;
}

// Reads the taps x taps footprint row-major into pixels (and alpha), edge pixels repeating outside.
template <class P>
void ReadFootprint(const ImgBuffer* src, const Footprint& f, int taps, int srcWid, int srcHei, bool withAlpha,
                   P* pixels, unsigned char* alpha) {
    for (int r = 0; r < taps; ++r) {
        if (f.inside) {
            src->GetPix(f.left, f.top + r, taps, pixels + r * taps);
            if (withAlpha) src->GetAlpha(f.left, f.top + r, taps, alpha + r * taps);
            continue;
        }
        // Near the border, pixels are fetched singly at clamped coordinates, so column -2 reads
        // column 0.
        const int row = Clamp(f.top + r, srcHei - 1);
        for (int c = 0; c < taps; ++c) {
            const int col = Clamp(f.left + c, srcWid - 1);
            src->GetPix(col, row, 1, pixels + r * taps + c);
            if (withAlpha) src->GetAlpha(col, row, 1, alpha + r * taps + c);
        }
    }
}

}  // namespace

void PrepWarp::KernelFetch(int taps, const short* table16, double x, double y, Pixel* out) const {
    const Footprint f = Place(taps, x, y, srcWid, srcHei);
    if (f.outside) {
        *out = background;
        return;
    }
    // Entries past n stay zero and pad 36 taps to 40. A zero sample counts as -32768 once centred,
    // so the padding weights have to be 0.
    Pixel pixels[kMaxTaps] = {};
    unsigned char alpha[kMaxTaps] = {};
    ReadFootprint(source, f, taps, srcWid, srcHei, withAlpha, pixels, alpha);
    const int n = taps * taps;
    // Without alpha the lane gets the centre value, which adds nothing to the sum; the opaque
    // 65535 is stored afterwards.
    for (int k = 0; k < n; ++k) pixels[k].c[3] = withAlpha ? static_cast<uint16_t>(alpha[k] * 257) : 32768;
    // The table has one block of weights per phase, so phase 2067 with 16 elements starts at
    // 33072.
    const int elements = taps == 6 ? 40 : 16;
    *out = Multiply(pixels, table16 + f.phase * elements, elements);
    if (!withAlpha) out->c[3] = 65535;
}

void PrepWarp::KernelFetch(int taps, const float* tableF, double x, double y, FPixel* out,
                           unsigned char* mask) const {
    const Footprint f = Place(taps, x, y, srcWid, srcHei);
    if (f.outside) {
        *out = fbackground;
        return;
    }
    FPixel pixels[kMaxTaps];
    unsigned char alpha[kMaxTaps] = {};
    ReadFootprint(source, f, taps, srcWid, srcHei, withAlpha, pixels, alpha);
    // The stride includes the padding, but the sums stop at n. These weights are used in plain row
    // order, unlike the paired integer ones.
    const float* w = tableF + f.phase * (taps == 6 ? 40 : 16);
    const int n = taps * taps;
    for (int lane = 0; lane < 3; ++lane) {
        double sum = 0;
        for (int k = 0; k < n; ++k) sum += static_cast<double>(w[k]) * pixels[k].c[lane];
        // A sum below zero is cut off, while bright values are not limited.
        out->c[lane] = static_cast<float>(std::max(0.0, sum));
    }
    if (!withAlpha) {
        *mask = 255;
        return;
    }
    // Alpha is filtered with the same weights, held within 0 to 255 and truncated.
    double sum = 0;
    for (int k = 0; k < n; ++k) sum += static_cast<double>(w[k]) * alpha[k];
    *mask = static_cast<unsigned char>(std::min(255.0, std::max(0.0, sum)));
}

// The tap count must match the table: four taps step through it by 16 weights per phase, six by
// 40.
void PrepWarp::Lanc2Fetch(double x, double y, Pixel* out) const { KernelFetch(4, lanc2_filter, x, y, out); }
void PrepWarp::Lanc3Fetch(double x, double y, Pixel* out) const { KernelFetch(6, lanc3_filter, x, y, out); }
void PrepWarp::Mitch2Fetch(double x, double y, Pixel* out) const { KernelFetch(4, mitch2_filter, x, y, out); }
void PrepWarp::Lanc2Fetch(double x, double y, FPixel* out, unsigned char* mask) const {
    KernelFetch(4, flanc2_filter, x, y, out, mask);
}
void PrepWarp::Lanc3Fetch(double x, double y, FPixel* out, unsigned char* mask) const {
    KernelFetch(6, flanc3_filter, x, y, out, mask);
}
void PrepWarp::Mitch2Fetch(double x, double y, FPixel* out, unsigned char* mask) const {
    KernelFetch(4, fmitch2_filter, x, y, out, mask);
}
