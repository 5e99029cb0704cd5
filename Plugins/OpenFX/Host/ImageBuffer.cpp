/*
 * Holds pixels in the row order and padding that a plug-in is to see, and converts to and from the
 * host's top-row-first images. The constructor reduces the layout to two numbers, the offset of
 * the bottom row and a signed step to the row above. row, fill and copyTo use just these, so they
 * need no case for the direction. DefineImageProps publishes the same two as data pointer and row
 * bytes.
 */
#include "Plugins/OpenFX/Host/ImageBuffer.h"

#include <cstdint>
#include <cstring>

namespace ofxhost {

ImageBuffer::ImageBuffer(const OfxRectI& bounds, PixelDepth depth, int channels, const ImageLayout& layout)
    : bounds_(bounds), depth_(depth), channels_(channels), layout_(layout) {
    // x2 and y2 are exclusive, so there is no +1; x from 0 to 3 is 3 pixels.
    const long width = long(bounds.x2) - bounds.x1, height = long(bounds.y2) - bounds.y1;
    // Negative padding counts as none. Three RGB float pixels take 36 bytes, and 12 bytes of
    // padding make the stride 48.
    const long stride = width * pixelBytes() + (layout.rowPaddingBytes > 0 ? layout.rowPaddingBytes : 0);
    const size_t alignment = 16;
    // The 16 extra bytes leave room to move the first row up to an aligned address, which takes at
    // most 15.
    storage_.assign(size_t(stride) * size_t(height) + alignment, 0);
    const size_t misalign = reinterpret_cast<uintptr_t>(storage_.data()) % alignment;
    const size_t start = misalign ? alignment - misalign : 0;
    if (layout.negativeRowBytes) {
        rowBytes_ = -stride;
        // Top row first puts the bottom row last in memory. With 3 rows and a stride of 48 it lies
        // 96 bytes after start, and each row above is 48 bytes earlier.
        bottomRowOffset_ = start + size_t(stride) * size_t(height - 1);
    } else {
        rowBytes_ = stride;
        bottomRowOffset_ = start;
    }
}

bool operator==(const ImageLayout& a, const ImageLayout& b) {
    return a.negativeRowBytes == b.negativeRowBytes && a.rowPaddingBytes == b.rowPaddingBytes;
}

bool ImageBuffer::fits(const OfxRectI& bounds, PixelDepth depth, int channels,
                       const ImageLayout& layout) const {
    return bounds.x1 == bounds_.x1 && bounds.y1 == bounds_.y1 && bounds.x2 == bounds_.x2 &&
           bounds.y2 == bounds_.y2 && depth == depth_ && channels == channels_ && layout == layout_;
}

// Covers the row padding and the alignment bytes as well.
void ImageBuffer::clear() { std::memset(storage_.data(), 0, storage_.size()); }

// With y1 = 0 and y2 = 3, image row 0 goes to row 2 and image row 2 to row 0. Copying row by row
// leaves padding alone. The image's size and format are not checked, so they must match the
// buffer's.
void ImageBuffer::fill(const HostImage& image) {
    const int height = bounds_.y2 - bounds_.y1;
    for (int r = 0; r < height; ++r) std::memcpy(row(bounds_.y2 - 1 - r), image.row(r), image.rowBytes());
}

void ImageBuffer::copyTo(HostImage* image) const {
    image->width = bounds_.x2 - bounds_.x1;
    image->height = bounds_.y2 - bounds_.y1;
    image->channels = channels_;
    image->depth = depth_;
    // Needs the four fields above, since rowBytes is computed from them. resize is enough because
    // every byte is overwritten by the loop.
    image->pixels.resize(image->rowBytes() * size_t(image->height));
    for (int r = 0; r < image->height; ++r)
        std::memcpy(image->row(r), row(bounds_.y2 - 1 - r), image->rowBytes());
}

// The set receives the buffer's raw data pointer, so the buffer must outlive any use of these
// properties. A channel count other than 4 is labelled RGB.
void DefineImageProps(PropertySet& props, ImageBuffer& buffer, const OfxRectI& regionOfDefinition,
                      double pixelAspect, double renderScale, const char* premultiplication,
                      const std::string& id) {
    const OfxRectI& b = buffer.bounds();
    const OfxRectI& r = regionOfDefinition;
    props.defineString(kOfxPropType, {kOfxTypeImage});
    props.defineString(kOfxImageEffectPropPixelDepth, {DepthName(buffer.depth())});
    props.defineString(kOfxImageEffectPropComponents,
                       {buffer.channels() == 4 ? kOfxImageComponentRGBA : kOfxImageComponentRGB});
    props.defineString(kOfxImageEffectPropPreMultiplication, {premultiplication});
    props.defineDouble(kOfxImageEffectPropRenderScale, {renderScale, renderScale});
    props.defineDouble(kOfxImagePropPixelAspectRatio, {pixelAspect});
    props.definePointer(kOfxImagePropData, {buffer.data()});
    props.defineInt(kOfxImagePropBounds, {b.x1, b.y1, b.x2, b.y2});
    props.defineInt(kOfxImagePropRegionOfDefinition, {r.x1, r.y1, r.x2, r.y2});
    // Negative when the top row comes first, matching the data pointer on the bottom row.
    props.defineInt(kOfxImagePropRowBytes, {int(buffer.rowBytes())});
    props.defineString(kOfxImagePropField, {kOfxImageFieldNone});
    props.defineString(kOfxImagePropUniqueIdentifier, {id});
    for (const std::string& name : props.names()) props.setAccess(name, Access::ReadOnly);
}

}  // namespace ofxhost
