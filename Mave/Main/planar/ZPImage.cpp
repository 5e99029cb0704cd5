/*
 * Allocates planar float images and frees their samples, and copies an image with a mask placed in
 * front as its weight plane. ZMaskInsert builds its result through NewZPImage, so the size and
 * channel limits there also decide when an insertion fails.
 */
#include "Mave/Main/planar/ZPImage.h"

#include <algorithm>
#include <cstring>

#include "Rin/AlignedMemory.h"

ZPImage::~ZPImage() { _aligned_free(data); }

ZPImage* NewZPImage(int width, int height, int channels) {
    if (width <= 0 || height <= 0 || channels < 1 || channels > 4) return nullptr;
    const int64_t stride = ZPImageStride(width);
    const int64_t bytes = int64_t{height} * channels * stride * int64_t{sizeof(float)};
    // The stride limit keeps channels * stride within int for up to 4 channels, and the byte limit
    // makes the cast to uint32_t below lossless.
    if (stride > INT32_MAX / 4 || bytes > UINT32_MAX) return nullptr;
    float* data = static_cast<float*>(_aligned_malloc(static_cast<uint32_t>(bytes), 64));
    if (!data) return nullptr;
    ZPImage* image = new ZPImage;
    image->data = data;
    image->width = width;
    image->height = height;
    image->stride = static_cast<int>(stride);
    image->rowPitch = channels * image->stride;
    image->channels = channels;
    return image;
}

ZPImage* ZMaskInsert(ZPImage* image, ZPImage* mask) {
    if (!image || !mask || mask->width < image->width || mask->height < image->height) return nullptr;
    ZPImage* out = NewZPImage(image->width, image->height, image->channels + 1);
    if (!out) return nullptr;
    out->clipLevel = image->clipLevel;
    out->whiteLevel = image->whiteLevel;
    out->originX = image->originX;
    out->originY = image->originY;
    out->frameWidth = image->frameWidth;
    out->frameHeight = image->frameHeight;
    // Copying width samples rather than whole strides lets the mask be wider than the image.
    const size_t rowBytes = sizeof(float) * static_cast<size_t>(image->width);
    for (int y = 0; y < out->height; ++y) {
        float* row = out->data + int64_t{y} * out->rowPitch;
        memcpy(row, mask->data + int64_t{y} * mask->rowPitch, rowBytes);
        const float* from = image->data + int64_t{y} * image->rowPitch;
        // Image plane c lands in plane c + 1, since the mask has taken plane 0.
        for (int c = 0; c < image->channels; ++c)
            memcpy(row + (c + 1) * out->stride, from + c * image->stride, rowBytes);
        for (int c = 0; c < out->channels; ++c)
            std::fill(row + c * out->stride + out->width, row + (c + 1) * out->stride, 0.0f);
    }
    return out;
}
