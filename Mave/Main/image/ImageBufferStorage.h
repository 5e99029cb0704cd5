#pragma once
// The storage part shared by the colour buffers and Mono24: one pixel block of samples of type T.
// Storage buffers do not check the bounds of pixel runs (see ImgBuffer.h).

#include "Mave/Main/image/ImgBuffer.h"
#include "Mave/Main/image/PixelBlock.h"

template <class T>
class ImageBufferStorage : public ImgBuffer {
  public:
    // Copies borrowed pixels and lets go of the real owner; then the alpha plane.
    void EnsureOwned() override { block.EnsureOwned(*this); }
    // Sample type of T, sizeof(T) bytes per sample, 1 channel for single-channel buffers, else 3.
    int BAFFInfo(BAFFmt* format, void** pixels, void** alpha) override {
        return block.Describe(*this, IsMonochrome() ? 1 : 3, format, pixels, alpha);
    }

    const PixelBlock<T>& Block() const { return block; }

  protected:
    ImageBufferStorage(int width, int height, int64_t strideSamples, void* pixels, int own,
                       PixelRecycler& recycler = s_last)
        : ImgBuffer(width, height), block(width, height, strideSamples, pixels, own, recycler) {}

    PixelBlock<T> block;
};

// Storage of float-like samples with a scaling factor: a stored value v stands for the 8-bit value
// v * S * 255 and the 16-bit value v * S * 65535. S is not checked.
template <class T>
class FloatingPointImageBuffer : public ImageBufferStorage<T> {
  public:
    float Scaling() const override { return scaling; }
    // Stores S; the samples are not touched.
    void SetScaling(float s) override { scaling = s; }
    bool Is16Bit() const override { return false; }

  protected:
    FloatingPointImageBuffer(int width, int height, int64_t strideSamples, float scaling, void* pixels,
                             int own, PixelRecycler& recycler = s_last)
        : ImageBufferStorage<T>(width, height, strideSamples, pixels, own, recycler), scaling(scaling) {}

    float scaling;
};
