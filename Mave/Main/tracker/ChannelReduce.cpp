// Reduction of the searches' images to the tracker's channel, in place.

#include <cstdint>

#include "Mave/Main/image/SubImage.h"
#include "Mave/Main/tracker/TrackerAccess.h"

namespace {

constexpr int kChannelLuminance = 4;

// The element of a pixel that channel 1 (red), 2 (green) or 3 (blue) copies; -1 for luminance, -2 for
// channels that leave the image as it is. red is the element holding red.
int SourceElement(int channel, int red) {
    if (channel == kChannelLuminance) return -1;
    if (channel < 1 || channel > 3) return -2;
    return channel == 1 ? red : channel == 2 ? 1 : 2 - red;
}

// Every pixel of n, step elements apart, gets the chosen value in its first three elements.
template <class T>
void ReduceRow(T* p, int n, int step, int source) {
    for (int i = 0; i < n; ++i, p += step) {
        const T value = source >= 0 ? p[source] : static_cast<T>((p[0] + 2 * unsigned(p[1]) + p[2]) >> 2);
        p[0] = p[1] = p[2] = value;
    }
}

}  // namespace

LowImage* TrackerAccess::LowImgChan(LowImage* image, int channel) {
    const int source = SourceElement(channel, 2);
    if (!image || source == -2) return image;
    for (int y = 0; y < image->height; ++y)
        ReduceRow(image->pixels + static_cast<int64_t>(y) * image->stride * 3, image->width, 3, source);
    return image;
}

SubImage* TrackerAccess::SubImgChan(SubImage* image, int channel) {
    const int source = SourceElement(channel, 0);
    if (!image || source == -2) return image;
    for (int y = 0; y < image->height; ++y) {
        Pixel* row = image->pixels + image->offset + static_cast<int64_t>(y) * image->stride;
        ReduceRow(row->c, image->width, 4, source);
    }
    return image;
}
