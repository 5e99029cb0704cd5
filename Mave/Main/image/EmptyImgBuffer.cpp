/*
 * Answers pixel reads by repeating one stored colour, converted to the sample type asked for,
 * whatever the position. Nothing is written back, so reads give the same values after any SetPix.
 */
#include "Mave/Main/image/EmptyImgBuffer.h"

#include "Mave/Main/image/SampleRules.h"

ImgBuffer* EmptyImgBuffer::Clone() {
    EmptyImgBuffer* copy = new EmptyImgBuffer(Wid(), Hei(), colour);
    copy->SetSourceType(sourceType);
    copy->frame = frame;
    copy->MetaImport(this);
    return copy;
}

void EmptyImgBuffer::GetPix(int, int, int n, unsigned char* out) const {
    for (int i = 0; i < n; ++i) {
        out[3 * i] = colour.b;
        out[3 * i + 1] = colour.g;
        out[3 * i + 2] = colour.r;
    }
}

void EmptyImgBuffer::GetPix(int, int, int n, Pixel* out) const {
    // Converted once ahead of the loop. The order is r, g, b here, the reverse of the byte
    // version; a byte of 255 becomes 65535.
    const Pixel value{{Widen8(colour.r), Widen8(colour.g), Widen8(colour.b), 0}};
    for (int i = 0; i < n; ++i) out[i] = value;
}

void EmptyImgBuffer::GetPix(int, int, int n, FPixel* out) const {
    const float toFloat = 1.0f / kFull8;
    const FPixel value{{colour.r * toFloat, colour.g * toFloat, colour.b * toFloat}};
    for (int i = 0; i < n; ++i) out[i] = value;
}

void EmptyImgBuffer::SetPix(int, int, int, const unsigned char*) {}
void EmptyImgBuffer::SetPix(int, int, int, const Pixel*) {}
void EmptyImgBuffer::SetPix(int, int, int, const FPixel*) {}

int EmptyImgBuffer::GetMonoPix(int, int, int n, float* out) const {
    // Green alone stands for the brightness, so a pure red or blue placeholder reads as 0.
    const float value = colour.g / kFull8;
    for (int i = 0; i < n; ++i) out[i] = value;
    return 1;
}

int EmptyImgBuffer::HasAlpha() const { return -1; }
bool EmptyImgBuffer::Is16Bit() const { return false; }
int EmptyImgBuffer::FrameSize() const { return sizeof(EmptyImgBuffer); }
