#pragma once
// 8-bit single-channel storage: one byte per pixel, rows top-down.

#include "Mave/Main/image/ImageBufferStorage.h"

class Mono24 : public ImageBufferStorage<unsigned char> {
  public:
    using ImgBuffer::GetPix;
    using ImgBuffer::SetPix;

    // Over pixels (owned when own is nonzero), else over a new block (null pixels when none).
    Mono24(int width, int height, void* pixels, int own);

    ImgBuffer* Clone() override;
    // Reads fill all three channels; writes keep green.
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
    // The stored value times Scaling(), truncated, low 8 bits, whatever the channel.
    uint8_t GetSingleChannel(QvPoint point, Channel channel) const override;
    bool Is16Bit() const override;
    int IsMonochrome() const override;
    // stride * height: rows with their padding.
    int FrameSize() const override;

  private:
    unsigned char* At(int x, int y) const { return block.Row(y) + x; }
};
