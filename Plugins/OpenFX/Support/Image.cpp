/*
 * Reads an image's description from the host once, at construction, and computes pixel addresses
 * from those stored values until the destructor releases the handle.
 */
#include "Plugins/OpenFX/Support/Image.h"

#include <cstdint>
#include <cstdlib>

#include "Plugins/OpenFX/Support/Suites.h"

namespace OFX {

// props_ is declared first in the class and so initialised first; the other members are read
// through it.
Image::Image(OfxPropertySetHandle handle)
    : props_(handle),
      data_(props_.propGetPointer(kOfxImagePropData, 0, false)),
      bounds_{
          props_.propGetInt(kOfxImagePropBounds, 0, false), props_.propGetInt(kOfxImagePropBounds, 1, false),
          props_.propGetInt(kOfxImagePropBounds, 2, false), props_.propGetInt(kOfxImagePropBounds, 3, false)},
      rowBytes_(props_.propGetInt(kOfxImagePropRowBytes, 0, false)),
      depth_(mapBitDepthStringToEnum(props_.propGetString(kOfxImageEffectPropPixelDepth, 0, false))),
      components_(
          mapPixelComponentStringToEnum(props_.propGetString(kOfxImageEffectPropComponents, 0, false))),
      pixelAspect_(props_.propGetDoubleOr(kOfxImagePropPixelAspectRatio, 1.0)) {}

Image::~Image() {
    if (const OfxImageEffectSuiteV1* suite = suites().imageEffect)
        suite->clipReleaseImage(props_.propSetHandle());
}

void* Image::getPixelAddress(int x, int y) const {
    // Held in 64 bits so that the row size and offsets below are not computed in int.
    const int64_t pixelBytes = getPixelBytes();
    if (!data_ || pixelBytes == 0) return nullptr;
    if (x < bounds_.x1 || x >= bounds_.x2 || y < bounds_.y1 || y >= bounds_.y2) return nullptr;
    const int64_t width = int64_t(bounds_.x2) - bounds_.x1;
    if (std::llabs(rowBytes_) < width * pixelBytes) return nullptr;
    // data_ points at row y1. With bounds starting at (10, 20), 1600 row bytes and 16-byte pixels,
    // pixel (12, 21) lies at 1 * 1600 + 2 * 16 = 1632. Negative row bytes step to lower addresses.
    return static_cast<uint8_t*>(data_) + (int64_t(y) - bounds_.y1) * rowBytes_ +
           (int64_t(x) - bounds_.x1) * pixelBytes;
}

}  // namespace OFX
