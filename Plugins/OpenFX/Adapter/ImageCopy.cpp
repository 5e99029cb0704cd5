/*
 * Clips the requested window to the destination and then to the source, so rows are addressed only
 * where both images exist. Clearing comes before copying, which leaves zeros wherever the source
 * has no pixels.
 */
#include "Plugins/OpenFX/Adapter/ImageCopy.h"

#include <algorithm>
#include <cstring>

#include "Plugins/OpenFX/Support/Image.h"

namespace OfxAdapter {
namespace {

OfxRectI intersect(const OfxRectI& a, const OfxRectI& b) {
    return {std::max(a.x1, b.x1), std::max(a.y1, b.y1), std::min(a.x2, b.x2), std::min(a.y2, b.y2)};
}

// Intersecting disjoint rectangles gives an inverted one, for example x1 = 10 and x2 = 4, hence >=
// and not ==.
bool isEmpty(const OfxRectI& r) { return r.x1 >= r.x2 || r.y1 >= r.y2; }

bool operator==(const OfxRectI& a, const OfxRectI& b) {
    return a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2;
}

void clearRegion(OFX::Image& image, const OfxRectI& region) {
    if (isEmpty(region)) return;
    // The test above keeps the width positive; a negative one would become a huge size_t.
    const size_t bytes = size_t(region.x2 - region.x1) * size_t(image.getPixelBytes());
    if (bytes == 0) return;
    for (int y = region.y1; y < region.y2; ++y)
        if (void* row = image.getPixelAddress(region.x1, y)) std::memset(row, 0, bytes);
}

}  // namespace

bool copyImage(const OFX::Image* src, OFX::Image& dst, const OfxRectI& window) {
    const OfxRectI region = intersect(window, dst.getBounds());
    const bool sameFormat = src && src->getPixelDepth() == dst.getPixelDepth() &&
                            src->getPixelComponentCount() == dst.getPixelComponentCount();
    if (!sameFormat) {
        clearRegion(dst, region);
        return !src;
    }
    const size_t pixelBytes = size_t(dst.getPixelBytes());
    if (pixelBytes == 0) return false;
    const OfxRectI copied = intersect(region, src->getBounds());
    // The clear is skipped only when the copy fills the window. With window columns 0..100 and
    // source columns 0..60, columns 60 to 99 stay zero.
    if (isEmpty(copied) || !(copied == window)) clearRegion(dst, region);
    if (isEmpty(copied)) return true;
    const size_t rowBytes = size_t(copied.x2 - copied.x1) * pixelBytes;
    for (int y = copied.y1; y < copied.y2; ++y) {
        const void* from = src->getPixelAddress(copied.x1, y);
        void* to = dst.getPixelAddress(copied.x1, y);
        if (from && to) std::memcpy(to, from, rowBytes);
    }
    return true;
}

void clearImage(OFX::Image& image, const OfxRectI& window) {
    clearRegion(image, intersect(window, image.getBounds()));
}

}  // namespace OfxAdapter
