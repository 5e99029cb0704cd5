// The magnifying members of ShotCache: bilinear in quarters or eighths, and resampling through the
// preprocessor's kernel tables.

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "Mave/Base/CpuFeatures.h"
#include "Mave/Main/image/ShotCache.h"
#include "Mave/Main/numerics/RowKernels.h"
#include "Mave/Main/preproc/KernelTables.h"
#include "Mave/Main/preproc/PrepWarp.h"

namespace {

constexpr int kMaxKernelElements = 40;  // 6 x 6 taps padded to a multiple of 8

struct FrameSize {
    int width, height;
};

// A frameWidth above 0 means that the caller supplies both dimensions; otherwise they come from
// GetDim, with the width in the low 32 bits and the height in the high 32.
FrameSize SizeOf(const ShotCache& cache, int frameWidth, int frameHeight) {
    if (frameWidth > 0) return {frameWidth, frameHeight};
    const uint64_t dim = cache.GetDim();
    return {static_cast<int>(dim & 0xFFFFFFFFu), static_cast<int>(dim >> 32)};
}

// Gives record (a new one when null) room for capacity pixels and the spare bytes: its block is kept
// when large enough, else replaced. Null, with record released, when memory runs out.
SubImage* Reserve(SubImage* record, int64_t capacity) {
    if (!record) record = new SubImage{};
    // The record keeps its capacity in 32 bits, so a larger count would not survive the cast
    // below.
    if (capacity > INT32_MAX) {
        ReleaseSubImage(record);
        return nullptr;
    }
    if (!record->pixels || record->capacity < capacity) {
        // The old block is freed before the new one is requested, so its pixels are lost and the
        // two never take up memory together.
        free(record->pixels);
        record->pixels = static_cast<Pixel*>(malloc(sizeof(Pixel) * static_cast<size_t>(capacity) + 16));
        record->capacity = static_cast<int32_t>(capacity);
        if (!record->pixels) {
            delete record;
            return nullptr;
        }
    }
    return record;
}

// Sets every field but the block and its capacity.
void Describe(SubImage* record, const QvRect& rect, int stride, int offset, int bufferWidth,
              int bufferHeight) {
    *record = SubImage{record->pixels,
                       rect.right - rect.left,
                       rect.bottom - rect.top,
                       stride,
                       offset,
                       record->capacity,
                       rect.left,
                       rect.top,
                       rect.right,
                       rect.bottom,
                       bufferWidth,
                       bufferHeight};
}

// floor(((M - t) a + t b) / M) in each lane.
template <int M>
Pixel Mix(const Pixel& a, const Pixel& b, int t) {
    // The shift does the rounding down: with M = 4, lanes 10 and 21 at t = 3 give (10 + 63) >> 2 =
    // 18. Phase 0 returns a unchanged.
    constexpr int shift = M == 4 ? 2 : 3;
    Pixel out;
    for (int lane = 0; lane < 4; ++lane)
        out.c[lane] = static_cast<uint16_t>(((M - t) * a.c[lane] + t * b.c[lane]) >> shift);
    return out;
}

// The magnified rows of one frame-pixel cell with corners p00, p01 (upper row) and p10, p11: rows
// phases 0 .. rows - 1, columns phases 0 .. M - 1; vertical first, each step rounded down.
template <int M>
void Cell(const Pixel& p00, const Pixel& p01, const Pixel& p10, const Pixel& p11, int rows, Pixel* out,
          int stride) {
    for (int b = 0; b < rows; ++b) {
        const Pixel left = Mix<M>(p00, p10, b), right = Mix<M>(p01, p11, b);
        Pixel* row = out + b * stride;
        for (int a = 0; a < M; ++a) row[a] = Mix<M>(left, right, a);
    }
}

// The last column of a cell row: vertical steps only.
template <int M>
void EdgeColumn(const Pixel& upper, const Pixel& lower, int rows, Pixel* out, int stride) {
    for (int b = 0; b < rows; ++b) out[b * stride] = Mix<M>(upper, lower, b);
}

// Expands whole cells of frame pixels, then points the record at the requested rectangle inside
// them. reuse is consumed on every path: it either comes back as the result or is released, so
// callers must go on with the returned record only.
template <int M>
SubImage* Bilinear(const ShotCache& cache, int frame, const QvRect& rect, FrameSize size, SubImage* reuse) {
    constexpr int shift = M == 4 ? 2 : 3;
    // The right bound rounds up because a magnified pixel between two frame pixels needs both.
    // With M = 4 and columns 5 to 9 wanted (right = 10), from runs from 5 >> 2 = 1 to (12 >> 2) +
    // 1 = 4, so frame columns 1, 2 and 3 are fetched.
    const QvRect from = {std::max(rect.left >> shift, 0), std::max(rect.top >> shift, 0),
                         std::min(size.width - 1, (rect.right + M - 2) >> shift) + 1,
                         std::min(size.height - 1, (rect.bottom + M - 2) >> shift) + 1};
    const int w = from.right - from.left, h = from.bottom - from.top;
    SubImage* copy = w > 0 && h > 0 && rect.right > rect.left && rect.bottom > rect.top
                         ? cache.GetSubImage(frame, &from)
                         : nullptr;
    if (!copy) {
        ReleaseSubImage(reuse);
        return nullptr;
    }
    // Between w frame pixels lie w - 1 gaps of M steps, plus the closing pixel: three columns at M
    // = 4 give 4 * 2 + 1 = 9.
    const int bufferWidth = M * (w - 1) + 1, bufferHeight = M * (h - 1) + 1, stride = bufferWidth + 3;
    SubImage* out = Reserve(reuse, static_cast<int64_t>(stride) * bufferHeight);
    if (out) {
        for (int r = 0; r < h; ++r) {
            const Pixel* upper = copy->pixels + static_cast<int64_t>(r) * copy->stride;
            // The last copied row has no row below it, so it serves as its own lower neighbour and
            // yields only the phase 0 row.
            const Pixel* lower = r + 1 < h ? upper + copy->stride : upper;
            const int rows = r + 1 < h ? M : 1;
            Pixel* row = out->pixels + static_cast<int64_t>(M) * r * stride;
            for (int c = 0; c + 1 < w; ++c)
                Cell<M>(upper[c], upper[c + 1], lower[c], lower[c + 1], rows, row + M * c, stride);
            EdgeColumn<M>(upper[w - 1], lower[w - 1], rows, row + M * (w - 1), stride);
        }
        // The buffer starts on a cell boundary but the rectangle need not: left = 5 with from.left
        // = 1 begins 5 - 4 = 1 pixel into the row.
        const int offset = (rect.left - M * from.left) + (rect.top - M * from.top) * stride;
        Describe(out, rect, stride, offset, bufferWidth, bufferHeight);
    }
    ReleaseSubImage(copy);
    return out;
}

// A kernel outside the three cases gives null, which makes Resample return null without fetching a
// frame.
short* KernelTable(ResampleKernel kernel) {
    switch (kernel) {
        case kKernelLanczos2:
            BuildLanc2Filter();
            return lanc2_filter;
        case kKernelLanczos3:
            BuildLanc3Filter();
            return lanc3_filter;
        case kKernelMitchell:
            BuildMitch2Filter();
            return mitch2_filter;
    }
    return nullptr;
}

// The taps x taps neighbourhood whose top-left is frame pixel (x, y), row by row, each coordinate
// clamped into the copied rectangle from.
void Gather(const SubImage& copy, const QvRect& from, int x, int y, int taps, Pixel* out) {
    // Only the columns decide between the block copy and the pixel-by-pixel path; rows are clamped
    // in either case. Clamping repeats the edge pixel: x = -1 with from.left = 0 reads column 0.
    const bool inside = x >= from.left && x + taps <= from.right;
    for (int t = 0; t < taps; ++t) {
        const int row = std::min(std::max(y + t, from.top), from.bottom - 1) - from.top;
        const Pixel* source = copy.pixels + static_cast<int64_t>(row) * copy.stride - from.left;
        if (inside) {
            memcpy(out + t * taps, source + x, sizeof(Pixel) * taps);
            continue;
        }
        for (int s = 0; s < taps; ++s)
            out[t * taps + s] = source[std::min(std::max(x + s, from.left), from.right - 1)];
    }
}

// Weighted sum of the taps, the weights in the order the table was built in for this processor.
Pixel Weigh(Pixel* taps, short* weights, int elements) {
    if (cpu_features & kCpuAvx2) return LancMult_AVX2(taps, weights, elements);
    return LancMultPairs(taps, weights, elements);
}

// Computes each magnified pixel as a weighted sum over a square of frame pixels, with one weight
// set per pair of vertical and horizontal phases. Magnifications other than 8 are treated as 4.
SubImage* Resample(const ShotCache& cache, ResampleKernel kernel, int frame, const QvRect& rect,
                   int magnification, FrameSize size, SubImage* reuse) {
    const int m = magnification == 8 ? 8 : 4, shift = m == 8 ? 3 : 2;
    const int taps = KernelTaps(kernel), elements = KernelElements(kernel);
    const int before = taps / 2 - 1, after = taps / 2;
    // The fetched rectangle is widened by the reach of the taps. With 4 taps, before is 1 and
    // after is 2, so at m = 4 the columns 20 to 29 lie in frame columns 5 to 7 and need 4 to 9.
    // Taking the maximum with before first keeps the result from going below 0.
    const QvRect from = {std::max(rect.left >> shift, before) - before,
                         std::max(rect.top >> shift, before) - before,
                         std::min(size.width, ((rect.right - 1) >> shift) + after + 1),
                         std::min(size.height, ((rect.bottom - 1) >> shift) + after + 1)};
    const int width = rect.right - rect.left, height = rect.bottom - rect.top, stride = (width + 3) & ~3;
    short* table = KernelTable(kernel);
    SubImage* copy = table && width > 0 && height > 0 && from.right > from.left && from.bottom > from.top
                         ? cache.GetSubImage(frame, &from)
                         : nullptr;
    // Reserve releases reuse itself when it fails, so the line below releases it only when Reserve
    // was not called; otherwise it would be released twice.
    SubImage* out = copy ? Reserve(reuse, static_cast<int64_t>(stride) * height) : nullptr;
    if (!copy) ReleaseSubImage(reuse);
    if (out) {
        Pixel neighbourhood[kMaxKernelElements] = {};  // taps past 36 have weight 0
        const int rowEnd = std::min(size.height, ((rect.bottom - 1) >> shift) + 1);
        const int columnEnd = std::min(size.width, ((rect.right - 1) >> shift) + 1);
        // The loops go by frame pixel because the magnified pixels of one cell share a
        // neighbourhood: one Gather serves up to 16 sums at m = 4 and 64 at m = 8.
        for (int j = std::max(rect.top >> shift, 0); j < rowEnd; ++j)
            for (int c = std::max(rect.left >> shift, 0); c < columnEnd; ++c) {
                Gather(*copy, from, c - before, j - before, taps, neighbourhood);
                for (int y = std::max(rect.top, m * j); y < std::min(rect.bottom, m * j + m); ++y) {
                    // Scales the position within the cell to the table's phases: step 2 of 4 is
                    // phase kKernelPhases / 2.
                    const int py = (y - m * j) * kKernelPhases / m;
                    Pixel* row = out->pixels + static_cast<int64_t>(y - rect.top) * stride - rect.left;
                    for (int x = std::max(rect.left, m * c); x < std::min(rect.right, m * c + m); ++x) {
                        const int px = (x - m * c) * kKernelPhases / m;
                        row[x] = Weigh(neighbourhood, table + (py * kKernelPhases + px) * elements, elements);
                    }
                }
            }
        // The offset is 0 because this buffer starts exactly at the rectangle, unlike the one in
        // Bilinear.
        Describe(out, rect, stride, 0, width, height);
    }
    ReleaseSubImage(copy);
    return out;
}

}  // namespace

// The unnamed int is ignored: the template argument fixes the factor at 4.
SubImage* ShotCache::GetRezImage4(int frame, const QvRect& rect, int, int frameWidth, int frameHeight,
                                  SubImage* reuse) const {
    return Bilinear<4>(*this, frame, rect, SizeOf(*this, frameWidth, frameHeight), reuse);
}

SubImage* ShotCache::GetRezImage8(int frame, const QvRect& rect, int, int frameWidth, int frameHeight,
                                  SubImage* reuse) const {
    return Bilinear<8>(*this, frame, rect, SizeOf(*this, frameWidth, frameHeight), reuse);
}

SubImage* ShotCache::GetRezImageL2(int frame, const QvRect& rect, int magnification, int frameWidth,
                                   int frameHeight, SubImage* reuse) const {
    return Resample(*this, kKernelLanczos2, frame, rect, magnification,
                    SizeOf(*this, frameWidth, frameHeight), reuse);
}

SubImage* ShotCache::GetRezImageM2(int frame, const QvRect& rect, int magnification, int frameWidth,
                                   int frameHeight, SubImage* reuse) const {
    return Resample(*this, kKernelMitchell, frame, rect, magnification,
                    SizeOf(*this, frameWidth, frameHeight), reuse);
}

// As with the other two kernels, magnification is passed on, so one method serves both factors, 4
// and 8.
SubImage* ShotCache::GetRezImageL3(int frame, const QvRect& rect, int magnification, int frameWidth,
                                   int frameHeight, SubImage* reuse) const {
    return Resample(*this, kKernelLanczos3, frame, rect, magnification,
                    SizeOf(*this, frameWidth, frameHeight), reuse);
}
