#pragma once
// The common part of the buffers that hold no pixels of their own and present an inner image
// under another geometry (ImgCapsule, FieldBuffer). The view owns its inner image, whatever the
// inner image's reference count, until it is destroyed or hands the image over with Decapitate.
// Without an inner image the view is not Ok() and answers queries as an empty 8-bit image.

#include "Mave/Main/image/ImgBuffer.h"

class ImgView : public ImgBuffer {
  public:
    // Deletes the inner image.
    ~ImgView() override;

    int Ok() const override;
    float Scaling() const override;
    void SetScaling(float scaling) override;
    // The inner image's (a field buffer's is not doubled); 0 without one.
    int FrameSize() const override;
    int IsFloat() const override;
    bool Is16Bit() const override;
    int IsMonochrome() const override;
    void EnsureOwned() override;
    // The stored rectangle.
    void GetROI(QvRect& rect) const override;
    // Returns the inner image and forgets it: the view no longer owns or shows it.
    ImgBuffer* Decapitate() override;
    // Returns the inner image; the view keeps it.
    ImgBuffer* Rider() override;

  protected:
    ImgView(int width, int height, ImgBuffer* inner, QvRect rect)
        : ImgBuffer(width, height), inner(inner), rect(rect) {}

    ImgBuffer* inner;
    QvRect rect;
};
