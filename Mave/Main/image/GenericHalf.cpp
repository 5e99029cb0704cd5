/*
 * Stores colour as red, green, blue halves and converts runs of pixels to and from the other row
 * formats. Byte reads go through the table in bytes; the remaining integer conversions pass
 * through float pieces that ReadHalves and WriteHalves hand to a lambda. FPixel rows are converted
 * in one call and half rows are copied. The table and scaling describe the same factor and have to
 * change together, which SetScaling does.
 */
#include "Mave/Main/image/GenericHalf.h"

#include <cstring>
#include <stdexcept>

#include "Mave/Main/image/ImgFactories.h"
#include "Mave/Main/image/SampleRules.h"

// Pieces of the half runs hold whole pixels, so first / 3 is the piece's first pixel.
static_assert(kHalfPiece % 3 == 0, "pieces of colour halves hold whole pixels");

GenericHalf::GenericHalf(int width, int height, float scaling, void* pixels, int own)
    : FloatingPointImageBuffer(width, height, ColourStride(width), scaling, pixels, own, s_lastHalf),
      bytes(scaling) {}

ImgBuffer* GenericHalf::Clone() {
    void* copy = block.Copy(Hei());
    if (!copy) return MakePlaceholderImgBuffer(Wid(), Hei());
    // The constructor sets up a table for the clone's scaling, so the two images can later be
    // rescaled independently.
    return FinishClone(new GenericHalf(Wid(), Hei(), scaling, copy, 1));
}

void GenericHalf::GetPix(int x, int y, int n, unsigned char* out) const {
    const half* p = At(x, y);
    for (int i = 0; i < n; ++i, p += 3) {
        // The half itself selects the table entry, so scaling and rounding were already done when
        // the table was filled.
        out[3 * i] = bytes[p[2]];
        out[3 * i + 1] = bytes[p[1]];
        out[3 * i + 2] = bytes[p[0]];
    }
}

void GenericHalf::SetPix(int x, int y, int n, const unsigned char* in) {
    const float toFloat = InverseScale(scaling, kFull8);
    WriteHalves(At(x, y), 3 * n, [&](float* values, int first, int count) {
        for (int k = 0; k < count; k += 3) {
            // first and k count samples, and a byte row also has three per pixel, so they add up
            // without the division by 3 that Pixel rows need.
            const unsigned char* bgr = in + first + k;
            values[k] = bgr[2] * toFloat;
            values[k + 1] = bgr[1] * toFloat;
            values[k + 2] = bgr[0] * toFloat;
        }
    });
}

void GenericHalf::GetPix(int x, int y, int n, Pixel* out) const {
    const float toInt = scaling * kFull16;
    ReadHalves(At(x, y), 3 * n, [&](const float* values, int first, int count) {
        for (int k = 0; k < count; k += 3) {
            // Turns a sample position into a pixel index: first + k = 9 is the red sample of pixel
            // 3.
            Pixel& pixel = out[(first + k) / 3];
            for (int c = 0; c < 3; ++c) pixel.c[c] = QuantiseSample<uint16_t>(values[k + c], toInt, kFull16);
        }
    });
}

void GenericHalf::SetPix(int x, int y, int n, const Pixel* in) {
    const float toFloat = InverseScale(scaling, kFull16);
    WriteHalves(At(x, y), 3 * n, [&](float* values, int first, int count) {
        for (int k = 0; k < count; k += 3) {
            const Pixel& pixel = in[(first + k) / 3];
            for (int c = 0; c < 3; ++c) values[k + c] = pixel.c[c] * toFloat;
        }
    });
}

void GenericHalf::GetPix(int x, int y, int n, FPixel* out) const {
    // Treats the row as 3 * n consecutive floats, which requires FPixel to be three floats without
    // padding.
    ConvertHalfToFloat(At(x, y), reinterpret_cast<float*>(out), 3 * n);
}

void GenericHalf::SetPix(int x, int y, int n, const FPixel* in) {
    ConvertFloatToHalf(reinterpret_cast<const float*>(in), At(x, y), 3 * n);
}

void GenericHalf::GetPix(int x, int y, int n, half* out) const {
    if (n > 0) memcpy(static_cast<void*>(out), At(x, y), sizeof(half) * 3 * n);
}

void GenericHalf::SetPix(int x, int y, int n, const half* in) {
    if (n > 0) memcpy(static_cast<void*>(At(x, y)), in, sizeof(half) * 3 * n);
}

int GenericHalf::GetMonoPix(int x, int y, int n, float* out) const {
    // The lambda gets whole pixels, so k + 1 and k + 2 stay inside the piece. Scaling is not
    // applied: red 1, green 2, blue 3 give 8 * 0.25 = 2.
    ReadHalves(At(x, y), 3 * n, [&](const float* values, int first, int count) {
        for (int k = 0; k < count; k += 3)
            out[(first + k) / 3] = ((values[k + 1] + values[k + 1]) + values[k] + values[k + 2]) * 0.25f;
    });
    return 1;
}

uint8_t GenericHalf::GetSingleChannel(QvPoint point, Channel channel) const {
    if (channel < kChannelRed || channel > kChannelBlue)
        throw std::logic_error("channelIndex(): invalid parameter");
    return bytes[At(static_cast<int>(point.x), static_cast<int>(point.y))[channel]];
}

void GenericHalf::SetScaling(float s) {
    scaling = s;
    // Without this, byte reads would keep the old factor while the other integer conversions use
    // the new one. A stored 0.5 reads as 255 after scaling becomes 2. Any value other than 1
    // refills 65536 entries, so this is costly to call per row.
    bytes.Set(s);
}

int GenericHalf::IsFloat() const { return 1; }
int GenericHalf::FrameSize() const { return Wid() * Hei() * 6; }
