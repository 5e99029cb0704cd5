/*
 * Stores one 16-bit sample per pixel and converts runs of pixels to and from 8-bit, 16-bit and
 * float callers. Transfers in 16 bits move the samples unchanged, while the other types pass
 * through the shared sample rules in both directions. The block member handles memory, copying and
 * ownership, so the methods here only locate a row and convert; callers keep each run within its
 * row.
 */
#include "Mave/Main/image/Mono48.h"

#include <cstring>

#include "Mave/Main/image/ImgFactories.h"
#include "Mave/Main/image/SampleRules.h"

Mono48::Mono48(int width, int height, void* pixels, int own)
    : ImgBuffer(width, height), block(width, height, MonoStride(width), pixels, own, s_last) {}

ImgBuffer* Mono48::Clone() {
    // The block is copied before a buffer is built around it, so a failed copy leaves nothing to
    // undo.
    void* copy = block.Copy(Hei());
    if (!copy) return MakePlaceholderImgBuffer(Wid(), Hei());
    return FinishClone(new Mono48(Wid(), Hei(), copy, 1));
}

void Mono48::EnsureOwned() { block.EnsureOwned(*this); }

int Mono48::BAFFInfo(BAFFmt* format, void** pixels, void** alpha) {
    return block.Describe(*this, 1, format, pixels, alpha);
}

void Mono48::GetPix(int x, int y, int n, unsigned char* out) const {
    const unsigned short* p = At(x, y);
    for (int i = 0; i < n; ++i) out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = High8(p[i]);
}

void Mono48::SetPix(int x, int y, int n, const unsigned char* in) {
    unsigned short* p = At(x, y);
    for (int i = 0; i < n; ++i) p[i] = Widen8(in[3 * i + 1]);
}

void Mono48::GetPix(int x, int y, int n, Pixel* out) const {
    const unsigned short* p = At(x, y);
    for (int i = 0; i < n; ++i) out[i].c[0] = out[i].c[1] = out[i].c[2] = p[i];
}

void Mono48::SetPix(int x, int y, int n, const Pixel* in) {
    unsigned short* p = At(x, y);
    // Only the middle channel is kept: a pixel of 100, 200, 300 is stored as 200 and reads back as
    // 200 in all three.
    for (int i = 0; i < n; ++i) p[i] = in[i].c[1];
}

void Mono48::GetPix(int x, int y, int n, FPixel* out) const {
    // The factor does not depend on the pixel, so it is worked out once before the loop.
    const float toFloat = InverseScale(1.0f, kFull16);
    const unsigned short* p = At(x, y);
    for (int i = 0; i < n; ++i) out[i].c[0] = out[i].c[1] = out[i].c[2] = p[i] * toFloat;
}

void Mono48::SetPix(int x, int y, int n, const FPixel* in) {
    unsigned short* p = At(x, y);
    for (int i = 0; i < n; ++i) p[i] = QuantiseSample<uint16_t>(in[i].c[1], kFull16, kFull16);
}

int Mono48::GetMonoPix(int x, int y, int n, unsigned char* out) const {
    const unsigned short* p = At(x, y);
    for (int i = 0; i < n; ++i) out[i] = High8(p[i]);
    return 1;
}

int Mono48::SetMonoPix(int x, int y, int n, const unsigned char* in) {
    unsigned short* p = At(x, y);
    for (int i = 0; i < n; ++i) p[i] = Widen8(in[i]);
    return 1;
}

int Mono48::GetMonoPix(int x, int y, int n, unsigned short* out) const {
    // n counts samples, not bytes, hence the multiplication; the test keeps a negative n from
    // becoming a huge unsigned size.
    if (n > 0) memcpy(out, At(x, y), sizeof(unsigned short) * n);
    return 1;
}

int Mono48::SetMonoPix(int x, int y, int n, const unsigned short* in) {
    if (n > 0) memcpy(At(x, y), in, sizeof(unsigned short) * n);
    return 1;
}

int Mono48::GetMonoPix(int x, int y, int n, float* out) const {
    const float toFloat = InverseScale(1.0f, kFull16);
    const unsigned short* p = At(x, y);
    for (int i = 0; i < n; ++i) out[i] = p[i] * toFloat;
    return 1;
}

int Mono48::SetMonoPix(int x, int y, int n, const float* in) {
    unsigned short* p = At(x, y);
    for (int i = 0; i < n; ++i) p[i] = QuantiseSample<uint16_t>(in[i], kFull16, kFull16);
    return 1;
}

bool Mono48::Is16Bit() const { return true; }
int Mono48::IsMonochrome() const { return 1; }
// The stride counts 16-bit samples, so the product is doubled to get bytes: a stride of 100 and 10
// rows make 2000.
int Mono48::FrameSize() const { return block.stride * Hei() * 2; }
