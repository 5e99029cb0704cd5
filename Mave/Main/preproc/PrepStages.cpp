// The crop, mirror, channel, invert and pixel-type stages.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "Mave/Main/image/ImgBuffer.h"
#include "Mave/Main/image/ImgCapsule.h"
#include "Mave/Main/image/ImgFactories.h"
#include "Mave/Main/preproc/PrepareImpl.h"
#include "Mave/Main/preproc/StageBuffers.h"

namespace {

static_assert(sizeof(BGR8) == 3, "byte rows are read as triples");

// The three colour channels of an exchange pixel: 0 red, 1 green, 2 blue.
int Lane(const BGR8& p, int c) { return c == 0 ? p.r : c == 1 ? p.g : p.b; }
// Index 0 is red here, whereas BGR8 has named members; Lane hides the difference from Luma and
// ExtractRows.
int Lane(const Pixel& p, int c) { return p.c[c]; }
float Lane(const FPixel& p, int c) { return p.c[c]; }
void Invert(BGR8& p) {
    p.b = static_cast<uint8_t>(255 - p.b);
    p.g = static_cast<uint8_t>(255 - p.g);
    p.r = static_cast<uint8_t>(255 - p.r);
}
// Stops after three entries, leaving the fourth one of the pixel as it was.
void Invert(Pixel& p) {
    for (int c = 0; c < 3; ++c) p.c[c] = static_cast<uint16_t>(65535 - p.c[c]);
}
// There is no clamp: a value of 1.5 becomes -0.5, and a second inversion brings it back.
void Invert(FPixel& p) {
    for (float& v : p.c) v = 1 - v;
}
void Invert(uint8_t& v) { v = static_cast<uint8_t>(255 - v); }
void Invert(uint16_t& v) { v = static_cast<uint16_t>(65535 - v); }
void Invert(float& v) { v = 1 - v; }

// Luminance (red + 2 green + blue) / 4: integers shift, floats scale.
template <class P>
int Luma(const P& p) {
    // Red 100, green 200 and blue 60 give 560 >> 2 = 140. Even four times 65535 fits an int.
    return (Lane(p, 0) + 2 * Lane(p, 1) + Lane(p, 2)) >> 2;
}
// A plain overload, so it wins over the template for FPixel, whose values cannot be shifted.
float Luma(const FPixel& p) { return (p.c[0] + 2 * p.c[1] + p.c[2]) * 0.25f; }

// Copies rect of src into dst from (0, 0) through rows of T, mirrored by mirrorMode (0 for a plain copy),
// with the alpha rows.
template <class T>
void CopyRows(ImgBuffer* src, ImgBuffer* dst, const QvRect& rect, int mirrorMode) {
    const int n = rect.right - rect.left, h = src->Hei();
    const bool leftRight = (mirrorMode & 1) != 0, topBottom = (mirrorMode & 2) != 0;
    const bool alpha = src->HasAlpha() == 1;
    if (alpha) dst->SetAlphaMode(1);
    // A mirrored column x comes from Wid - 1 - x, so the span to read is rect reflected about the
    // middle of the image. With a width of 100 and rect from 10 to 30, columns 70 to 89 are read
    // and reversed, and column 10 receives column 89.
    const int x0 = leftRight ? src->Wid() - rect.right : rect.left;
    std::vector<T> row(n), mirrored(leftRight ? n : 0);
    std::vector<uint8_t> alphaRow(alpha ? n : 0), mirroredAlpha(alpha && leftRight ? n : 0);
    // Mirrored rows are reversed copies: g++ 12 at -O3 misreads std::reverse's in-place swaps here.
    for (int y = rect.top; y < rect.bottom; ++y) {
        // Rows are reflected within the image's height, not within rect, so mirroring a part shows
        // what lies opposite it in the full picture.
        const int sy = topBottom ? h - 1 - y : y;
        GetRow(src, x0, sy, n, row.data());
        if (leftRight) std::reverse_copy(row.begin(), row.end(), mirrored.begin());
        SetRow(dst, 0, y - rect.top, n, (leftRight ? mirrored : row).data());
        if (!alpha) continue;
        // Alpha is read from the same reflected place as the colours, or it would slip off its
        // pixels.
        src->GetAlpha(x0, sy, n, alphaRow.data());
        if (leftRight) std::reverse_copy(alphaRow.begin(), alphaRow.end(), mirroredAlpha.begin());
        dst->SetAlpha(0, y - rect.top, n, (leftRight ? mirroredAlpha : alphaRow).data());
    }
}

// Copies rect of src into dst converting rows of In to rows of Out (the buffers' own conversions).
template <class In, class Out = In>
void ConvertRows(ImgBuffer* src, ImgBuffer* dst, const QvRect& rect) {
    // Rows pass through In on the way from src to dst, whatever the two buffers hold, so In limits
    // the precision that survives.
    const int n = rect.right - rect.left;
    std::vector<In> row(n);
    for (int y = rect.top; y < rect.bottom; ++y) {
        GetRow(src, rect.left, y, n, row.data());
        SetRow(dst, 0, y - rect.top, n, row.data());
    }
    CopyAlphaRows(src, rect, dst);
}

// Copies rect through the colour rows of the image's kind, mirrored by mirrorMode.
void CopyByKind(ImgBuffer* src, ImgBuffer* dst, const QvRect& rect, int mirrorMode) {
    // The depth alone is tested, so monochrome images go through colour rows as well.
    if (src->IsFloat())
        CopyRows<FPixel>(src, dst, rect, mirrorMode);
    else if (src->Is16Bit())
        CopyRows<Pixel>(src, dst, rect, mirrorMode);
    else
        CopyRows<BGR8>(src, dst, rect, mirrorMode);
}

// Crop and mirror: rect's pixels, copied by kind and mirrorMode, in the frame of the source.
ImgBuffer* RegionCopy(ImgBuffer* image, int& inputShared, const QvRect& wanted, int mirrorMode) {
    // Clipping keeps the reads inside the image. It may leave nothing, and then the result is a
    // capsule without pixels in a frame of the same size.
    const QvRect r = ClipToImage(wanted, image);
    const int w = image->Wid(), h = image->Hei();
    if (r.right <= r.left || r.bottom <= r.top)
        return HandOver(image, inputShared, new ImgCapsule(nullptr, w, h, 0, 0));
    ImgBuffer* made = MakeMatchingBuffer(r.right - r.left, r.bottom - r.top, image);
    CopyByKind(image, made, r, mirrorMode);
    // The result keeps the full frame with the pixels at (left, top), so coordinates stay valid
    // for later stages. Copying is finished before image is handed over.
    return HandOver(image, inputShared, PlaceInFrame(made, w, h, r.left, r.top));
}

// One channel (or the luminance) of rows of P into single-channel rows of V.
template <class P, class V>
void ExtractRows(ImgBuffer* src, ImgBuffer* dst, const QvRect& rect, int mode) {
    const int n = rect.right - rect.left;
    std::vector<P> row(n);
    std::vector<V> out(n);
    for (int y = rect.top; y < rect.bottom; ++y) {
        GetRow(src, rect.left, y, n, row.data());
        // Mode 1 is the luminance; modes 2, 3 and 4 become lanes 0, 1 and 2. Channel calls this
        // for modes 1 to 4 alone, so the lane index stays in range.
        for (int x = 0; x < n; ++x)
            out[x] = static_cast<V>(mode == 1 ? Luma(row[x]) : Lane(row[x], mode - 2));
        SetRow(dst, 0, y - rect.top, n, out.data());
    }
    CopyAlphaRows(src, rect, dst);
}

// The alpha bytes of rect as single-channel rows; a source without a plane reads 255.
void AlphaRows(ImgBuffer* src, ImgBuffer* dst, const QvRect& rect) {
    const int n = rect.right - rect.left;
    std::vector<uint8_t> row(n);
    for (int y = rect.top; y < rect.bottom; ++y) {
        src->GetAlpha(rect.left, y, n, row.data());
        dst->SetMonoPix(0, y - rect.top, n, row.data());
    }
}

// Zero single-channel rows for a channel mode that selects nothing.
void ZeroRows(ImgBuffer* dst) {
    std::vector<uint8_t> row(dst->Wid(), 0);
    for (int y = 0; y < dst->Hei(); ++y) dst->SetMonoPix(0, y, dst->Wid(), row.data());
}

// T must match the image's kind, since it picks the Invert overload and with it the white level:
// 255, 65535 or 1. Each row is written back to the place it came from, and the alpha plane is left
// out.
template <class T>
void InvertRows(ImgBuffer* image, const QvRect& rect) {
    const int n = rect.right - rect.left;
    std::vector<T> row(n);
    for (int y = rect.top; y < rect.bottom; ++y) {
        GetRow(image, rect.left, y, n, row.data());
        for (T& p : row) Invert(p);
        SetRow(image, rect.left, y, n, row.data());
    }
}

// The image's region of interest, clipped to its frame. Channel, Invert and ChangeType work on
// this part alone and need not visit the empty surroundings of a capsule.
QvRect RegionOf(const ImgBuffer* image) {
    QvRect r;
    image->GetROI(r);
    return ClipToImage(r, image);
}

bool IsEmpty(const QvRect& r) { return r.right <= r.left || r.bottom <= r.top; }

}  // namespace

// A rectangle of the image's size returns the same pointer with the flag untouched, so the result
// may still be the caller's image. Otherwise the area is copied.
ImgBuffer* PrepareImpl::ApplyROI(ImgBuffer* image, int& inputShared, const QvRect& rect) {
    if (rect.right - rect.left == image->Wid() && rect.bottom - rect.top == image->Hei()) return image;
    return RegionCopy(image, inputShared, rect, 0);
}

// The value 1 in mirrorMode swaps left and right, 2 swaps top and bottom, and 3 does both, which
// is a half turn. The region is copied even when neither bit is set.
ImgBuffer* PrepareImpl::MirrorImage(int mirrorMode, ImgBuffer* image, int& inputShared, const QvRect& rect) {
    return RegionCopy(image, inputShared, rect, mirrorMode);
}

ImgBuffer* PrepareImpl::Channel(int channelMode, ImgBuffer* image, int& inputShared) {
    const QvRect r = RegionOf(image);
    const int w = image->Wid(), h = image->Hei();
    if (IsEmpty(r)) return HandOver(image, inputShared, new ImgCapsule(nullptr, w, h, 0, 0));
    const int cw = r.right - r.left, ch = r.bottom - r.top;
    // Modes 1 to 4 keep the integer or float depth of the source. Mode 5, which copies alpha, and
    // unknown modes, which give zeros, produce 8-bit buffers.
    const bool picked = channelMode >= 1 && channelMode <= 4;
    ImgBuffer* made;
    if (picked && image->IsFloat()) {
        made = MakeMonoFloatImgBuffer(cw, ch, image->Scaling(), nullptr, 0);
        ExtractRows<FPixel, float>(image, made, r, channelMode);
    } else if (picked && image->Is16Bit()) {
        made = MakeMonoImgBuffer16(cw, ch, nullptr, 0);
        ExtractRows<Pixel, uint16_t>(image, made, r, channelMode);
    } else {
        made = MakeMonoImgBuffer(cw, ch, nullptr, 0);
        if (picked)
            ExtractRows<BGR8, uint8_t>(image, made, r, channelMode);
        else if (channelMode == 5)
            AlphaRows(image, made, r);
        else
            ZeroRows(made);
    }
    made->MetaImport(image);
    return HandOver(image, inputShared, PlaceInFrame(made, w, h, r.left, r.top));
}

// Works in place and returns the same pointer, so the image must not be the caller's; Tail clones
// a shared one beforehand. EnsureOwned has to come before the first write.
ImgBuffer* PrepareImpl::Invert(ImgBuffer* image) {
    image->EnsureOwned();
    const QvRect r = RegionOf(image);
    if (IsEmpty(r)) return image;
    const bool mono = image->IsMonochrome() != 0;
    if (image->IsFloat())
        mono ? InvertRows<float>(image, r) : InvertRows<FPixel>(image, r);
    else if (image->Is16Bit())
        mono ? InvertRows<uint16_t>(image, r) : InvertRows<Pixel>(image, r);
    else
        mono ? InvertRows<uint8_t>(image, r) : InvertRows<BGR8>(image, r);
    return image;
}

// Builds a new buffer even when the type is already right; Tail tests for that first. The region
// of interest alone is converted and then placed in a frame of the old size.
ImgBuffer* PrepareImpl::ChangeType(int pixelType, ImgBuffer* image, int& inputShared) {
    const QvRect r = RegionOf(image);
    const int w = image->Wid(), h = image->Hei();
    if (IsEmpty(r)) return HandOver(image, inputShared, new ImgCapsule(nullptr, w, h, 0, 0));
    const int cw = r.right - r.left, ch = r.bottom - r.top;
    const bool mono = image->IsMonochrome() != 0;
    const float scaling = image->Scaling();
    ImgBuffer* made;
    switch (pixelType) {
        case 1:
            made =
                mono ? MakeMonoImgBuffer16(cw, ch, nullptr, 0) : MakeGenericImgBuffer16(cw, ch, nullptr, 0);
            mono ? ConvertRows<uint16_t>(image, made, r) : ConvertRows<Pixel>(image, made, r);
            break;
        case 2:
        case 3:
            // Half and full floats are both filled through float rows; the buffer's own conversion
            // narrows them for half storage.
            made = pixelType == 2 ? (mono ? MakeMonoHalfImgBuffer(cw, ch, scaling, nullptr, 0)
                                          : MakeGenericHalfImgBuffer(cw, ch, scaling, nullptr, 0))
                                  : (mono ? MakeMonoFloatImgBuffer(cw, ch, scaling, nullptr, 0)
                                          : MakeGenericFloatImgBuffer(cw, ch, scaling, nullptr, 0));
            mono ? ConvertRows<float>(image, made, r) : ConvertRows<FPixel>(image, made, r);
            break;
        // Type 100 stores half floats but is filled through 8-bit rows, so it carries no finer
        // steps than those. Other values fall back to plain 8-bit.
        default:
            made = pixelType == 100 ? (mono ? MakeMonoHalfImgBuffer(cw, ch, scaling, nullptr, 0)
                                            : MakeGenericHalfImgBuffer(cw, ch, scaling, nullptr, 0))
                                    : (mono ? MakeMonoImgBuffer(cw, ch, nullptr, 0)
                                            : MakeGenericImgBuffer(cw, ch, nullptr, 0));
            mono ? ConvertRows<uint8_t>(image, made, r) : ConvertRows<BGR8>(image, made, r);
            break;
    }
    made->MetaImport(image);
    return HandOver(image, inputShared, PlaceInFrame(made, w, h, r.left, r.top));
}
