#pragma once
// An image the host handed out for a clip at a time; released to the host when destroyed. The pixel
// data and bounds are the host's and are checked before any address is made. Images are used by one
// render; the object is not shared between threads while it is destroyed.

#include "Plugins/OpenFX/Api/ofxImageEffect.h"
#include "Plugins/OpenFX/Support/PropertySet.h"
#include "Plugins/OpenFX/Support/Types.h"

namespace OFX {

class Image {
  public:
    explicit Image(OfxPropertySetHandle handle);
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    const PropertySet& getPropertySet() const { return props_; }
    void* getPixelData() const { return data_; }
    // Pixel coordinates, half-open; rows run upwards from y1.
    const OfxRectI& getBounds() const { return bounds_; }
    // Bytes from one row to the next; may be negative.
    int getRowBytes() const { return rowBytes_; }
    BitDepthEnum getPixelDepth() const { return depth_; }
    PixelComponentEnum getPixelComponents() const { return components_; }
    int getPixelComponentCount() const { return componentCount(components_); }
    // Components times bytes per component; 0 for a depth or layout the layer does not know.
    int getPixelBytes() const { return getPixelComponentCount() * bytesPerComponent(depth_); }
    double getPixelAspectRatio() const { return pixelAspect_; }

    // Address of pixel (x, y); null when it lies outside the bounds, the image has no data, its pixel
    // size is 0 or its row bytes cannot hold a row.
    void* getPixelAddress(int x, int y) const;

  private:
    PropertySet props_;
    void* data_;
    OfxRectI bounds_;
    int rowBytes_;
    BitDepthEnum depth_;
    PixelComponentEnum components_;
    double pixelAspect_;
};

}  // namespace OFX
