/*
 * Converts between one stored byte per pixel and the sample types callers use: 8-bit, 16-bit or
 * float, in colour or single channel. Each transfer finds its first pixel with At and runs n
 * pixels along the row; nothing here checks the range, so callers must keep x + n within the row.
 * Colour reads repeat the sample and colour writes take the middle channel, so an 8-bit colour
 * read written back leaves the row unchanged.
 */
#include "Mave/Main/image/Mono24.h"

#include <cstring>

#include "Mave/Main/image/ImgFactories.h"
#include "Mave/Main/image/SampleRules.h"

Mono24::Mono24(int width, int height, void* pixels, int own)
    : ImageBufferStorage(width, height, MonoStride(width), pixels, own) {}

// The new buffer is told to own the copied block, since nothing else holds it.
ImgBuffer* Mono24::Clone() {
    void* copy = block.Copy(Hei());
    if (!copy) return MakePlaceholderImgBuffer(Wid(), Hei());
    return FinishClone(new Mono24(Wid(), Hei(), copy, 1));
}

void Mono24::GetPix(int x, int y, int n, unsigned char* out) const {
    const unsigned char* p = At(x, y);
    for (int i = 0; i < n; ++i) out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = p[i];
}

void Mono24::SetPix(int x, int y, int n, const unsigned char* in) {
    unsigned char* p = At(x, y);
    for (int i = 0; i < n; ++i) p[i] = in[3 * i + 1];
}

void Mono24::GetPix(int x, int y, int n, Pixel* out) const {
    const unsigned char* p = At(x, y);
    for (int i = 0; i < n; ++i) out[i].c[0] = out[i].c[1] = out[i].c[2] = Widen8(p[i]);
}

void Mono24::SetPix(int x, int y, int n, const Pixel* in) {
    unsigned char* p = At(x, y);
    for (int i = 0; i < n; ++i) p[i] = High8(in[i].c[1]);
}

void Mono24::GetPix(int x, int y, int n, FPixel* out) const {
    const float toFloat = InverseScale(1.0f, kFull8);
    const unsigned char* p = At(x, y);
    for (int i = 0; i < n; ++i) out[i].c[0] = out[i].c[1] = out[i].c[2] = p[i] * toFloat;
}

void Mono24::SetPix(int x, int y, int n, const FPixel* in) {
    unsigned char* p = At(x, y);
    for (int i = 0; i < n; ++i) p[i] = QuantiseSample<uint8_t>(in[i].c[1], kFull8, kFull8);
}

int Mono24::GetMonoPix(int x, int y, int n, unsigned char* out) const {
    // memcpy takes an unsigned size, so a negative n would turn into a huge count; the loops in
    // the other transfers simply do nothing then.
    if (n > 0) memcpy(out, At(x, y), n);
    return 1;
}

int Mono24::SetMonoPix(int x, int y, int n, const unsigned char* in) {
    if (n > 0) memcpy(At(x, y), in, n);
    return 1;
}

int Mono24::GetMonoPix(int x, int y, int n, unsigned short* out) const {
    const unsigned char* p = At(x, y);
    for (int i = 0; i < n; ++i) out[i] = Widen8(p[i]);
    return 1;
}

int Mono24::SetMonoPix(int x, int y, int n, const unsigned short* in) {
    unsigned char* p = At(x, y);
    for (int i = 0; i < n; ++i) p[i] = High8(in[i]);
    return 1;
}

int Mono24::GetMonoPix(int x, int y, int n, float* out) const {
    const float toFloat = InverseScale(1.0f, kFull8);
    const unsigned char* p = At(x, y);
    for (int i = 0; i < n; ++i) out[i] = p[i] * toFloat;
    return 1;
}

int Mono24::SetMonoPix(int x, int y, int n, const float* in) {
    unsigned char* p = At(x, y);
    for (int i = 0; i < n; ++i) p[i] = QuantiseSample<uint8_t>(in[i], kFull8, kFull8);
    return 1;
}

uint8_t Mono24::GetSingleChannel(QvPoint point, Channel) const {
    const unsigned char stored = *At(static_cast<int>(point.x), static_cast<int>(point.y));
    // The inner cast drops the fraction and the outer one keeps the low 8 bits: a stored 200 at a
    // scaling of 1.5 gives 300, returned as 44.
    return static_cast<uint8_t>(static_cast<int>(stored * Scaling()));
}

bool Mono24::Is16Bit() const { return false; }
int Mono24::IsMonochrome() const { return 1; }
int Mono24::FrameSize() const { return block.stride * Hei(); }
