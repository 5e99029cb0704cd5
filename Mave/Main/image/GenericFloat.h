#pragma once
// Float colour storage: red, green, blue floats, rows top-down, with the scaling S of
// FloatingPointImageBuffer. FPixel and mono float rows pass the stored values unchanged; S applies
// only where an integer format is involved.

#include "Mave/Main/image/ImageBufferStorage.h"

class GenericFloat : public FloatingPointImageBuffer<float> {
  public:
    using ImgBuffer::GetMonoPix;
    using ImgBuffer::GetPix;
    using ImgBuffer::SetPix;

    // Over pixels (owned when own is nonzero), else over a new block (null pixels when none).
    GenericFloat(int width, int height, float scaling, void* pixels, int own);

    ImgBuffer* Clone() override;
    void GetPix(int x, int y, int n, unsigned char* out) const override;
    void SetPix(int x, int y, int n, const unsigned char* in) override;
    void GetPix(int x, int y, int n, Pixel* out) const override;
    void SetPix(int x, int y, int n, const Pixel* in) override;
    void GetPix(int x, int y, int n, FPixel* out) const override;
    void SetPix(int x, int y, int n, const FPixel* in) override;
    // (r + b) * 0.25 + g * 0.5.
    int GetMonoPix(int x, int y, int n, float* out) const override;
    // The 8-bit value of the stored red, green or blue; other channels throw std::logic_error
    // "channelIndex(): invalid parameter".
    uint8_t GetSingleChannel(QvPoint point, Channel channel) const override;
    int IsFloat() const override;
    // width * height * 12: rows without padding.
    int FrameSize() const override;

  private:
    float* At(int x, int y) const { return block.Row(y) + 3 * int64_t{x}; }
};
