/*
 * Holds two stages that combine several pixels into one: a high-pass filter, which subtracts a
 * blurred copy and adds mid-grey, and a halving by 2 x 2 averages. HighPass writes into an image
 * it owns, while HalveImage builds a new one and also rewrites the caller's rectangle in halved
 * coordinates, so repeated halvings can be chained in a plain loop. Both confine the work to a
 * rectangle.
 */
#include <algorithm>
#include <vector>

#include "Mave/Main/image/ImgBuffer.h"
#include "Mave/Main/image/ImgCapsule.h"
#include "Mave/Main/image/ImgFactories.h"
#include "Mave/Main/preproc/PrepareImpl.h"
#include "Mave/Main/preproc/StageBuffers.h"

namespace {

// 2 x 2 box average of integer samples a, b (upper row) and c, d (lower row), rounded down at each step.
int BoxInt(int a, int b, int c, int d) { return (((a + b) >> 1) + ((c + d) >> 1)) >> 1; }

// Output row r of the halving of rect (halved coordinates) from image into out, through rows of type P.
template <class P, class Mix>
void HalveRow(const ImgBuffer* image, const QvRect& rect, int r, ImgBuffer* out, const Mix& mix) {
    const int n = rect.right - rect.left;
    std::vector<P> up(static_cast<size_t>(2 * n)), down(static_cast<size_t>(2 * n)),
        row(static_cast<size_t>(n));
    // Output pixel x averages source column 2 * (left + x) and the next one. With left 5, top 3
    // and r 1, pixel 0 reads columns 10 and 11 of rows 8 and 9. It is stored in row 1 of out,
    // which holds rect alone.
    GetRow(image, 2 * rect.left, 2 * (rect.top + r), 2 * n, up.data());
    GetRow(image, 2 * rect.left, 2 * (rect.top + r) + 1, 2 * n, down.data());
    for (int x = 0; x < n; ++x) row[x] = mix(up[2 * x], up[2 * x + 1], down[2 * x], down[2 * x + 1]);
    SetRow(out, 0, r, n, row.data());
}

}  // namespace

ImgBuffer* PrepareImpl::HighPass(ImgBuffer* image, int& inputShared, double radius, double pixelAspect,
                                 const QvRect& rect) {
    const int is16 = image->Is16Bit() ? 1 : 0;
    const bool whole = rect.right - rect.left == image->Wid() && rect.bottom - rect.top == image->Hei();
    // The last argument 1 marks the image as shared, because the original is still needed for the
    // subtraction.
    ImgBuffer* blurred =
        whole ? FBlur(image, radius, pixelAspect, is16, 1) : Blur(image, radius, pixelAspect, is16, rect, 1);
    if (inputShared) image = image->Clone();
    inputShared = 0;
    // Pixels are written in place below, so the image needs storage of its own.
    image->EnsureOwned();
    const QvRect c = ClipToImage(rect, image);
    const int n = c.right - c.left;
    for (int y = c.top; n > 0 && y < c.bottom; ++y) {
        if (blurred->IsFloat()) {
            std::vector<FPixel> v(n), b(n);
            image->GetPix(c.left, y, n, v.data());
            blurred->GetPix(c.left, y, n, b.data());
            // Equal pixels come out at 0.5. Nothing is clamped, so strong detail may leave the
            // range 0 to 1.
            for (int x = 0; x < n; ++x)
                for (int k = 0; k < 3; ++k) v[x].c[k] = v[x].c[k] - b[x].c[k] + 0.5f;
            image->SetPix(c.left, y, n, v.data());
        } else {
            std::vector<Pixel> v(n), b(n);
            image->GetPix(c.left, y, n, v.data());
            blurred->GetPix(c.left, y, n, b.data());
            // Mid-grey is 32768 here: a sample of 40000 over a blur of 30000 gives 42768. White
            // over a black blur would reach 98303 and is held at 65535.
            for (int x = 0; x < n; ++x)
                for (int k = 0; k < 3; ++k)
                    v[x].c[k] = static_cast<uint16_t>(std::clamp(v[x].c[k] - b[x].c[k] + 32768, 0, 65535));
            image->SetPix(c.left, y, n, v.data());
        }
    }
    delete blurred;
    return image;
}

ImgBuffer* PrepareImpl::HalveImage(ImgBuffer* image, int& inputShared, QvRect& rect) {
    const int width = image->Wid() / 2, height = image->Hei() / 2;
    // Both edges round down: 3 to 10 becomes 1 to 5 and reads columns 2 to 9. Limiting right to
    // half the width keeps the last column read, 2 * right - 1, inside an image of odd width.
    rect = {std::max(rect.left >> 1, 0), std::max(rect.top >> 1, 0), std::min(rect.right >> 1, width),
            std::min(rect.bottom >> 1, height)};
    const int cw = rect.right - rect.left, ch = rect.bottom - rect.top;
    if (cw <= 0 || ch <= 0) return HandOver(image, inputShared, new ImgCapsule(nullptr, width, height, 0, 0));
    ImgBuffer* made = MakeMatchingBuffer(cw, ch, image);
    const bool alpha = image->HasAlpha() == 1;
    if (alpha) made->SetAlphaMode(1);
    made->MetaImport(image);
    std::vector<unsigned char> upper(static_cast<size_t>(2 * cw)), halved(static_cast<size_t>(cw));
    for (int r = 0; r < ch; ++r) {
        if (image->IsFloat()) {
            HalveRow<FPixel>(image, rect, r, made,
                             [](const FPixel& a, const FPixel& b, const FPixel& c, const FPixel& d) {
                                 FPixel p{};
                                 for (int k = 0; k < 3; ++k)
                                     p.c[k] = ((a.c[k] + b.c[k]) * 0.5f + (c.c[k] + d.c[k]) * 0.5f) * 0.5f;
                                 return p;
                             });
        } else if (image->Is16Bit()) {
            HalveRow<Pixel>(image, rect, r, made,
                            [](const Pixel& a, const Pixel& b, const Pixel& c, const Pixel& d) {
                                Pixel p{};
                                for (int k = 0; k < 3; ++k)
                                    p.c[k] = static_cast<uint16_t>(BoxInt(a.c[k], b.c[k], c.c[k], d.c[k]));
                                return p;
                            });
        } else {
            HalveRow<BGR8>(image, rect, r, made,
                           [](const BGR8& a, const BGR8& b, const BGR8& c, const BGR8& d) {
                               return BGR8{static_cast<uint8_t>(BoxInt(a.b, b.b, c.b, d.b)),
                                           static_cast<uint8_t>(BoxInt(a.g, b.g, c.g, d.g)),
                                           static_cast<uint8_t>(BoxInt(a.r, b.r, c.r, d.r))};
                           });
        }
        if (!alpha) continue;
        // Alpha is not averaged: the upper left byte of each 2 x 2 block stands for the whole
        // block, so halving creates no new alpha values.
        image->GetAlpha(2 * rect.left, 2 * (rect.top + r), 2 * cw, upper.data());
        for (int x = 0; x < cw; ++x) halved[x] = upper[2 * x];
        made->SetAlpha(0, r, cw, halved.data());
    }
    // The new buffer covers rect alone, so it is placed at its halved position in the halved
    // frame.
    return HandOver(image, inputShared, PlaceInFrame(made, width, height, rect.left, rect.top));
}
