#pragma once
// One field of an interlaced frame shown at full frame height: frame row y shows inner row
// (y - parity) / 2 when y - parity >= 2, else inner row 0, so each field row appears on two frame
// rows. Columns are unchanged and nothing is clipped: row operations need the inner image and
// callers keep their runs inside the frame.

#include "Mave/Main/image/ImgView.h"

class FieldBuffer : public ImgView {
  public:
    using ImgBuffer::GetAlpha;
    using ImgBuffer::GetPix;
    using ImgBuffer::SetPix;

    // Owns field (half the frame height); parity 0 when it holds the frame rows 0, 2, 4 ..., 1 for
    // rows 1, 3, 5 .... Width = the field's width, height = twice its height; the rectangle is the
    // field's region with top' = 2 top + parity and bottom' = 2 bottom - 1 + parity. Imports the
    // field's metadata.
    FieldBuffer(ImgBuffer* field, int parity);

    // A field buffer of the same parity around a clone of the field, with this buffer's source type
    // and frame.
    ImgBuffer* Clone() override;

    // Forwarded to the field at (x, InnerRow(y)); results are the field's. Without a field (after
    // Decapitate) reads and writes do nothing and the mono operations return 0.
    void GetPix(int x, int y, int n, unsigned char* out) const override;
    void GetPix(int x, int y, int n, Pixel* out) const override;
    void GetPix(int x, int y, int n, FPixel* out) const override;
    void SetPix(int x, int y, int n, const unsigned char* in) override;
    void SetPix(int x, int y, int n, const Pixel* in) override;
    void SetPix(int x, int y, int n, const FPixel* in) override;
    int GetMonoPix(int x, int y, int n, unsigned char* out) const override;
    int GetMonoPix(int x, int y, int n, unsigned short* out) const override;
    int GetMonoPix(int x, int y, int n, float* out) const override;
    int SetMonoPix(int x, int y, int n, const unsigned char* in) override;
    int SetMonoPix(int x, int y, int n, const unsigned short* in) override;
    int SetMonoPix(int x, int y, int n, const float* in) override;
    void GetAlpha(int x, int y, int n, unsigned char* out) const override;
    void SetAlpha(int x, int y, int n, const unsigned char* in) override;
    void SetAlphaFromSparse(int x, int y, int n, const unsigned char* in) override;
    // The field's alpha at x and the mapped row of y rounded to the nearest integer; 0.0 without a
    // field.
    double GetAlpha(QvPoint point) const override;

    // The field row that frame row y shows.
    int InnerRow(int y) const { return y - parity >= 2 ? (y - parity) / 2 : 0; }

  private:
    int32_t parity;
};
