/*
 * Stores colour as red, green, blue floats and converts runs of pixels to and from the other row
 * formats. Integer reads multiply by scaling and the format's full value, and integer writes
 * multiply by the inverse, so the two directions match. FPixel rows are copied as they are. Byte
 * rows hold blue first and are swapped, while Pixel and FPixel rows already have the stored order.
 */
#include "Mave/Main/image/GenericFloat.h"

#include <cstring>
#include <stdexcept>

#include "Mave/Main/image/ImgFactories.h"
#include "Mave/Main/image/SampleRules.h"

GenericFloat::GenericFloat(int width, int height, float scaling, void* pixels, int own)
    : FloatingPointImageBuffer(width, height, ColourStride(width), scaling, pixels, own) {}

ImgBuffer* GenericFloat::Clone() {
    void* copy = block.Copy(Hei());
    if (!copy) return MakePlaceholderImgBuffer(Wid(), Hei());
    // The samples are copied unscaled, so the clone must carry the same scaling to give the same
    // integer values.
    return FinishClone(new GenericFloat(Wid(), Hei(), scaling, copy, 1));
}

void GenericFloat::GetPix(int x, int y, int n, unsigned char* out) const {
    const float toInt = scaling * kFull8;
    const float* p = At(x, y);
    for (int i = 0; i < n; ++i, p += 3) {
        out[3 * i] = QuantiseSample<uint8_t>(p[2], toInt, kFull8);
        out[3 * i + 1] = QuantiseSample<uint8_t>(p[1], toInt, kFull8);
        out[3 * i + 2] = QuantiseSample<uint8_t>(p[0], toInt, kFull8);
    }
}

void GenericFloat::SetPix(int x, int y, int n, const unsigned char* in) {
    // Inverse of the factor used for reading: with scaling 0.5, byte 255 is stored as 2.0 and
    // reads back as 2.0 * 0.5 * 255 = 255.
    const float toFloat = InverseScale(scaling, kFull8);
    float* p = At(x, y);
    for (int i = 0; i < n; ++i, p += 3) {
        p[0] = in[3 * i + 2] * toFloat;
        p[1] = in[3 * i + 1] * toFloat;
        p[2] = in[3 * i] * toFloat;
    }
}

void GenericFloat::GetPix(int x, int y, int n, Pixel* out) const {
    const float toInt = scaling * kFull16;
    const float* p = At(x, y);
    for (int i = 0; i < n; ++i, p += 3)
        for (int c = 0; c < 3; ++c) out[i].c[c] = QuantiseSample<uint16_t>(p[c], toInt, kFull16);
}

void GenericFloat::SetPix(int x, int y, int n, const Pixel* in) {
    const float toFloat = InverseScale(scaling, kFull16);
    float* p = At(x, y);
    for (int i = 0; i < n; ++i, p += 3)
        for (int c = 0; c < 3; ++c) p[c] = in[i].c[c] * toFloat;
}

void GenericFloat::GetPix(int x, int y, int n, FPixel* out) const {
    // Copying whole rows relies on FPixel being exactly three floats in red, green, blue order.
    if (n > 0) memcpy(static_cast<void*>(out), At(x, y), sizeof(FPixel) * n);
}

void GenericFloat::SetPix(int x, int y, int n, const FPixel* in) {
    if (n > 0) memcpy(At(x, y), in, sizeof(FPixel) * n);
}

int GenericFloat::GetMonoPix(int x, int y, int n, float* out) const {
    const float* p = At(x, y);
    // Works on stored values without scaling: red 1, green 2, blue 3 give 4 * 0.25 + 2 * 0.5 = 2.
    for (int i = 0; i < n; ++i, p += 3) out[i] = (p[0] + p[2]) * 0.25f + p[1] * 0.5f;
    return 1;
}

uint8_t GenericFloat::GetSingleChannel(QvPoint point, Channel channel) const {
    // The channel serves directly as the index into the pixel, so values outside red to blue must
    // stop here.
    if (channel < kChannelRed || channel > kChannelBlue)
        throw std::logic_error("channelIndex(): invalid parameter");
    const float stored = At(static_cast<int>(point.x), static_cast<int>(point.y))[channel];
    return QuantiseSample<uint8_t>(stored, kFull8 * scaling, kFull8);
}

int GenericFloat::IsFloat() const { return 2; }
int GenericFloat::FrameSize() const { return Wid() * Hei() * 12; }
