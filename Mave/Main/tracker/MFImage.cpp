/*
 * Allocates the record and the padded, aligned buffer of a float image, leaving its pixels for the
 * caller to fill.
 */
#include "Mave/Main/tracker/MFImage.h"

#include <algorithm>
#include <cstdint>
#include <new>

MFImage* NewMFImage(const QvRect& extent, int frameWidth, int frameHeight) {
    const int width = extent.right - extent.left, height = extent.bottom - extent.top;
    if (width < 1 || height < 1) return nullptr;
    // There is at least one float of padding even when the width is a multiple of 16: 40 gives 48,
    // and 48 gives 64.
    const int64_t stride = (width & ~15) + 16;
    const int64_t bytes = (stride * height + kMFImageSlack) * int64_t{sizeof(float)};
    // The size is worked out in 64 bits and refused here, because the cast below would cut it
    // short and allocate too little.
    if (bytes > UINT32_MAX) return nullptr;
    auto* data = static_cast<float*>(_aligned_malloc(static_cast<uint32_t>(bytes), 64));
    if (!data) return nullptr;
    auto* image = new (std::nothrow) MFImage{data,
                                             width,
                                             height,
                                             static_cast<int>(stride),
                                             {extent.left, extent.top, extent.right, extent.bottom},
                                             {extent.left, extent.top, extent.right, extent.bottom},
                                             frameWidth,
                                             frameHeight,
                                             0};
    if (!image) {
        _aligned_free(data);
        return nullptr;
    }
    // Only the padding is cleared, from the end of each row's pixels to the next row.
    for (int64_t y = 0; y < height; ++y) std::fill(data + y * stride + width, data + (y + 1) * stride, 0.0f);
    std::fill_n(data + stride * height, kMFImageSlack, 0.0f);
    return image;
}
