#pragma once
// The matte of an alpha-image layer at one frame: inside where channel 1 of the frame's separate alpha
// image is above half. This system has no reader for image files, so the alpha image of the frame is
// found but never loaded, and the layer answers its invert flag everywhere.

#include <memory>

#include "Mave/Base/RString.h"
#include "Mave/Main/image/ImgBuffer.h"
#include "Mave/Main/scene/IRotoLayer.h"
#include "Mave/Main/scene/RotoAccess.h"

class QvoScene;

namespace scene {

class ImageBasedRotoLayer : public IRotoLayer {
  public:
    // The layer of spline s (an alpha layer, field 14 its alpha path) at the frame, sized by the
    // shot's frame size and image aspect (shot field 1).
    ImageBasedRotoLayer(QvoScene& scene, SplineID s, int frame);

    // Channel 1 of the image at p above 128, XOR the invert flag; the invert flag without an image
    // and outside it.
    bool Inside(QvPoint p) const override;

    std::unique_ptr<ImgBuffer> image;  // empty when none was loaded
    bool invert = false;
    int width = 0;
    int height = 0;
    double aspect = 1;
    double inverseAspect = 1;
    RString alphaFile;  // the frame's separate alpha image; empty when there is none
};

}  // namespace scene
