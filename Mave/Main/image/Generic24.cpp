/*
 * Converts runs of n pixels between stored blue, green, red bytes and the row formats callers use.
 * The accessors find the first pixel through At, which flips y, then walk three bytes per pixel.
 * Byte rows share the stored order and are copied, while Pixel and FPixel put red first and need
 * the swap. Neither x, y nor the run's end is checked here, so a run must stay within its row.
 */
#include "Mave/Main/image/Generic24.h"

#include <cstring>

#include "Mave/Main/image/ImgFactories.h"
#include "Mave/Main/image/SampleRules.h"

Generic24::Generic24(int width, int height, void* pixels, int own)
    : ImageBufferStorage(width, height, ColourStride(width), pixels, own) {}

ImgBuffer* Generic24::Clone() {
    void* copy = block.Copy(Hei());
    // Without memory for the copy the caller still gets an image object of the same size.
    if (!copy) return MakePlaceholderImgBuffer(Wid(), Hei());
    return FinishClone(new Generic24(Wid(), Hei(), copy, 1));
}

void Generic24::GetPix(int x, int y, int n, unsigned char* out) const {
    // The guard matters because a negative n cast to size_t would become a huge length.
    if (n > 0) memcpy(out, At(x, y), 3 * size_t(n));
}

void Generic24::SetPix(int x, int y, int n, const unsigned char* in) {
    if (n > 0) memcpy(At(x, y), in, 3 * size_t(n));
}

void Generic24::GetPix(int x, int y, int n, Pixel* out) const {
    const unsigned char* p = At(x, y);
    for (int i = 0; i < n; ++i, p += 3) {
        out[i].c[0] = Widen8(p[2]);
        out[i].c[1] = Widen8(p[1]);
        out[i].c[2] = Widen8(p[0]);
    }
}

void Generic24::SetPix(int x, int y, int n, const Pixel* in) {
    unsigned char* p = At(x, y);
    for (int i = 0; i < n; ++i, p += 3) {
        p[2] = High8(in[i].c[0]);
        p[1] = High8(in[i].c[1]);
        p[0] = High8(in[i].c[2]);
    }
}

void Generic24::GetPix(int x, int y, int n, FPixel* out) const {
    const float toFloat = InverseScale(1.0f, kFull8);
    const unsigned char* p = At(x, y);
    for (int i = 0; i < n; ++i, p += 3) {
        out[i].c[0] = p[2] * toFloat;
        out[i].c[1] = p[1] * toFloat;
        out[i].c[2] = p[0] * toFloat;
    }
}

void Generic24::SetPix(int x, int y, int n, const FPixel* in) {
    unsigned char* p = At(x, y);
    for (int i = 0; i < n; ++i, p += 3) {
        // Scale and full value are both kFull8 since no scaling applies here; GenericFloat
        // multiplies its scaling into the scale.
        p[2] = QuantiseSample<uint8_t>(in[i].c[0], kFull8, kFull8);
        p[1] = QuantiseSample<uint8_t>(in[i].c[1], kFull8, kFull8);
        p[0] = QuantiseSample<uint8_t>(in[i].c[2], kFull8, kFull8);
    }
}

int Generic24::GetMonoPix(int x, int y, int n, float* out) const {
    const float toFloat = InverseScale(1.0f, 4 * kFull8);
    const unsigned char* p = At(x, y);
    // The sum is formed in int, so bytes do not wrap: red 10, green 20, blue 30 give 80 / 1020,
    // about 0.078.
    for (int i = 0; i < n; ++i, p += 3) out[i] = static_cast<float>(p[2] + 2 * p[1] + p[0]) * toFloat;
    return 1;
}

uint8_t Generic24::GetSingleChannel(QvPoint point, Channel channel) const {
    if (channel < kChannelRed || channel > kChannelBlue) return 0;
    const unsigned char stored = At(static_cast<int>(point.x), static_cast<int>(point.y))[2 - channel];
    // Going through int keeps the low 8 bits of a large product: stored 200 with a scaling of 2
    // gives 400, returned as 144.
    return static_cast<uint8_t>(static_cast<int>(stored * Scaling()));
}

void* Generic24::QuickDIB() { return block.pixels; }
bool Generic24::Is16Bit() const { return false; }
int Generic24::FrameSize() const { return Wid() * Hei() * 3; }
