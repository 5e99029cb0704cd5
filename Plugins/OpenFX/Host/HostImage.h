// In-memory images as the host's callers hold them: interleaved channels (R, G, B[, A] or gray
// [, alpha] from files), rows from top to bottom, packed without padding.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace ofxhost {

enum class PixelDepth { Byte, Short, Half, Float };

const char* DepthName(PixelDepth depth);  // the OpenFX bit-depth string
bool DepthFromName(const std::string& name, PixelDepth* depth);
int BytesPerChannel(PixelDepth depth);

// Largest side and size the host accepts for one image.
constexpr int kMaxImageSide = 65536;
constexpr size_t kMaxImageBytes = size_t(1) << 31;

struct HostImage {
    int width = 0;
    int height = 0;
    int channels = 4;
    PixelDepth depth = PixelDepth::Byte;
    std::vector<unsigned char> pixels;

    size_t pixelBytes() const { return size_t(channels) * BytesPerChannel(depth); }
    size_t rowBytes() const { return pixelBytes() * size_t(width); }
    unsigned char* row(int y) { return pixels.data() + rowBytes() * size_t(y); }
    const unsigned char* row(int y) const { return pixels.data() + rowBytes() * size_t(y); }
};

// Sizes the image and zeroes its pixels; false with a message when the size is outside the limits
// (sides 1 to kMaxImageSide, channels 1 to 4, at most kMaxImageBytes).
bool AllocateImage(int width, int height, int channels, PixelDepth depth, HostImage* image,
                   std::string* error);

// Channel values as floats: bytes and shorts scaled to 0..1, half and float as they are.
float ReadChannel(const unsigned char* at, PixelDepth depth);
// The reverse; bytes and shorts are clamped to 0..1 and rounded to the nearest step.
void WriteChannel(unsigned char* at, PixelDepth depth, float value);

// The image in another depth and channel count. Gray becomes RGB, an alpha channel is added opaque
// or dropped, and values convert as ReadChannel and WriteChannel do; the same format copies exactly.
HostImage ConvertImage(const HostImage& source, PixelDepth depth, int channels);

}  // namespace ofxhost
