/*
 * Converts pixel values and whole images between the four depths and between gray and colour
 * layouts, and allocates images within the host's limits. Floats are the common form: ConvertImage
 * reads every channel with ReadChannel into an RGBA quadruple and stores it with WriteChannel.
 * BytesPerChannel supplies the offsets for both sides, so it has to agree with the sizes those two
 * functions copy. No state is shared between calls.
 */
#include "Plugins/OpenFX/Host/HostImage.h"

#include <Imath/half.h>

#include <cmath>
#include <cstring>

#include "Plugins/OpenFX/Api/ofxCore.h"

namespace ofxhost {

const char* DepthName(PixelDepth depth) {
    switch (depth) {
        case PixelDepth::Byte:
            return kOfxBitDepthByte;
        case PixelDepth::Short:
            return kOfxBitDepthShort;
        case PixelDepth::Half:
            return kOfxBitDepthHalf;
        case PixelDepth::Float:
            break;
    }
    return kOfxBitDepthFloat;
}

// Compares against DepthName, so the two directions cannot drift apart. An unknown name leaves
// *depth as it was.
bool DepthFromName(const std::string& name, PixelDepth* depth) {
    for (PixelDepth d : {PixelDepth::Byte, PixelDepth::Short, PixelDepth::Half, PixelDepth::Float})
        if (name == DepthName(d)) {
            *depth = d;
            return true;
        }
    return false;
}

int BytesPerChannel(PixelDepth depth) {
    switch (depth) {
        case PixelDepth::Byte:
            return 1;
        case PixelDepth::Short:
        case PixelDepth::Half:
            return 2;
        case PixelDepth::Float:
            break;
    }
    return 4;
}

// The image is touched only after both checks pass, so a refused size leaves it unchanged.
bool AllocateImage(int width, int height, int channels, PixelDepth depth, HostImage* image,
                   std::string* error) {
    if (width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide || channels < 1 ||
        channels > 4) {
        *error = "image size " + std::to_string(width) + "x" + std::to_string(height) + " with " +
                 std::to_string(channels) + " channels is not supported";
        return false;
    }
    // The side limit alone is not enough: 65536x65536 with one byte channel is 2^32 bytes, over
    // the 2^31 allowed. Exactly 2^31 is accepted. The factors are widened first so that the
    // product is not computed in int.
    const size_t bytes = size_t(width) * size_t(height) * size_t(channels) * BytesPerChannel(depth);
    if (bytes > kMaxImageBytes) {
        *error = "image of " + std::to_string(width) + "x" + std::to_string(height) + " is too large";
        return false;
    }
    image->width = width;
    image->height = height;
    image->channels = channels;
    image->depth = depth;
    // assign also zeroes storage the image already had; resize would keep old pixels.
    image->pixels.assign(bytes, 0);
    return true;
}

// Values are copied out with memcpy because at may have any alignment.
float ReadChannel(const unsigned char* at, PixelDepth depth) {
    switch (depth) {
        case PixelDepth::Byte:
            return *at / 255.0f;
        case PixelDepth::Short: {
            unsigned short v;
            std::memcpy(&v, at, sizeof v);
            return v / 65535.0f;
        }
        case PixelDepth::Half: {
            Imath::half h;
            unsigned short bits;
            std::memcpy(&bits, at, sizeof bits);
            h.setBits(bits);
            return float(h);
        }
        case PixelDepth::Float:
            break;
    }
    float v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

void WriteChannel(unsigned char* at, PixelDepth depth, float value) {
    // Used for Byte and Short only: NaN becomes 0 and infinities go to the ends of the range. Half
    // and Float store value itself, so they keep numbers outside 0..1.
    const float unit = std::isnan(value) ? 0.0f : std::fmin(std::fmax(value, 0.0f), 1.0f);
    switch (depth) {
        // lround rounds halves away from zero: 0.5 gives 127.5 and is stored as 128.
        case PixelDepth::Byte:
            *at = static_cast<unsigned char>(std::lround(unit * 255.0f));
            return;
        case PixelDepth::Short: {
            const auto v = static_cast<unsigned short>(std::lround(unit * 65535.0f));
            std::memcpy(at, &v, sizeof v);
            return;
        }
        case PixelDepth::Half: {
            const unsigned short bits = Imath::half(value).bits();
            std::memcpy(at, &bits, sizeof bits);
            return;
        }
        case PixelDepth::Float:
            break;
    }
    std::memcpy(at, &value, sizeof value);
}

// channels must be 1 to 4, as rgba below holds four values; neither it nor the size is checked
// here. A byte of 128 converted to Short passes through about 0.50196 and becomes 32896.
HostImage ConvertImage(const HostImage& source, PixelDepth depth, int channels) {
    if (source.depth == depth && source.channels == channels) return source;
    HostImage out;
    out.width = source.width;
    out.height = source.height;
    out.channels = channels;
    out.depth = depth;
    out.pixels.resize(size_t(source.width) * source.height * channels * BytesPerChannel(depth));
    const int inBytes = BytesPerChannel(source.depth), outBytes = BytesPerChannel(depth);
    // One or two channels mean gray, and an even count means that the last channel is alpha.
    const bool sourceGray = source.channels <= 2, sourceAlpha = source.channels == 2 || source.channels == 4;
    const bool outAlpha = channels == 2 || channels == 4;
    const size_t count = size_t(source.width) * source.height;
    for (size_t i = 0; i < count; ++i) {
        const unsigned char* in = source.pixels.data() + i * source.pixelBytes();
        unsigned char* o = out.pixels.data() + i * out.pixelBytes();
        float rgba[4];
        // A gray source repeats its channel 0 in all three colours.
        for (int c = 0; c < 3; ++c) rgba[c] = ReadChannel(in + (sourceGray ? 0 : c) * inBytes, source.depth);
        rgba[3] = sourceAlpha ? ReadChannel(in + (source.channels - 1) * inBytes, source.depth) : 1.0f;
        // For gray output this is 1, so only rgba[0] is written: a colour source contributes its
        // red channel, with no weighting of the three.
        const int colours = outAlpha ? channels - 1 : channels;
        for (int c = 0; c < colours; ++c) WriteChannel(o + c * outBytes, depth, rgba[c]);
        if (outAlpha) WriteChannel(o + colours * outBytes, depth, rgba[3]);
    }
    return out;
}

}  // namespace ofxhost
