/*
 * Translates pixel runs given in full-frame coordinates into runs of an inner image that fills
 * only part of the frame. Row operations are clipped by Cover; Read and Write then shift the
 * position by the rectangle's corner and move the caller's pointer past the pixels cut off at the
 * left. The lambdas use inner unchecked, which holds because Cover fails when there is no inner
 * image. Alpha at a point and the alpha mode need no clipping and go straight to the inner image.
 */
#include "Mave/Main/image/ImgCapsule.h"

#include <algorithm>
#include <cstring>

namespace {

// Right and bottom are exclusive: an inner image of 100 x 50 at (10, 20) gives {10, 20, 110, 70}.
QvRect InnerRect(const ImgBuffer* inner, int x, int y) {
    if (!inner) return {0, 0, 0, 0};
    return {x, y, x + inner->Wid(), y + inner->Hei()};
}

}  // namespace

ImgCapsule::ImgCapsule(ImgBuffer* inner, int width, int height, int x, int y)
    : ImgView(width, height, inner, InnerRect(inner, x, y)) {
    if (inner && inner->NMeta() > 0) MetaImport(inner);
}

// Alpha lives in the inner image and is copied by its Clone, so FinishClone, which would give the
// capsule a plane of its own, is not used. Without an inner image the rectangle's corner is (0,
// 0), which the constructor accepts.
ImgBuffer* ImgCapsule::Clone() {
    ImgBuffer* copy = new ImgCapsule(inner ? inner->Clone() : nullptr, Wid(), Hei(), rect.left, rect.top);
    copy->SetSourceType(sourceType);
    copy->frame = frame;
    copy->MetaImport(this);
    return copy;
}

// With the rectangle spanning columns 10 to 20, a run of 8 from x = 5 ends at 13, so start is 10
// and length 3. Sums are taken in 64 bits because x + n may exceed int for a run far to the right.
// On an early false, start and length are not set.
bool ImgCapsule::Cover(int x, int y, int n, int* start, int* length) const {
    if (!inner || y < rect.top || y >= rect.bottom || x >= rect.right || int64_t{x} + n <= rect.left)
        return false;
    *start = std::max(x, rect.left);
    *length = static_cast<int>(std::min<int64_t>(rect.right, int64_t{x} + n) - *start);
    // Rejects runs with n of zero or less that begin inside the rectangle.
    return *length > 0;
}

template <class T, class Call>
int ImgCapsule::Read(int x, int y, int n, T* out, int samplesPerPixel, Call call) const {
    int start, length;
    const bool covered = Cover(x, y, n, &start, &length);
    // A wholly covered run is left to the inner read, so clearing it would be wasted work. The
    // test on n also keeps a negative count out of the unsigned size.
    if (n > 0 && (!covered || length != n))
        memset(static_cast<void*>(out), 0, sizeof(T) * n * samplesPerPixel);
    if (!covered) return 0;
    // In a run from x = 5 whose cover starts at 10, 8-bit colour goes to out + 15, after the five
    // cleared pixels, and is read from inner column 0.
    call(start - rect.left, y - rect.top, length, out + (start - x) * samplesPerPixel);
    return 1;
}

template <class T, class Call>
int ImgCapsule::Write(int x, int y, int n, const T* in, int samplesPerPixel, Call call) {
    int start, length;
    if (!Cover(x, y, n, &start, &length)) return 0;
    // Skips the source pixels left of the rectangle, so that each remaining pixel keeps its frame
    // column.
    call(start - rect.left, y - rect.top, length, in + (start - x) * samplesPerPixel);
    return 1;
}

void ImgCapsule::GetPix(int x, int y, int n, unsigned char* out) const {
    // Byte colour rows take three elements per pixel; Pixel and FPixel hold a whole pixel in one
    // element and so pass 1.
    Read(x, y, n, out, 3, [this](int ix, int iy, int m, unsigned char* p) { inner->GetPix(ix, iy, m, p); });
}

void ImgCapsule::GetPix(int x, int y, int n, Pixel* out) const {
    Read(x, y, n, out, 1, [this](int ix, int iy, int m, Pixel* p) { inner->GetPix(ix, iy, m, p); });
}

void ImgCapsule::GetPix(int x, int y, int n, FPixel* out) const {
    Read(x, y, n, out, 1, [this](int ix, int iy, int m, FPixel* p) { inner->GetPix(ix, iy, m, p); });
}

int ImgCapsule::GetMonoPix(int x, int y, int n, unsigned char* out) const {
    return Read(x, y, n, out, 1,
                [this](int ix, int iy, int m, unsigned char* p) { inner->GetMonoPix(ix, iy, m, p); });
}

int ImgCapsule::GetMonoPix(int x, int y, int n, unsigned short* out) const {
    return Read(x, y, n, out, 1,
                [this](int ix, int iy, int m, unsigned short* p) { inner->GetMonoPix(ix, iy, m, p); });
}

int ImgCapsule::GetMonoPix(int x, int y, int n, float* out) const {
    return Read(x, y, n, out, 1,
                [this](int ix, int iy, int m, float* p) { inner->GetMonoPix(ix, iy, m, p); });
}

void ImgCapsule::SetPix(int x, int y, int n, const unsigned char* in) {
    Write(x, y, n, in, 3,
          [this](int ix, int iy, int m, const unsigned char* p) { inner->SetPix(ix, iy, m, p); });
}

void ImgCapsule::SetPix(int x, int y, int n, const Pixel* in) {
    Write(x, y, n, in, 1, [this](int ix, int iy, int m, const Pixel* p) { inner->SetPix(ix, iy, m, p); });
}

void ImgCapsule::SetPix(int x, int y, int n, const FPixel* in) {
    Write(x, y, n, in, 1, [this](int ix, int iy, int m, const FPixel* p) { inner->SetPix(ix, iy, m, p); });
}

int ImgCapsule::SetMonoPix(int x, int y, int n, const unsigned char* in) {
    return Write(x, y, n, in, 1,
                 [this](int ix, int iy, int m, const unsigned char* p) { inner->SetMonoPix(ix, iy, m, p); });
}

int ImgCapsule::SetMonoPix(int x, int y, int n, const unsigned short* in) {
    return Write(x, y, n, in, 1,
                 [this](int ix, int iy, int m, const unsigned short* p) { inner->SetMonoPix(ix, iy, m, p); });
}

int ImgCapsule::SetMonoPix(int x, int y, int n, const float* in) {
    return Write(x, y, n, in, 1,
                 [this](int ix, int iy, int m, const float* p) { inner->SetMonoPix(ix, iy, m, p); });
}

void ImgCapsule::GetAlpha(int x, int y, int n, unsigned char* out) const {
    int start, length;
    // Read is not used because it would clear the uncovered bytes, which are to stay as they were.
    // A caller that needs a value there must set it beforehand.
    if (Cover(x, y, n, &start, &length))
        inner->GetAlpha(start - rect.left, y - rect.top, length, out + (start - x));
}

void ImgCapsule::SetAlpha(int x, int y, int n, const unsigned char* in) {
    Write(x, y, n, in, 1,
          [this](int ix, int iy, int m, const unsigned char* p) { inner->SetAlpha(ix, iy, m, p); });
}

void ImgCapsule::SetAlphaFromSparse(int x, int y, int n, const unsigned char* in) {
    // The source has four bytes per pixel, so a run that begins three pixels left of the rectangle
    // skips 12 bytes.
    Write(x, y, n, in, 4,
          [this](int ix, int iy, int m, const unsigned char* p) { inner->SetAlphaFromSparse(ix, iy, m, p); });
}

double ImgCapsule::GetAlpha(QvPoint point) const {
    if (!inner) return 0.0;
    // No Cover call is needed: ImgBuffer's version tests the shifted point against the inner
    // image's own size and gives 0.0 outside it.
    return inner->GetAlpha(QvPoint{point.x - rect.left, point.y - rect.top});
}

int ImgCapsule::HasAlpha() const { return inner ? inner->HasAlpha() : -1; }

void ImgCapsule::SetAlphaMode(int mode) {
    if (inner) inner->SetAlphaMode(mode);
}
