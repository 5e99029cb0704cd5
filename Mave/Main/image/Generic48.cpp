/*
 * Stores colour as 16-bit blue, green, red words and converts runs of pixels to and from the other
 * row formats. Rows lie top-down, so At uses y directly where Generic24 flips it. Byte and word
 * rows have the stored channel order and go across sample by sample; Pixel and FPixel rows start
 * with red and are swapped. Runs are not checked against the row's end.
 */
#include "Mave/Main/image/Generic48.h"

#include <cstring>

#include "Mave/Main/image/ImgFactories.h"
#include "Mave/Main/image/SampleRules.h"

Generic48::Generic48(int width, int height, void* pixels, int own)
    : ImageBufferStorage(width, height, ColourStride(width), pixels, own) {}

ImgBuffer* Generic48::Clone() {
    void* copy = block.Copy(Hei());
    if (!copy) return MakePlaceholderImgBuffer(Wid(), Hei());
    // The final 1 makes the new image the owner of the copied block.
    return FinishClone(new Generic48(Wid(), Hei(), copy, 1));
}

void Generic48::GetPix(int x, int y, int n, unsigned char* out) const {
    const unsigned short* p = At(x, y);
    // One flat loop over 3 * n samples is enough because both sides are blue, green, red.
    for (int i = 0; i < 3 * n; ++i) out[i] = High8(p[i]);
}

void Generic48::SetPix(int x, int y, int n, const unsigned char* in) {
    unsigned short* p = At(x, y);
    for (int i = 0; i < 3 * n; ++i) p[i] = Widen8(in[i]);
}

void Generic48::GetPix(int x, int y, int n, Pixel* out) const {
    const unsigned short* p = At(x, y);
    for (int i = 0; i < n; ++i, p += 3) {
        // Pixel samples are 16 bits wide as well, so they change place but not value.
        out[i].c[0] = p[2];
        out[i].c[1] = p[1];
        out[i].c[2] = p[0];
    }
}

void Generic48::SetPix(int x, int y, int n, const Pixel* in) {
    unsigned short* p = At(x, y);
    for (int i = 0; i < n; ++i, p += 3) {
        p[2] = in[i].c[0];
        p[1] = in[i].c[1];
        p[0] = in[i].c[2];
    }
}

void Generic48::GetPix(int x, int y, int n, FPixel* out) const {
    const float toFloat = InverseScale(1.0f, kFull16);
    const unsigned short* p = At(x, y);
    for (int i = 0; i < n; ++i, p += 3) {
        out[i].c[0] = p[2] * toFloat;
        out[i].c[1] = p[1] * toFloat;
        out[i].c[2] = p[0] * toFloat;
    }
}

void Generic48::SetPix(int x, int y, int n, const FPixel* in) {
    unsigned short* p = At(x, y);
    for (int i = 0; i < n; ++i, p += 3) {
        p[2] = QuantiseSample<uint16_t>(in[i].c[0], kFull16, kFull16);
        p[1] = QuantiseSample<uint16_t>(in[i].c[1], kFull16, kFull16);
        p[0] = QuantiseSample<uint16_t>(in[i].c[2], kFull16, kFull16);
    }
}

void Generic48::GetPix(int x, int y, int n, unsigned short* out) const {
    // n counts pixels, so the length is 6 bytes times n; a count below 1 must not reach memcpy,
    // where a negative one would turn into a huge size.
    if (n > 0) memcpy(out, At(x, y), 3 * sizeof(unsigned short) * n);
}

void Generic48::SetPix(int x, int y, int n, const unsigned short* in) {
    if (n > 0) memcpy(At(x, y), in, 3 * sizeof(unsigned short) * n);
}

int Generic48::GetMonoPix(int x, int y, int n, float* out) const {
    const float toFloat = InverseScale(1.0f, 4 * kFull16);
    const unsigned short* p = At(x, y);
    // The largest sum, 4 * 65535 = 262140, fits an int and is exact in a float, so full white
    // comes out at 1 up to the rounding of the factor.
    for (int i = 0; i < n; ++i, p += 3) out[i] = static_cast<float>(p[2] + 2 * p[1] + p[0]) * toFloat;
    return 1;
}

bool Generic48::Is16Bit() const { return true; }
int Generic48::FrameSize() const { return Wid() * Hei() * 6; }
