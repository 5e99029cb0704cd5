/*
 * Moves rows of a one-channel float image in and out as 8-bit, 16-bit or float samples, through a
 * pixel block it shares with no clone. Integer reads multiply by scaling and quantise; integer
 * writes multiply by the InverseScale factor, while float rows pass unscaled in both directions.
 * Each accessor finds its first sample with At and then walks n contiguous samples, so x + n must
 * stay within the row.
 */
#include "Mave/Main/image/MonoFloat.h"

#include <cstring>

#include "Mave/Main/image/ImgFactories.h"
#include "Mave/Main/image/SampleRules.h"

// The stride counts samples, not bytes: a width of 5 gives (5 + 3) rounded down to 8.
MonoFloat::MonoFloat(int width, int height, float scaling, void* pixels, int own)
    : ImgBuffer(width, height),
      block(width, height, MonoStride(width), pixels, own, s_last),
      scaling(scaling) {}

ImgBuffer* MonoFloat::Clone() {
    void* copy = block.Copy(Hei());
    // A failed copy yields a placeholder of the same size, so the caller does not get null for
    // want of pixel memory.
    if (!copy) return MakePlaceholderImgBuffer(Wid(), Hei());
    return FinishClone(new MonoFloat(Wid(), Hei(), scaling, copy, 1));
}

void MonoFloat::EnsureOwned() { block.EnsureOwned(*this); }

int MonoFloat::BAFFInfo(BAFFmt* format, void** pixels, void** alpha) {
    return block.Describe(*this, 1, format, pixels, alpha);
}

void MonoFloat::GetPix(int x, int y, int n, unsigned char* out) const {
    const float toInt = scaling * kFull8;
    const float* p = At(x, y);
    for (int i = 0; i < n; ++i)
        out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = QuantiseSample<uint8_t>(p[i], toInt, kFull8);
}

void MonoFloat::SetPix(int x, int y, int n, const unsigned char* in) {
    const float toFloat = InverseScale(scaling, kFull8);
    float* p = At(x, y);
    // Only green, the middle of three interleaved bytes, is kept; red and blue are dropped, so a
    // coloured row does not survive a round trip.
    for (int i = 0; i < n; ++i) p[i] = in[3 * i + 1] * toFloat;
}

void MonoFloat::GetPix(int x, int y, int n, Pixel* out) const {
    const float toInt = scaling * kFull16;
    const float* p = At(x, y);
    for (int i = 0; i < n; ++i)
        out[i].c[0] = out[i].c[1] = out[i].c[2] = QuantiseSample<uint16_t>(p[i], toInt, kFull16);
}

void MonoFloat::SetPix(int x, int y, int n, const Pixel* in) {
    const float toFloat = InverseScale(scaling, kFull16);
    float* p = At(x, y);
    for (int i = 0; i < n; ++i) p[i] = in[i].c[1] * toFloat;
}

void MonoFloat::GetPix(int x, int y, int n, FPixel* out) const {
    const float* p = At(x, y);
    for (int i = 0; i < n; ++i) out[i].c[0] = out[i].c[1] = out[i].c[2] = p[i];
}

void MonoFloat::SetPix(int x, int y, int n, const FPixel* in) {
    float* p = At(x, y);
    for (int i = 0; i < n; ++i) p[i] = in[i].c[1];
}

int MonoFloat::GetMonoPix(int x, int y, int n, unsigned char* out) const {
    const float toInt = scaling * kFull8;
    const float* p = At(x, y);
    for (int i = 0; i < n; ++i) out[i] = QuantiseSample<uint8_t>(p[i], toInt, kFull8);
    return 1;
}

int MonoFloat::SetMonoPix(int x, int y, int n, const unsigned char* in) {
    const float toFloat = InverseScale(scaling, kFull8);
    float* p = At(x, y);
    for (int i = 0; i < n; ++i) p[i] = in[i] * toFloat;
    return 1;
}

int MonoFloat::GetMonoPix(int x, int y, int n, unsigned short* out) const {
    const float toInt = scaling * kFull16;
    const float* p = At(x, y);
    for (int i = 0; i < n; ++i) out[i] = QuantiseSample<uint16_t>(p[i], toInt, kFull16);
    return 1;
}

int MonoFloat::SetMonoPix(int x, int y, int n, const unsigned short* in) {
    const float toFloat = InverseScale(scaling, kFull16);
    float* p = At(x, y);
    for (int i = 0; i < n; ++i) p[i] = in[i] * toFloat;
    return 1;
}

int MonoFloat::GetMonoPix(int x, int y, int n, float* out) const {
    // The guard matters for negative n, which would turn into a huge unsigned byte count.
    if (n > 0) memcpy(out, At(x, y), sizeof(float) * n);
    return 1;
}

int MonoFloat::SetMonoPix(int x, int y, int n, const float* in) {
    if (n > 0) memcpy(At(x, y), in, sizeof(float) * n);
    return 1;
}

float MonoFloat::Scaling() const { return scaling; }
// Stored samples stay as they are, so later integer reads of the same pixels change with the
// scaling.
void MonoFloat::SetScaling(float s) { scaling = s; }
// MonoHalf answers 1 here, so the value tells the two storages apart.
int MonoFloat::IsFloat() const { return 2; }
bool MonoFloat::Is16Bit() const { return false; }
int MonoFloat::IsMonochrome() const { return 1; }
// Padding counts: 5 by 2 pixels take 8 * 2 * 4 = 64 bytes.
int MonoFloat::FrameSize() const { return block.stride * Hei() * 4; }
