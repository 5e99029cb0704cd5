#include "Mave/Main/scene/ImageBasedRotoLayer.h"

#include <cstdint>

#include "Mave/Main/facets/QvoScene.h"
#include "Mave/Main/image/AlphaSequenceLoader.h"

namespace scene {

// Without shot image caches there is no footage reader: the frame has no image name, and the footage
// counts as a movie.
ImageBasedRotoLayer::ImageBasedRotoLayer(QvoScene& scene, SplineID s, int frame) {
    invert = scene.GetI(8, s, splinef::kInvert) != 0;
    const ShInt shot = scene.GetI(8, s, splinef::kShot);
    const uint64_t dim = scene.GetShotDim(shot);
    width = static_cast<int>(dim & 0xFFFFFFFFu);
    height = static_cast<int>(dim >> 32);
    aspect = scene.GetD(1, shot, 1);
    inverseAspect = aspect != 0 ? 1 / aspect : 0;
    RString alphaPath;
    scene.GetRS(alphaPath, 8, s, splinef::kAlphaPath);
    const AlphaSequenceLoader alpha(RString(), kFootageMovie, alphaPath);
    alphaFile = alpha.CheckSeparateAlpha(frame, RString());
}

bool ImageBasedRotoLayer::Inside(QvPoint p) const {
    if (!image) return invert;
    const double px = (p.x * inverseAspect + 1) * 0.5 * width;
    if (!(px >= 0 && px < image->Wid())) return invert;
    const double py = (p.y + 1) * 0.5 * height;
    if (!(py >= 0 && py < image->Hei())) return invert;
    return (image->GetSingleChannel({px, py}, kChannelGreen) > 128) != invert;
}

}  // namespace scene
