#pragma once
// A window: a buffer of full frame size in which the inner image sits at an offset; everything
// outside the inner rectangle reads as zero and drops writes. Pixel runs are clipped to the inner
// rectangle, so any run of any row may be asked for.

#include "Mave/Main/image/ImgView.h"

class ImgCapsule : public ImgView {
  public:
    using ImgBuffer::GetAlpha;

    // A width x height window owning inner, shown at (x, y): the rectangle is (x, y, x + inner
    // width, y + inner height), and inner's metadata is copied into the capsule. Without inner the
    // rectangle is (0, 0, 0, 0) and the capsule reads as zero everywhere.
    ImgCapsule(ImgBuffer* inner, int width, int height, int x, int y);

    // A capsule of the same size around a clone of the inner image at the same offset, with this
    // capsule's source type, frame and metadata.
    ImgBuffer* Clone() override;

    // Reads: the covered part from the inner image; when the run is not wholly covered the whole
    // destination is cleared first. The mono reads return 1 when anything was covered, else 0.
    void GetPix(int x, int y, int n, unsigned char* out) const override;
    void GetPix(int x, int y, int n, Pixel* out) const override;
    void GetPix(int x, int y, int n, FPixel* out) const override;
    int GetMonoPix(int x, int y, int n, unsigned char* out) const override;
    int GetMonoPix(int x, int y, int n, unsigned short* out) const override;
    int GetMonoPix(int x, int y, int n, float* out) const override;
    // Writes: only the covered part reaches the inner image. The mono writes return 1 when
    // anything was covered, else 0.
    void SetPix(int x, int y, int n, const unsigned char* in) override;
    void SetPix(int x, int y, int n, const Pixel* in) override;
    void SetPix(int x, int y, int n, const FPixel* in) override;
    int SetMonoPix(int x, int y, int n, const unsigned char* in) override;
    int SetMonoPix(int x, int y, int n, const unsigned short* in) override;
    int SetMonoPix(int x, int y, int n, const float* in) override;
    // 16-bit and half colour rows stay unsupported, whatever the inner image supports.
    using ImgBuffer::GetPix;
    using ImgBuffer::SetPix;

    // Alpha rows: only the covered part is read (the other destination bytes are left as they
    // were) or written; the sparse source advances four bytes per pixel.
    void GetAlpha(int x, int y, int n, unsigned char* out) const override;
    void SetAlpha(int x, int y, int n, const unsigned char* in) override;
    void SetAlphaFromSparse(int x, int y, int n, const unsigned char* in) override;
    // The inner image's alpha at the point less the offset; 0.0 without an inner image.
    double GetAlpha(QvPoint point) const override;
    // The inner image's mode, -1 without one.
    int HasAlpha() const override;
    // Forwarded; nothing without an inner image.
    void SetAlphaMode(int mode) override;

  private:
    // The covered part of a run of row y: inner column and first pixel of the run, and its length.
    bool Cover(int x, int y, int n, int* start, int* length) const;
    template <class T, class Call>
    int Read(int x, int y, int n, T* out, int samplesPerPixel, Call call) const;
    template <class T, class Call>
    int Write(int x, int y, int n, const T* in, int samplesPerPixel, Call call);
};
