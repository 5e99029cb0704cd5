/*
 * Draws the test picture pixel by pixel, measuring distances from the centre so that the pattern
 * stays centred at any size. The spacing is checked first because it is used as a divisor.
 */
#include "Plugins/OpenFX/Host/SampleGrid.h"

#include <cstdlib>

namespace ofxhost {

bool MakeSampleGrid(int width, int height, int spacing, HostImage* image, std::string* error) {
    if (spacing < 2) {
        *error = "grid spacing must be at least 2 pixels";
        return false;
    }
    if (!AllocateImage(width, height, 4, PixelDepth::Byte, image, error)) return false;
    const int cx = width / 2, cy = height / 2;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int dx = x - cx, dy = y - cy;
            const bool line = dx % spacing == 0 || dy % spacing == 0;
            const bool cross = std::abs(dx) <= 1 || std::abs(dy) <= 1;
            // The offset keeps both dividends positive, as integer division rounds towards zero.
            // With spacing 10, dx -5 gives 1023 and dx 5 gives 1024; without it both would give 0
            // and the cells beside the centre would merge.
            const int cell = ((dx + 1024 * spacing) / spacing + (dy + 1024 * spacing) / spacing) % 2;
            unsigned char* p = image->row(y) + size_t(x) * 4;
            const int grey = cell ? 96 : 64;
            p[0] = static_cast<unsigned char>(line || cross ? 255 : grey + 64 * x / width);
            p[1] = static_cast<unsigned char>(line || cross ? 255 : grey);
            p[2] = static_cast<unsigned char>(line || cross ? 255 : grey + 64 * y / height);
            p[3] = 255;
        }
    return true;
}

}  // namespace ofxhost
