/*
 * Builds one-plane weight masks, applies them to images and finds the pixel bounds of a quad. The
 * ZNewMask that takes a rectangle relies on the plain one for the allocation and then records
 * where the mask sits in its frame. ZMaskMerge picks between inserting the mask as a new plane and
 * multiplying it in, so callers must go on with the pointer it returns.
 */
#include "Mave/Main/planar/ZMaskOps.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kBoxEmpty = 1 << 30;
constexpr double kFar = 1 << 29;  // farther positions are clamped here, away from int overflow

}  // namespace

ZPImage* ZNewMask(int width, int height, float value) {
    ZPImage* mask = NewZPImage(width, height, 1);
    if (!mask) return nullptr;
    mask->clipLevel = mask->whiteLevel = 1.0f;
    std::fill(mask->data, mask->data + static_cast<int64_t>(mask->rowPitch) * height, value);
    return mask;
}

ZPImage* ZNewMask(const QvRect& rect, int frameWidth, int frameHeight, float value) {
    if (rect.right <= rect.left || rect.bottom <= rect.top) return nullptr;
    ZPImage* mask = ZNewMask(rect.right - rect.left, rect.bottom - rect.top, value);
    if (!mask) return nullptr;
    mask->originX = rect.left;
    mask->originY = rect.top;
    mask->frameWidth = frameWidth;
    mask->frameHeight = frameHeight;
    return mask;
}

void ZMaskMultiply(ZPImage* image, ZPImage* mask) {
    if (!mask || !image || !image->data || image->width <= 0 || image->height <= 0) return;
    // The stride is compared too because the loop below runs over the spare columns, where a mask
    // with shorter rows would be read past its row.
    if (mask->width < image->width || mask->height < image->height || mask->stride < image->stride) return;
    for (int y = 0; y < image->height; ++y) {
        float* row = image->data + static_cast<int64_t>(y) * image->rowPitch;
        const float* weights = mask->data + static_cast<int64_t>(y) * mask->rowPitch;
        for (int x = 0; x < image->stride; ++x) row[x] *= weights[x];
    }
}

ZPImage* ZMaskMerge(ZPImage* image, ZPImage* mask) {
    if (!image || !mask) return image;
    // One or three planes means there is no weight plane to multiply, so the mask has to become
    // one.
    if (image->channels == 1 || image->channels == 3) {
        ZPImage* merged = ZMaskInsert(image, mask);
        if (!merged) return image;
        delete image;
        return merged;
    }
    ZMaskMultiply(image, mask);
    return image;
}

QvRect ZEmptyMaskBox() { return {kBoxEmpty, kBoxEmpty, -kBoxEmpty, -kBoxEmpty}; }

QvRect ZQuadPixelBox(const QvPoint uv[4], int frameWidth, int frameHeight) {
    QvRect box = ZEmptyMaskBox();
    for (int i = 0; i < 4; ++i) {
        // On a frame 100 wide, u = -1 gives -0.5, which rounds to column 0, and u = 1 gives 99.5,
        // which rounds to 100, one past the last column; the box is not clipped to the frame.
        const double x = (uv[i].x + 1) * 0.5 * frameWidth - 0.5, y = (uv[i].y + 1) * 0.5 * frameHeight - 0.5;
        if (!std::isfinite(x) || !std::isfinite(y)) return ZEmptyMaskBox();
        const int column = static_cast<int>(std::nearbyint(std::min(std::max(x, -kFar), kFar)));
        const int row = static_cast<int>(std::nearbyint(std::min(std::max(y, -kFar), kFar)));
        box.left = std::min(box.left, column);
        box.right = std::max(box.right, column);
        box.top = std::min(box.top, row);
        box.bottom = std::max(box.bottom, row);
    }
    return box;
}
