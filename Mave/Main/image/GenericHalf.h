#pragma once
// Half-float colour storage: red, green, blue halves, rows top-down, with the scaling S of
// FloatingPointImageBuffer. FPixel rows and half rows pass values unchanged (exactly, resp. to the
// nearest half); S applies only where an integer format is involved. 8-bit reads look the halves up
// in a table that follows S; every other conversion goes through ConvertHalfToFloat and
// ConvertFloatToHalf (F16C when the processor has it, Imath otherwise, the same values). Writes
// round to the nearest half: the integer value times 1 / (S K), product and reciprocal in single
// precision. Pixel blocks come from and go back to the half recycler s_lastHalf.

#include "Mave/Main/image/HalfRows.h"
#include "Mave/Main/image/ImageBufferStorage.h"

class GenericHalf : public FloatingPointImageBuffer<half> {
  public:
    using ImgBuffer::GetMonoPix;
    using ImgBuffer::GetPix;
    using ImgBuffer::SetPix;

    // Over pixels (owned when own is nonzero), else over a new block (null pixels when none).
    GenericHalf(int width, int height, float scaling, void* pixels, int own);

    ImgBuffer* Clone() override;
    void GetPix(int x, int y, int n, unsigned char* out) const override;
    void SetPix(int x, int y, int n, const unsigned char* in) override;
    void GetPix(int x, int y, int n, Pixel* out) const override;
    void SetPix(int x, int y, int n, const Pixel* in) override;
    void GetPix(int x, int y, int n, FPixel* out) const override;
    void SetPix(int x, int y, int n, const FPixel* in) override;
    void GetPix(int x, int y, int n, half* out) const override;
    void SetPix(int x, int y, int n, const half* in) override;
    // ((G + G) + R + B) * 0.25.
    int GetMonoPix(int x, int y, int n, float* out) const override;
    // The table value of the stored red, green or blue; other channels throw std::logic_error
    // "channelIndex(): invalid parameter".
    uint8_t GetSingleChannel(QvPoint point, Channel channel) const override;
    // Stores S and sets the 8-bit table to follow it; the samples are not touched.
    void SetScaling(float s) override;
    int IsFloat() const override;
    // width * height * 6: rows without padding.
    int FrameSize() const override;

  private:
    half* At(int x, int y) const { return block.Row(y) + 3 * int64_t{x}; }

    HalfByteTable bytes;
};
