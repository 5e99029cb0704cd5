#pragma once
// The placeholder image: a size without pixel storage that reads as one colour everywhere and
// ignores writes. It stands in wherever an image cannot be had, so that callers never get null.
// Its alpha mode stays -1 even when a plane is added.

#include "Mave/Main/image/ImgBuffer.h"

class EmptyImgBuffer : public ImgBuffer {
  public:
    using ImgBuffer::GetMonoPix;
    using ImgBuffer::GetPix;
    using ImgBuffer::SetPix;

    EmptyImgBuffer(int width, int height, BGR8 colour) : ImgBuffer(width, height), colour(colour) {}

    // The same size and colour, with the source type, frame and metadata.
    ImgBuffer* Clone() override;

    // b, g, r bytes; Pixel r, g, b x 257 with the fourth word 0; FPixel r, g, b x (1 / 255).
    void GetPix(int x, int y, int n, unsigned char* out) const override;
    void GetPix(int x, int y, int n, Pixel* out) const override;
    void GetPix(int x, int y, int n, FPixel* out) const override;
    // Writes do nothing.
    void SetPix(int x, int y, int n, const unsigned char* in) override;
    void SetPix(int x, int y, int n, const Pixel* in) override;
    void SetPix(int x, int y, int n, const FPixel* in) override;
    // Green / 255 for every pixel.
    int GetMonoPix(int x, int y, int n, float* out) const override;

    int HasAlpha() const override;
    bool Is16Bit() const override;
    // The size of the buffer object: it has no pixel storage.
    int FrameSize() const override;

    BGR8 Colour() const { return colour; }

  private:
    BGR8 colour;
};
