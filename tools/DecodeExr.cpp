// OpenEXR through the general scan-line interface; every channel is read as float.
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>

#include <exception>

#include "tools/DecodedImage.h"

bool DecodeExr(const std::string& path, DecodedImage* image, std::string* error) {
    try {
        Imf::InputFile file(path.c_str());
        const Imf::ChannelList& list = file.header().channels();
        const bool rgb = list.findChannel("R") && list.findChannel("G") && list.findChannel("B");
        if (!rgb && !list.findChannel("Y")) {
            *error = "OpenEXR file without R, G, B or Y channels";
            return false;
        }
        const bool alpha = list.findChannel("A") != nullptr;
        std::vector<const char*> names =
            rgb ? std::vector<const char*>{"R", "G", "B"} : std::vector<const char*>{"Y"};
        if (alpha) names.push_back("A");
        const Imath::Box2i window = file.header().dataWindow();
        const int64_t width = int64_t{window.max.x} - window.min.x + 1;
        const int64_t height = int64_t{window.max.y} - window.min.y + 1;
        if (width > kMaxDecodedSide || height > kMaxDecodedSide) {
            *error =
                "OpenEXR image of " + std::to_string(width) + "x" + std::to_string(height) + " is too large";
            return false;
        }
        if (!SizeDecodedImage(static_cast<int>(width), static_cast<int>(height),
                              static_cast<int>(names.size()), DecodedDepth::Float, image, error))
            return false;
        const size_t pixelBytes = sizeof(float) * names.size();
        const size_t rowBytes = static_cast<size_t>(image->RowBytes());
        Imf::FrameBuffer buffer;
        for (size_t c = 0; c < names.size(); ++c)
            buffer.insert(names[c], Imf::Slice::Make(Imf::FLOAT, image->bytes.data() + c * sizeof(float),
                                                     window, pixelBytes, rowBytes));
        file.setFrameBuffer(buffer);
        file.readPixels(window.min.y, window.max.y);
        return true;
    } catch (const std::exception& e) {
        *error = e.what();
        return false;
    }
}
