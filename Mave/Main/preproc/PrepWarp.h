#pragma once
// The preprocessor's resampler: every pixel of the output region is mapped into the source image by the
// frame's ROIalyzer and sampled there with the bilinear, Lanczos-2, Lanczos-3 or Mitchell filter (the
// last three through the kernel tables). 8- and 16-bit images are filtered through 16-bit Pixel values in
// integer arithmetic, float and half images through FPixel values; an alpha plane is carried along.
// Positions are in source pixels, pixel centres at integers.
//
// The caller fills the fields, calls BuildOutput and then Run. Rows are spread over the worker pool; the
// result does not depend on the number of workers.

#include <cstdint>

#include "Mave/Main/image/Pixel.h"
#include "Mave/Main/numerics/QvRect.h"

class ImgBuffer;
class ROIalyzer;

struct PrepWarp {
    // Makes output: a buffer of the output region's size and the source's kind (float for float and
    // half sources), with an alpha plane when the source has one or the frame asks for it, carrying the
    // source's metadata; wrapped into the full size unless the region is the whole image.
    void BuildOutput();
    // Fills the output region (in parallel when parallel is nonzero and a pool exists) and hands output
    // over to the caller (the field is cleared).
    ImgBuffer* Run(int parallel);
    // Fills output rows rect.top + first .. rect.top + end - 1 with the given row buffers, each as wide as
    // rect; a non-null frow selects the float path.
    void RunInt(int first, int end, QvRect& rect, Pixel* row, FPixel* frow, unsigned char* mask) const;

    // Fetchers at the source position (x, y). The Pixel forms carry alpha * 257 in the fourth lane with
    // withAlpha (65535 without); the FPixel forms write the alpha byte to *mask (the kernel forms 255
    // without withAlpha, the bilinear form nothing). Positions whose footprint misses the source give
    // the background.
    void BiFetch(double x, double y, Pixel* out) const;
    void Lanc2Fetch(double x, double y, Pixel* out) const;
    void Lanc3Fetch(double x, double y, Pixel* out) const;
    void Mitch2Fetch(double x, double y, Pixel* out) const;
    void BiFetch(double x, double y, FPixel* out, unsigned char* mask) const;
    void Lanc2Fetch(double x, double y, FPixel* out, unsigned char* mask) const;
    void Lanc3Fetch(double x, double y, FPixel* out, unsigned char* mask) const;
    void Mitch2Fetch(double x, double y, FPixel* out, unsigned char* mask) const;

    // The output region in output pixels and the full size it sits in.
    QvRect OutputRegion(int* fullWid, int* fullHei) const;

    ROIalyzer* roi;
    ImgBuffer* source;
    int32_t keepSource;  // nonzero: the caller keeps ownership of source
    int32_t srcWid, srcHei;
    ImgBuffer* output;
    int32_t withAlpha;
    int32_t applyMode, filterKind;  // copies of the ROIalyzer's
    Pixel background;
    FPixel fbackground;

  private:
    void KernelFetch(int taps, const short* table16, double x, double y, Pixel* out) const;
    void KernelFetch(int taps, const float* tableF, double x, double y, FPixel* out,
                     unsigned char* mask) const;
};

// Per lane, the sum over count taps (a multiple of 8) of weight * (lane - 32768), shifted right by 14,
// clamped to -32768 .. 32767 and offset by 32768, with the weights in the kernel tables' order for
// processors without AVX2: in each group of eight, weights i and i + 4 belong to taps 2i and 2i + 1.
Pixel LancMultPairs(const Pixel* taps, const short* weights, int count);
