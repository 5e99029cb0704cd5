/*
 * Serves a half-float mono image to callers that want bytes, 16-bit values or floats. Byte reads
 * look each stored half up in a table built for the current scaling; the other integer paths go
 * through floats, using ReadHalves or WriteHalves with a callback per run of pixels. Float rows
 * are converted without scaling. The table and the scaling field describe the same mapping and
 * must change together.
 */
#include "Mave/Main/image/MonoHalf.h"

#include "Mave/Main/image/ImgFactories.h"
#include "Mave/Main/image/SampleRules.h"

// In the initialisers, scaling names the parameter, so the table is built from the argument and
// does not depend on the order of the fields.
MonoHalf::MonoHalf(int width, int height, float scaling, void* pixels, int own)
    : ImgBuffer(width, height),
      block(width, height, MonoStride(width), pixels, own, s_lastHalf),
      scaling(scaling),
      bytes(scaling) {}

ImgBuffer* MonoHalf::Clone() {
    // The copy comes from malloc and goes to the clone as owned, so the clone's destructor parks
    // it in s_lastHalf.
    void* copy = block.Copy(Hei());
    if (!copy) return MakePlaceholderImgBuffer(Wid(), Hei());
    return FinishClone(new MonoHalf(Wid(), Hei(), scaling, copy, 1));
}

void MonoHalf::EnsureOwned() { block.EnsureOwned(*this); }

int MonoHalf::BAFFInfo(BAFFmt* format, void** pixels, void** alpha) {
    return block.Describe(*this, 1, format, pixels, alpha);
}

void MonoHalf::GetPix(int x, int y, int n, unsigned char* out) const {
    const half* p = At(x, y);
    for (int i = 0; i < n; ++i) out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = bytes[p[i]];
}

void MonoHalf::SetPix(int x, int y, int n, const unsigned char* in) {
    const float toFloat = InverseScale(scaling, kFull8);
    WriteHalves(At(x, y), n, [&](float* values, int first, int count) {
        // The values buffer is indexed from 0 in each run, the caller's row from first. With first
        // = 16 and k = 2 the pixel is 18, and its green byte is in[3 * 18 + 1] = in[55].
        for (int k = 0; k < count; ++k) values[k] = in[3 * (first + k) + 1] * toFloat;
    });
}

void MonoHalf::GetPix(int x, int y, int n, Pixel* out) const {
    const float toInt = scaling * kFull16;
    ReadHalves(At(x, y), n, [&](const float* values, int first, int count) {
        for (int k = 0; k < count; ++k) {
            Pixel& pixel = out[first + k];
            // One quantised value goes to all three channels; the fourth lane of Pixel is left as
            // the caller had it.
            pixel.c[0] = pixel.c[1] = pixel.c[2] = QuantiseSample<uint16_t>(values[k], toInt, kFull16);
        }
    });
}

void MonoHalf::SetPix(int x, int y, int n, const Pixel* in) {
    const float toFloat = InverseScale(scaling, kFull16);
    WriteHalves(At(x, y), n, [&](float* values, int first, int count) {
        for (int k = 0; k < count; ++k) values[k] = in[first + k].c[1] * toFloat;
    });
}

void MonoHalf::GetPix(int x, int y, int n, FPixel* out) const {
    ReadHalves(At(x, y), n, [&](const float* values, int first, int count) {
        for (int k = 0; k < count; ++k) {
            FPixel& pixel = out[first + k];
            pixel.c[0] = pixel.c[1] = pixel.c[2] = values[k];
        }
    });
}

void MonoHalf::SetPix(int x, int y, int n, const FPixel* in) {
    WriteHalves(At(x, y), n, [&](float* values, int first, int count) {
        for (int k = 0; k < count; ++k) values[k] = in[first + k].c[1];
    });
}

int MonoHalf::GetMonoPix(int x, int y, int n, unsigned char* out) const {
    const half* p = At(x, y);
    for (int i = 0; i < n; ++i) out[i] = bytes[p[i]];
    return 1;
}

int MonoHalf::SetMonoPix(int x, int y, int n, const unsigned char* in) {
    const float toFloat = InverseScale(scaling, kFull8);
    WriteHalves(At(x, y), n, [&](float* values, int first, int count) {
        for (int k = 0; k < count; ++k) values[k] = in[first + k] * toFloat;
    });
    return 1;
}

int MonoHalf::GetMonoPix(int x, int y, int n, unsigned short* out) const {
    const float toInt = scaling * kFull16;
    ReadHalves(At(x, y), n, [&](const float* values, int first, int count) {
        for (int k = 0; k < count; ++k) out[first + k] = QuantiseSample<uint16_t>(values[k], toInt, kFull16);
    });
    return 1;
}

int MonoHalf::SetMonoPix(int x, int y, int n, const unsigned short* in) {
    const float toFloat = InverseScale(scaling, kFull16);
    WriteHalves(At(x, y), n, [&](float* values, int first, int count) {
        for (int k = 0; k < count; ++k) values[k] = in[first + k] * toFloat;
    });
    return 1;
}

int MonoHalf::GetMonoPix(int x, int y, int n, float* out) const {
    // Converts the whole row in one call, straight into the caller's array and with no scaling
    // applied.
    ConvertHalfToFloat(At(x, y), out, n);
    return 1;
}

int MonoHalf::SetMonoPix(int x, int y, int n, const float* in) {
    ConvertFloatToHalf(in, At(x, y), n);
    return 1;
}

float MonoHalf::Scaling() const { return scaling; }

void MonoHalf::SetScaling(float s) {
    scaling = s;
    // Without this, byte reads would keep the old scaling while 16-bit reads and integer writes
    // used the new one.
    bytes.Set(s);
}

int MonoHalf::IsFloat() const { return 1; }
bool MonoHalf::Is16Bit() const { return false; }
int MonoHalf::IsMonochrome() const { return 1; }
// Two bytes per sample, padding included: 5 by 2 pixels take 8 * 2 * 2 = 32 bytes.
int MonoHalf::FrameSize() const { return block.stride * Hei() * 2; }
