// OpenEXR through the library's general scan-line interface: R, G, B and A (or Y and A) as half or
// float; rows of the data window from top to bottom.
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfOutputFile.h>

#include <exception>
#include <string>
#include <vector>

#include "Plugins/OpenFX/Host/ImageFile.h"

namespace ofxhost {
namespace {

// The channel names of an image with that channel count, in order.
std::vector<const char*> channelNames(int channels) {
    // The count alone decides the layout: 1 and 2 are gray, 3 and 4 are colour, and alpha comes
    // last. Any other count gets the four RGBA names.
    switch (channels) {
        case 1:
            return {"Y"};
        case 2:
            return {"Y", "A"};
        case 3:
            return {"R", "G", "B"};
        default:
            return {"R", "G", "B", "A"};
    }
}

// Describes the interleaved pixels to OpenEXR as one slice per name, with window's first pixel at
// the start of the vector. In half RGBA, A starts at byte 6 and each pixel steps by 8 bytes. The
// slices hold raw pointers into image.pixels, so the vector must not be resized until the transfer
// is done.
void attach(Imf::FrameBuffer& buffer, const std::vector<const char*>& names, HostImage& image,
            const Imath::Box2i& window) {
    const Imf::PixelType type = image.depth == PixelDepth::Half ? Imf::HALF : Imf::FLOAT;
    const size_t channelBytes = BytesPerChannel(image.depth);
    for (size_t c = 0; c < names.size(); ++c)
        buffer.insert(names[c], Imf::Slice::Make(type, image.pixels.data() + c * channelBytes, window,
                                                 image.pixelBytes(), image.rowBytes()));
}

}  // namespace

bool ReadExr(const std::string& path, HostImage* image, std::string* error) {
    // The library reports failures by throwing; the handler below turns them into a message and
    // false.
    try {
        Imf::InputFile file(path.c_str());
        const Imf::ChannelList& list = file.header().channels();
        // All three colour channels are needed to count as RGB. A file with Y and only some of
        // them is read as gray, and Y is ignored when RGB is complete.
        const bool rgb = list.findChannel("R") && list.findChannel("G") && list.findChannel("B");
        const bool gray = !rgb && list.findChannel("Y");
        if (!rgb && !gray) {
            *error = "no R, G, B or Y channels";
            return false;
        }
        const int channels = (rgb ? 3 : 1) + (list.findChannel("A") ? 1 : 0);
        const std::vector<const char*> names = channelNames(channels);
        // HostImage has one depth for all its channels, so a single channel that is not half makes
        // the whole image Float.
        bool allHalf = true;
        for (const char* name : names) allHalf = allHalf && list.findChannel(name)->type == Imf::HALF;
        // The data window may start anywhere, even below zero, and its max is inclusive: x from
        // -10 to 9 is 20 pixels wide.
        const Imath::Box2i window = file.header().dataWindow();
        const long width = long(window.max.x) - window.min.x + 1,
                   height = long(window.max.y) - window.min.y + 1;
        // Checked as long, before the casts to int below.
        if (width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide) {
            *error = "image of " + std::to_string(width) + "x" + std::to_string(height) +
                     " is outside the host's limit of " + std::to_string(kMaxImageSide) + " pixels a side";
            return false;
        }
        // Must come before attach, which takes pointers into the pixels allocated here. If reading
        // fails later, the image keeps its new size with whatever rows had arrived.
        if (!AllocateImage(int(width), int(height), channels, allHalf ? PixelDepth::Half : PixelDepth::Float,
                           image, error))
            return false;
        Imf::FrameBuffer buffer;
        attach(buffer, names, *image, window);
        file.setFrameBuffer(buffer);
        // Rows are given in the file's own coordinates, both ends included, not counted from 0.
        file.readPixels(window.min.y, window.max.y);
        return true;
    } catch (const std::exception& e) {
        *error = e.what();
        return false;
    }
}

// Expects a Half or Float image, because every depth but Half is declared as FLOAT in the header
// and slices. The header's data window starts at (0, 0), so file rows and image rows have the same
// numbers.
bool WriteExr(const std::string& path, const HostImage& image, std::string* error) {
    try {
        Imf::Header header(image.width, image.height);
        header.compression() = Imf::ZIP_COMPRESSION;
        const std::vector<const char*> names = channelNames(image.channels);
        const Imf::PixelType type = image.depth == PixelDepth::Half ? Imf::HALF : Imf::FLOAT;
        // The channels must be in the header before OutputFile is constructed from it, and they
        // carry the same names and type as the slices from attach.
        for (const char* name : names) header.channels().insert(name, Imf::Channel(type));
        Imf::OutputFile file(path.c_str(), header);
        Imf::FrameBuffer buffer;
        // Slices take a writable pointer even for output; writePixels only reads through it, so
        // the caller's image is unchanged.
        attach(buffer, names, const_cast<HostImage&>(image), header.dataWindow());
        file.setFrameBuffer(buffer);
        file.writePixels(image.height);
        return true;
    } catch (const std::exception& e) {
        *error = e.what();
        return false;
    }
}

}  // namespace ofxhost
