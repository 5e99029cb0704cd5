// The sample image of the command line's grid verb: a grid of lines over a soft checkerboard, the
// kind of picture that shows a lens warp at a glance.
#pragma once

#include "Plugins/OpenFX/Host/HostImage.h"

namespace ofxhost {

// An 8-bit RGBA image of width x height (each 1 to kMaxImageSide; false with a message otherwise):
// one-pixel white lines every spacing pixels from the centre outwards, a thicker cross through the
// centre, and squares between the lines alternating two greys with a tint that changes across the frame.
bool MakeSampleGrid(int width, int height, int spacing, HostImage* image, std::string* error);

}  // namespace ofxhost
