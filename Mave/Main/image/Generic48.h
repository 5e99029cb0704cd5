#pragma once
// 16-bit colour storage: blue, green, red words, rows top-down.

#include "Mave/Main/image/ImageBufferStorage.h"

class Generic48 : public ImageBufferStorage<unsigned short> {
  public:
    using ImgBuffer::GetMonoPix;
    using ImgBuffer::GetPix;
    using ImgBuffer::SetPix;

    // Over pixels (owned when own is nonzero), else over a new block (null pixels when none).
    Generic48(int width, int height, void* pixels, int own);

    ImgBuffer* Clone() override;
    void GetPix(int x, int y, int n, unsigned char* out) const override;
    void SetPix(int x, int y, int n, const unsigned char* in) override;
    void GetPix(int x, int y, int n, Pixel* out) const override;
    void SetPix(int x, int y, int n, const Pixel* in) override;
    void GetPix(int x, int y, int n, FPixel* out) const override;
    void SetPix(int x, int y, int n, const FPixel* in) override;
    // 16-bit colour rows: the stored samples, copied.
    void GetPix(int x, int y, int n, unsigned short* out) const override;
    void SetPix(int x, int y, int n, const unsigned short* in) override;
    // (r + 2 g + b) / 262140.
    int GetMonoPix(int x, int y, int n, float* out) const override;
    bool Is16Bit() const override;
    // width * height * 6: rows without padding.
    int FrameSize() const override;

  private:
    unsigned short* At(int x, int y) const { return block.Row(y) + 3 * int64_t{x}; }
};
