/*
 * Cuts 16 x 16 patches from planar float images by bilinear interpolation and compares two of them
 * under a round cosine mask. Both samplers turn frame positions into source positions with the
 * image origin and test the bounds before writing, so the pixel loops run without checks. The
 * comparison returns a plain weighted sum; the mask's normaliser is not applied there.
 */
#include "Mave/Main/hierarchy/JeoPatch.h"

#include <cmath>

namespace {

constexpr int kPatch = 16;

// Column and row count from the image's own corner, not the frame's, and are not checked. The
// planes of one row lie stride apart: in a patch with stride 16, column 2 of plane 1 is element 18
// of its row.
float& At(ZPImage* image, int plane, int column, int row) {
    return image->data[row * image->rowPitch + plane * image->stride + column];
}
float At(const ZPImage* image, int plane, int column, int row) {
    return image->data[row * image->rowPitch + plane * image->stride + column];
}

}  // namespace

const JeoCircularMasker myMask;

JeoCircularMasker::JeoCircularMasker() : mask(NewJeoPatch(1)) {
    // If memory runs out the mask stays null and the normaliser 0.
    if (!mask) return;
    const double k = 0.1480960979386122;
    double sum = 0;
    for (int j = 0; j < kPatch; ++j)
        for (int i = 0; i < kPatch; ++i) {
            const auto weight = float(std::cos(k * std::sqrt((i - 7.5) * (i - 7.5) + (j - 7.5) * (j - 7.5))));
            At(mask, 0, i, j) = weight;
            sum += weight;
        }
    normaliser = 1 / sum;
}

JeoCircularMasker::~JeoCircularMasker() { delete mask; }

ZPImage* NewJeoPatch(int channels) {
    ZPImage* patch = NewZPImage(kPatch, kPatch, channels);
    if (patch) patch->clipLevel = patch->whiteLevel = 1.0f;
    return patch;
}

int JeoSampleNR(double x, double y, const ZPImage* src, ZPImage* dst) {
    // The patch centre lies between pixels 7 and 8, so the first sample is 7.5 before x. For x =
    // 100.25 that is 92.75: column 92 with fraction 0.75.
    const int c0 = int(std::trunc(x - 7.5));
    const int r0 = int(std::trunc(y - 7.5));
    const int lc = c0 - src->originX;
    const int lr = r0 - src->originY;
    // Interpolation reads one pixel past the 16, so the last start column is width - 17, whose
    // neighbour read ends at width - 1.
    if (lc < 0 || lr < 0 || lc > src->width - 17 || lr > src->height - 17) return 1;
    const double fx = (x - 7.5) - c0;
    const double fy = (y - 7.5) - r0;
    const auto w00 = float((1 - fx) * (1 - fy));
    const auto w10 = float(fx * (1 - fy));
    const auto w01 = float((1 - fx) * fy);
    const auto w11 = float(fx * fy);
    for (int c = 0; c < dst->channels; ++c)
        for (int j = 0; j < kPatch; ++j)
            for (int i = 0; i < kPatch; ++i)
                At(dst, c, i, j) = w00 * At(src, c, lc + i, lr + j) + w10 * At(src, c, lc + i + 1, lr + j) +
                                   w01 * At(src, c, lc + i, lr + j + 1) +
                                   w11 * At(src, c, lc + i + 1, lr + j + 1);
    return 0;
}

int JeoSampleRot(double x, double y, double cos, double sin, const ZPImage* src, ZPImage* dst) {
    const double px = x - src->originX;
    const double py = y - src->originY;
    const long nx = std::lround(px);
    const long ny = std::lround(py);
    // At any angle a corner sample lies 7.5 * sqrt 2, about 10.6 pixels, from the centre. Rounding
    // the centre adds up to 0.5, hence 12 on the near side; the extra neighbour pixel makes it 13
    // on the far side.
    if (nx < 12 || ny < 12 || src->width - 13 < nx || src->height - 13 < ny) return 1;
    for (int j = 0; j < kPatch; ++j)
        for (int i = 0; i < kPatch; ++i) {
            const double u = px + (i - 7.5) * cos - (j - 7.5) * sin;
            const double v = py + (i - 7.5) * sin + (j - 7.5) * cos;
            // Truncation equals rounding down here, because the bounds test keeps u and v
            // positive.
            const int iu = int(u);
            const int iv = int(v);
            const auto fx = float(u - iu);
            const auto fy = float(v - iv);
            for (int c = 0; c < dst->channels; ++c) {
                const float top = At(src, c, iu, iv) + (At(src, c, iu + 1, iv) - At(src, c, iu, iv)) * fx;
                const float bottom =
                    At(src, c, iu, iv + 1) + (At(src, c, iu + 1, iv + 1) - At(src, c, iu, iv + 1)) * fx;
                At(dst, c, i, j) = top + (bottom - top) * fy;
            }
        }
    return 0;
}

double JeoMaskFOM(const ZPImage* ref, const ZPImage* cur, const ZPImage* mask) {
    if (ref->channels != 1 && ref->channels != 3) return 0;
    double sum = 0;
    // The mask's single plane weights every plane of ref, and cur must have at least as many
    // planes as ref.
    for (int c = 0; c < ref->channels; ++c)
        for (int j = 0; j < kPatch; ++j)
            for (int i = 0; i < kPatch; ++i)
                sum += std::fabs(At(mask, 0, i, j) * (At(ref, c, i, j) - At(cur, c, i, j)));
    return sum;
}
