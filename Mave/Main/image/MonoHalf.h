#pragma once
// Half-float single-channel storage: one half per pixel, rows top-down, with its own scaling S (see
// GenericHalf for the conversions). Colour reads fill all three channels; colour writes keep green.

#include "Mave/Main/image/HalfRows.h"
#include "Mave/Main/image/ImgBuffer.h"
#include "Mave/Main/image/PixelBlock.h"

class MonoHalf : public ImgBuffer {
  public:
    using ImgBuffer::GetPix;
    using ImgBuffer::SetPix;

    // Over pixels (owned when own is nonzero), else over a new block (null pixels when none).
    MonoHalf(int width, int height, float scaling, void* pixels, int own);

    ImgBuffer* Clone() override;
    // Copies borrowed pixels and lets go of the real owner; then the alpha plane.
    void EnsureOwned() override;
    int BAFFInfo(BAFFmt* format, void** pixels, void** alpha) override;
    void GetPix(int x, int y, int n, unsigned char* out) const override;
    void SetPix(int x, int y, int n, const unsigned char* in) override;
    void GetPix(int x, int y, int n, Pixel* out) const override;
    void SetPix(int x, int y, int n, const Pixel* in) override;
    void GetPix(int x, int y, int n, FPixel* out) const override;
    void SetPix(int x, int y, int n, const FPixel* in) override;
    int GetMonoPix(int x, int y, int n, unsigned char* out) const override;
    int SetMonoPix(int x, int y, int n, const unsigned char* in) override;
    int GetMonoPix(int x, int y, int n, unsigned short* out) const override;
    int SetMonoPix(int x, int y, int n, const unsigned short* in) override;
    int GetMonoPix(int x, int y, int n, float* out) const override;
    int SetMonoPix(int x, int y, int n, const float* in) override;
    float Scaling() const override;
    // Stores S and sets the 8-bit table to follow it; the samples are not touched.
    void SetScaling(float s) override;
    int IsFloat() const override;
    bool Is16Bit() const override;
    int IsMonochrome() const override;
    // stride * height * 2: rows with their padding.
    int FrameSize() const override;

    const PixelBlock<half>& Block() const { return block; }

  private:
    half* At(int x, int y) const { return block.Row(y) + x; }

    PixelBlock<half> block;
    float scaling;
    HalfByteTable bytes;
};
