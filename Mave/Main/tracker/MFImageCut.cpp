// Float images of rectangles of a shot's frames, for light-invariant matching.

#include <algorithm>

#include "Mave/Main/image/ImgBuffer.h"
#include "Mave/Main/image/Pixel.h"
#include "Mave/Main/tracker/MFImage.h"
#include "Mave/Main/tracker/TrackerAccess.h"
#include "Mave/Main/tracker/TrackerFrameSource.h"

namespace {

// Bounds the stack buffers below; a row of 150 values is read as 64, 64 and 22.
constexpr int kChunk = 64;
constexpr int kChannelAlpha = 5;

// n values of row y from column x of one channel: 1 red, 2 green, 3 blue, 5 alpha, else monochrome.
void ReadRow(const ImgBuffer& frame, int x, int y, int n, int channel, float* out) {
    // Alpha arrives as bytes and is scaled to 0..1, so 51 becomes 0.2.
    if (channel == kChannelAlpha) {
        unsigned char alpha[kChunk];
        for (int done = 0; done < n; done += kChunk) {
            const int count = std::min(kChunk, n - done);
            frame.GetAlpha(x + done, y, count, alpha);
            for (int i = 0; i < count; ++i) out[done + i] = alpha[i] * (1.0f / 255);
        }
    } else if (channel >= 1 && channel <= 3) {
        // Channels count from 1 and the pixel's components from 0, so red is c[0].
        FPixel pixels[kChunk];
        for (int done = 0; done < n; done += kChunk) {
            const int count = std::min(kChunk, n - done);
            frame.GetPix(x + done, y, count, pixels);
            for (int i = 0; i < count; ++i) out[done + i] = pixels[i].c[channel - 1];
        }
    } else {
        // Monochrome values are floats already and go straight to the output, with no chunks.
        frame.GetMonoPix(x, y, n, out);
    }
}

}  // namespace

// The caller owns the result. The rectangle is not clipped: one that reaches outside the image
// gives null, so callers clamp it first. Width and height are only recorded as the frame's size;
// the bounds test uses the image itself.
MFImage* TrackerAccess::GetMFImage(ShInt shot, int width, int height, int frame, const QvRect& rect,
                                   int channel) {
    TrackerFrameSource* frames = GetFrameSource(shot);
    ImgBuffer* image = frames ? frames->BorrowImage(frame) : nullptr;
    if (!image) return nullptr;
    MFImage* result = nullptr;
    if (rect.left >= 0 && rect.top >= 0 && rect.right <= image->Wid() && rect.bottom <= image->Hei() &&
        (result = NewMFImage(rect, width, height)))
        for (int y = 0; y < result->height; ++y)
            ReadRow(*image, rect.left, rect.top + y, result->width, channel,
                    result->data + static_cast<int64_t>(y) * result->stride);
    // Reached on success and failure alike once an image is borrowed; the result holds its own
    // copy of the pixels.
    image->Release();
    return result;
}
