#pragma once
// Small test images for the preprocessor stages: every pixel kind, filled and read through float rows.

#include <functional>
#include <memory>
#include <string>

#include "Mave/Main/image/ImgBuffer.h"
#include "Mave/Main/image/ImgCapsule.h"
#include "Mave/Main/image/ImgFactories.h"

enum class Kind { k8, k16, kHalf, kFloat };

struct KindCase {
    const char* name;
    Kind kind;
    bool mono;
};

inline const KindCase kAllKinds[] = {
    {"8-bit", Kind::k8, false},       {"16-bit", Kind::k16, false},      {"half", Kind::kHalf, false},
    {"float", Kind::kFloat, false},   {"mono 8-bit", Kind::k8, true},    {"mono 16-bit", Kind::k16, true},
    {"mono half", Kind::kHalf, true}, {"mono float", Kind::kFloat, true},
};

inline ImgBuffer* MakeKind(Kind k, bool mono, int w, int h) {
    switch (k) {
        case Kind::k8:
            return mono ? MakeMonoImgBuffer(w, h, nullptr, 0) : MakeGenericImgBuffer(w, h, nullptr, 0);
        case Kind::k16:
            return mono ? MakeMonoImgBuffer16(w, h, nullptr, 0) : MakeGenericImgBuffer16(w, h, nullptr, 0);
        case Kind::kHalf:
            return mono ? MakeMonoHalfImgBuffer(w, h, 1, nullptr, 0) : MakeGenericHalfImgBuffer(w, h, 1, nullptr, 0);
        case Kind::kFloat:
            return mono ? MakeMonoFloatImgBuffer(w, h, 1, nullptr, 0)
                        : MakeGenericFloatImgBuffer(w, h, 1, nullptr, 0);
    }
    return nullptr;
}

// Value of channel c (0 red, 1 green, 2 blue) at (x, y), 0 to 1.
using PixelFn = std::function<float(int x, int y, int c)>;

// Fills every pixel through FPixel rows (single-channel buffers keep green).
inline void Fill(ImgBuffer* img, const PixelFn& f) {
    std::vector<FPixel> row(img->Wid());
    for (int y = 0; y < img->Hei(); ++y) {
        for (int x = 0; x < img->Wid(); ++x)
            for (int c = 0; c < 3; ++c) row[x].c[c] = f(x, y, img->IsMonochrome() ? 1 : c);
        img->SetPix(0, y, img->Wid(), row.data());
    }
}

inline FPixel At(const ImgBuffer* img, int x, int y) {
    FPixel p;
    img->GetPix(x, y, 1, &p);
    return p;
}

// A value pattern that differs by position and channel and is exact in 8 bits.
inline float Pattern(int x, int y, int c) { return ((x * 37 + y * 11 + c * 70) % 256) / 255.0f; }

// Gives img an alpha plane of value (x + 3 y) mod 256.
inline void FillAlpha(ImgBuffer* img) {
    img->SetAlphaMode(1);
    std::vector<unsigned char> row(img->Wid());
    for (int y = 0; y < img->Hei(); ++y) {
        for (int x = 0; x < img->Wid(); ++x) row[x] = static_cast<unsigned char>((x + 3 * y) % 256);
        img->SetAlpha(0, y, img->Wid(), row.data());
    }
}

inline unsigned char AlphaAt(const ImgBuffer* img, int x, int y) {
    unsigned char a = 0;
    img->GetAlpha(x, y, 1, &a);
    return a;
}

inline int PixelType(const ImgBuffer* img) {
    return img->IsFloat() == 2 ? 3 : img->IsFloat() == 1 ? 2 : img->Is16Bit() ? 1 : 0;
}

using ImgPtr = std::unique_ptr<ImgBuffer>;
