/*
 * Picks a decoder by the file's extension and holds the size check and row storage that the
 * decoders share. Both public entry points go through DecodeFile, which opens the file, passes it
 * to one decoder, closes it and puts the path before the message on failure. A decoder first reads
 * the header and calls SizeDecodedImage, which leaves the image without rows, and then calls
 * GrowRows before it writes samples.
 */
#include <algorithm>
#include <cctype>
#include <new>

#include "tools/DecodedImage.h"
#include "tools/RegularFile.h"

namespace {

std::string LowerExtension(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of('/');
    // A dot before the last slash belongs to a folder: "shots.v2/frame" has no extension, while
    // "shots.v2/frame.PNG" gives "png".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
    std::string extension = path.substr(dot + 1);
    // tolower is undefined for negative values other than EOF, so each character goes through
    // unsigned char.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

bool DecodeFile(const std::string& path, const FrameSize& expected, DecodeScope scope, DecodedImage* image,
                std::string* error) {
    const std::string extension = LowerExtension(path);
    const bool known = extension == "png" || extension == "tif" || extension == "tiff" || extension == "exr";
    std::FILE* file = known ? OpenRegularFile(path, error) : nullptr;
    bool ok = false;
    if (!known)
        *error = "not a PNG, TIFF or OpenEXR file name";
    else if (file && extension == "png")
        ok = DecodePng(file, expected, scope, image, error);
    else if (file && extension == "exr")
        ok = DecodeExr(file, path, expected, scope, image, error);
    else if (file)
        ok = DecodeTiff(file, path, expected, scope, image, error);
    if (file) std::fclose(file);
    if (!ok) *error = path + ": " + *error;
    return ok;
}

}  // namespace

bool SizeDecodedImage(int width, int height, int channels, DecodedDepth depth, const FrameSize& expected,
                      DecodedImage* image, std::string* error) {
    // A width of 0 in expected switches this check off, which is how DecodeImageHeader accepts any
    // size.
    if (expected.width > 0 && (width != expected.width || height != expected.height)) {
        *error = std::to_string(width) + "x" + std::to_string(height) + " frame in a sequence of " +
                 std::to_string(expected.width) + "x" + std::to_string(expected.height);
        return false;
    }
    // The product is taken in 64 bits because two allowed sides can overflow an int: 65536 x 65536
    // is 2^32. An image of 16384 x 8192 has exactly 2^27 pixels and still passes.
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
    image->bytes.clear();
    return true;
}

bool DecodedImage::GrowRows(int rows) {
    try {
        // Growing may move the storage, so a caller must take bytes.data() again after each call.
        bytes.resize(static_cast<size_t>(RowBytes()) * rows);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool DecodeImageFile(const std::string& path, const FrameSize& expected, DecodedImage* image,
                     std::string* error) {
    return DecodeFile(path, expected, DecodeScope::Image, image, error);
}

bool DecodeImageHeader(const std::string& path, DecodedImage* image, std::string* error) {
    return DecodeFile(path, FrameSize{}, DecodeScope::Header, image, error);
}
