#pragma once
// 8-bit colour storage: blue, green, red bytes, rows bottom-up (row y is memory row height - 1 - y),
// laid out exactly like the pixel rows of a 24-bit bottom-up bitmap.

#include "Mave/Main/image/ImageBufferStorage.h"

class Generic24 : public ImageBufferStorage<unsigned char> {
  public:
    using ImgBuffer::GetMonoPix;
    using ImgBuffer::GetPix;
    using ImgBuffer::SetPix;

    // Over pixels (owned when own is nonzero), else over a new block (null pixels when none).
    Generic24(int width, int height, void* pixels, int own);

    ImgBuffer* Clone() override;
    void GetPix(int x, int y, int n, unsigned char* out) const override;
    void SetPix(int x, int y, int n, const unsigned char* in) override;
    void GetPix(int x, int y, int n, Pixel* out) const override;
    void SetPix(int x, int y, int n, const Pixel* in) override;
    void GetPix(int x, int y, int n, FPixel* out) const override;
    void SetPix(int x, int y, int n, const FPixel* in) override;
    // (r + 2 g + b) / 1020.
    int GetMonoPix(int x, int y, int n, float* out) const override;
    // The stored r, g or b times Scaling(), truncated, low 8 bits; 0 for other channels.
    uint8_t GetSingleChannel(QvPoint point, Channel channel) const override;
    // The pixel block.
    void* QuickDIB() override;
    bool Is16Bit() const override;
    // width * height * 3: rows without padding.
    int FrameSize() const override;

  private:
    unsigned char* At(int x, int y) const { return block.Row(Hei() - 1 - y) + 3 * int64_t{x}; }
};
