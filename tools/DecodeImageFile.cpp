#include <algorithm>
#include <cctype>
#include <new>

#include "tools/DecodedImage.h"

namespace {

std::string LowerExtension(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
    std::string extension = path.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

}  // namespace

bool SizeDecodedImage(int width, int height, int channels, DecodedDepth depth, DecodedImage* image,
                      std::string* error) {
    if (width < 1 || height < 1 || width > kMaxDecodedSide || height > kMaxDecodedSide ||
        int64_t{width} * height > kMaxDecodedPixels || channels < 1 || channels > 4) {
        *error = "image of " + std::to_string(width) + "x" + std::to_string(height) + " with " +
                 std::to_string(channels) + " channels is outside the reader's limits";
        return false;
    }
    image->width = width;
    image->height = height;
    image->channels = channels;
    image->depth = depth;
    try {
        image->bytes.assign(static_cast<size_t>(image->RowBytes()) * height, 0);
    } catch (const std::bad_alloc&) {
        *error = "out of memory";
        return false;
    }
    return true;
}

bool DecodeImageFile(const std::string& path, DecodedImage* image, std::string* error) {
    const std::string extension = LowerExtension(path);
    bool ok = false;
    if (extension == "png")
        ok = DecodePng(path, image, error);
    else if (extension == "tif" || extension == "tiff")
        ok = DecodeTiff(path, image, error);
    else if (extension == "exr")
        ok = DecodeExr(path, image, error);
    else
        *error = "not a PNG, TIFF or OpenEXR file name";
    if (!ok) *error = path + ": " + *error;
    return ok;
}
