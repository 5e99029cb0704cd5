// Pixels as the host hands them to a plug-in, and the image property sets that describe them.
#pragma once

#include <memory>
#include <vector>

#include "Plugins/OpenFX/Api/ofxImageEffect.h"
#include "Plugins/OpenFX/Host/HostImage.h"
#include "Plugins/OpenFX/Host/PropertySet.h"

namespace ofxhost {

// How rows are laid out in memory: bottom row first with positive row bytes (the usual OpenFX order)
// or top row first with the data pointer on the bottom row and negative row bytes; rows may be padded.
struct ImageLayout {
    bool negativeRowBytes = false;
    int rowPaddingBytes = 0;
};
bool operator==(const ImageLayout& a, const ImageLayout& b);

class ImageBuffer {
  public:
    // Zeroed pixels over bounds (non-empty, within the host's image limits); rows start 16-byte aligned
    // when the padding keeps them so. Throws std::bad_alloc when memory runs out.
    ImageBuffer(const OfxRectI& bounds, PixelDepth depth, int channels, const ImageLayout& layout);

    // True when the buffer has these bounds, format and layout (and so can be handed out again).
    bool fits(const OfxRectI& bounds, PixelDepth depth, int channels, const ImageLayout& layout) const;
    const OfxRectI& bounds() const { return bounds_; }
    PixelDepth depth() const { return depth_; }
    int channels() const { return channels_; }
    int pixelBytes() const { return channels_ * BytesPerChannel(depth_); }
    // The OpenFX data pointer and row bytes: pixel (bounds.x1, bounds.y1) and the step to the row above.
    unsigned char* data() { return storage_.data() + bottomRowOffset_; }
    long rowBytes() const { return rowBytes_; }
    unsigned char* row(int y) { return data() + (long(y) - bounds_.y1) * rowBytes_; }
    const unsigned char* row(int y) const {
        return storage_.data() + bottomRowOffset_ + (long(y) - bounds_.y1) * rowBytes_;
    }

    void clear();  // zeroes the pixels
    // Copies an image of the bounds' size and this format in: its top row 0 becomes row bounds.y2-1.
    void fill(const HostImage& image);
    // The pixels as a top-row-first image; storage the image already has is reused when it is as large.
    void copyTo(HostImage* image) const;

  private:
    OfxRectI bounds_;
    PixelDepth depth_;
    int channels_;
    ImageLayout layout_;
    long rowBytes_ = 0;
    size_t bottomRowOffset_ = 0;
    std::vector<unsigned char> storage_;
};

// Defines the image properties of a buffer on props (all read-only to the plug-in).
void DefineImageProps(PropertySet& props, ImageBuffer& buffer, const OfxRectI& regionOfDefinition,
                      double pixelAspect, double renderScale, const char* premultiplication,
                      const std::string& id);

}  // namespace ofxhost
