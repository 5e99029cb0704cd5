#pragma once
// Copying and clearing host images over a pixel window (OFX pixel coordinates, half-open). Only rows
// whose pixel addresses the image can give are touched. Safe from several threads on disjoint windows.

#include "Plugins/OpenFX/Api/ofxCore.h"

namespace OFX {
class Image;
}

namespace OfxAdapter {

// Copies src onto dst over window ∩ dst bounds, clearing to zero what src does not cover. Without src,
// or when the two differ in depth or component count, clears that region instead; returns false for
// differing formats and for a format whose pixel size is 0 (nothing written), else true.
bool copyImage(const OFX::Image* src, OFX::Image& dst, const OfxRectI& window);

// Sets image pixels over window ∩ its bounds to zero bytes.
void clearImage(OFX::Image& image, const OfxRectI& window);

}  // namespace OfxAdapter
