/*
 * Presents one field as a full-height frame by turning each frame row into a field row and passing
 * the call to the inner image. The constructor doubles the height and converts the region, and
 * InnerRow does the row mapping for the run operations. With parity 1, frame rows 0 to 2 show
 * field row 0, rows 3 and 4 show row 1, and row 5 shows row 2.
 */
#include "Mave/Main/image/FieldBuffer.h"

#include <cmath>

namespace {

// A field region from row 0 to 539 becomes 0 to 1077 for parity 0 and 1 to 1078 for parity 1.
QvRect FrameRect(const ImgBuffer* field, int parity) {
    QvRect roi{0, 0, 0, 0};
    if (field) field->GetROI(roi);
    return {roi.left, 2 * roi.top + parity, roi.right, 2 * roi.bottom - 1 + parity};
}

}  // namespace

// The base is initialised before the member parity, so FrameRect is given the constructor's
// argument.
FieldBuffer::FieldBuffer(ImgBuffer* field, int parity)
    : ImgView(field ? field->Wid() : 0, field ? 2 * field->Hei() : 0, field, FrameRect(field, parity)),
      parity(parity) {
    MetaImport(field);
}

ImgBuffer* FieldBuffer::Clone() {
    // The constructor imports the metadata from the cloned field, which leaves only the source
    // type and frame to copy.
    ImgBuffer* copy = new FieldBuffer(inner ? inner->Clone() : nullptr, parity);
    copy->SetSourceType(sourceType);
    copy->frame = frame;
    return copy;
}

void FieldBuffer::GetPix(int x, int y, int n, unsigned char* out) const {
    if (inner) inner->GetPix(x, InnerRow(y), n, out);
}

void FieldBuffer::GetPix(int x, int y, int n, Pixel* out) const {
    if (inner) inner->GetPix(x, InnerRow(y), n, out);
}

void FieldBuffer::GetPix(int x, int y, int n, FPixel* out) const {
    if (inner) inner->GetPix(x, InnerRow(y), n, out);
}

void FieldBuffer::SetPix(int x, int y, int n, const unsigned char* in) {
    if (inner) inner->SetPix(x, InnerRow(y), n, in);
}

void FieldBuffer::SetPix(int x, int y, int n, const Pixel* in) {
    if (inner) inner->SetPix(x, InnerRow(y), n, in);
}

void FieldBuffer::SetPix(int x, int y, int n, const FPixel* in) {
    if (inner) inner->SetPix(x, InnerRow(y), n, in);
}

int FieldBuffer::GetMonoPix(int x, int y, int n, unsigned char* out) const {
    return inner ? inner->GetMonoPix(x, InnerRow(y), n, out) : 0;
}

int FieldBuffer::GetMonoPix(int x, int y, int n, unsigned short* out) const {
    return inner ? inner->GetMonoPix(x, InnerRow(y), n, out) : 0;
}

int FieldBuffer::GetMonoPix(int x, int y, int n, float* out) const {
    return inner ? inner->GetMonoPix(x, InnerRow(y), n, out) : 0;
}

int FieldBuffer::SetMonoPix(int x, int y, int n, const unsigned char* in) {
    return inner ? inner->SetMonoPix(x, InnerRow(y), n, in) : 0;
}

int FieldBuffer::SetMonoPix(int x, int y, int n, const unsigned short* in) {
    return inner ? inner->SetMonoPix(x, InnerRow(y), n, in) : 0;
}

int FieldBuffer::SetMonoPix(int x, int y, int n, const float* in) {
    return inner ? inner->SetMonoPix(x, InnerRow(y), n, in) : 0;
}

void FieldBuffer::GetAlpha(int x, int y, int n, unsigned char* out) const {
    if (inner) inner->GetAlpha(x, InnerRow(y), n, out);
}

void FieldBuffer::SetAlpha(int x, int y, int n, const unsigned char* in) {
    if (inner) inner->SetAlpha(x, InnerRow(y), n, in);
}

void FieldBuffer::SetAlphaFromSparse(int x, int y, int n, const unsigned char* in) {
    if (inner) inner->SetAlphaFromSparse(x, InnerRow(y), n, in);
}

double FieldBuffer::GetAlpha(QvPoint point) const {
    if (!inner) return 0.0;
    // Rounds before mapping, so y 4.6 with parity 1 becomes 5, then 4, then field row 2. Results
    // below 2, negative ones included, use row 0.
    const double fromParity = std::nearbyint(point.y) - parity;
    const double row = fromParity >= 2 ? std::floor(fromParity / 2) : 0.0;
    return inner->GetAlpha(QvPoint{point.x, row});
}
