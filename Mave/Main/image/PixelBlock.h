#pragma once
// The pixel block of a storage buffer: rows stride samples apart, owned (parked in its recycler
// when the buffer dies) or borrowed (kept alive by its creator or by the buffer's real owner).

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Mave/Main/image/ImgBuffer.h"
#include "Mave/Main/image/PixelRecycler.h"

template <class T>
struct SampleTypeOf;
template <>
struct SampleTypeOf<unsigned char> {
    static constexpr int value = kSample8;
};
template <>
struct SampleTypeOf<unsigned short> {
    static constexpr int value = kSample16;
};
template <>
struct SampleTypeOf<half> {
    static constexpr int value = kSampleHalf;
};
template <>
struct SampleTypeOf<float> {
    static constexpr int value = kSampleFloat;
};

// Row stride in samples of three-channel and one-channel images of a width: 3 w + 3 or w + 3,
// rounded down to a multiple of 4.
inline int64_t ColourStride(int width) { return (3 * int64_t{width} + 3) & ~int64_t{3}; }
inline int64_t MonoStride(int width) { return (int64_t{width} + 3) & ~int64_t{3}; }

template <class T>
class PixelBlock {
  public:
    // Uses given (owned when own is nonzero; no size check), else a block of stride * height
    // samples from recycler or malloc, owned. pixels stays null when no block can be had or the
    // size is negative.
    PixelBlock(int width, int height, int64_t strideSamples, void* given, int own, PixelRecycler& recycler)
        : stride(static_cast<int32_t>(strideSamples)), recycler(&recycler) {
        if (given) {
            pixels = static_cast<T*>(given);
            owned = own != 0;
            return;
        }
        // Checked in steps so that no product overflows.
        if (width >= 0 && height >= 0 && strideSamples <= kMaxPixelBlockBytes &&
            strideSamples * height <= kMaxPixelBlockBytes)
            pixels =
                static_cast<T*>(AcquirePixelBlock(recycler, strideSamples * height * int64_t{sizeof(T)}));
    }
    PixelBlock(const PixelBlock&) = delete;
    PixelBlock& operator=(const PixelBlock&) = delete;
    // Parks an owned block.
    ~PixelBlock() {
        if (owned && pixels) recycler->Park(pixels);
    }

    int64_t Bytes(int height) const { return int64_t{stride} * height * int64_t{sizeof(T)}; }
    T* Row(int y) const { return pixels + int64_t{y} * stride; }

    // A malloc copy of the block (not from the recycler), or null.
    void* Copy(int height) const {
        void* copy = malloc(Bytes(height) > 0 ? Bytes(height) : 1);
        if (copy) memcpy(copy, pixels, Bytes(height));
        return copy;
    }

    // Copies a borrowed block into one of image's own and lets go of image's real owner, then
    // makes the alpha plane owned. A copy that cannot be had leaves the block borrowed.
    void EnsureOwned(ImgBuffer& image) {
        if (!owned && pixels) {
            if (void* copy = Copy(image.Hei())) {
                pixels = static_cast<T*>(copy);
                owned = true;
                image.SetRealOwner(nullptr);
            }
        }
        image.EnsureAlphaOwned();
    }

    // Fills format (cleared first) and hands out the block and alpha plane; returns 1.
    int Describe(ImgBuffer& image, int channels, BAFFmt* format, void** pixelsOut, void** alphaOut) const {
        uint8_t* alpha = image.AlphaData();
        if (format) {
            *format = BAFFmt{};
            format->sampleType = SampleTypeOf<T>::value;
            format->bytesPerSample = sizeof(T);
            format->channels = channels;
            format->width = image.Wid();
            format->height = image.Hei();
            format->rowStrideBytes = stride * static_cast<int32_t>(sizeof(T));
            format->hasAlpha = alpha ? 1 : 0;
            format->alphaRowStride = alpha ? image.Wid() : 0;
        }
        if (pixelsOut) *pixelsOut = pixels;
        if (alphaOut) *alphaOut = alpha;
        return 1;
    }

    T* pixels = nullptr;
    int32_t stride;
    bool owned = true;

  private:
    PixelRecycler* recycler;
};
