// PNG through libpng. libpng reports errors by longjmp, so the functions that call it keep no objects
// with destructors between setjmp and the last libpng call.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <string>

#include "Plugins/OpenFX/Host/ImageFile.h"

namespace ofxhost {
namespace {

// Plain characters rather than a std::string, so a longjmp has nothing to destroy here. It lives
// in ReadPng or WritePng, outside the frames that the jump abandons.
struct PngError {
    char text[256];
};

// libpng requires that an error handler does not return. The message is copied before the jump
// because it may sit in a libpng stack frame that the jump discards.
void onError(png_structp png, png_const_charp message) {
    auto* error = static_cast<PngError*>(png_get_error_ptr(png));
    std::snprintf(error->text, sizeof error->text, "%s", message ? message : "libpng error");
    png_longjmp(png, 1);
}

// Replaces libpng's default handler, which prints warnings to stderr.
void onWarning(png_structp, png_const_charp) {}

// Gives the std::string message a frame of its own, which has ended before decode makes its next
// libpng call.
bool allocate(int width, int height, int channels, int depth, HostImage* image, PngError* error) {
    std::string message;
    if (AllocateImage(width, height, channels, depth == 16 ? PixelDepth::Short : PixelDepth::Byte, image,
                      &message))
        return true;
    std::snprintf(error->text, sizeof error->text, "%s", message.c_str());
    return false;
}

// Everything between setjmp and the end; false with error->text set (allocation failures included).
bool decode(png_structp png, png_infop info, std::FILE* file, HostImage* image, PngError* error) {
    // A libpng error lands here a second time with a nonzero result; onError has already filled in
    // the text.
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    // Set before the header is read, so that png_read_info itself rejects an oversized image.
    png_set_user_limits(png, kMaxImageSide, kMaxImageSide);
    png_read_info(png, info);
    // Turns palette entries into RGB, grey of under 8 bits into 8 bits, and a transparency chunk
    // into an alpha channel.
    png_set_expand(png);
    // PNG stores 16-bit samples with the high byte first.
    if (png_get_bit_depth(png, info) == 16) png_set_swap(png);
    const int passes = png_set_interlace_handling(png);
    // Makes info describe the rows after the transformations, so the depth, channels and row size
    // below must be read after this call.
    png_read_update_info(png, info);
    const int depth = png_get_bit_depth(png, info);
    const int width = int(png_get_image_width(png, info)), height = int(png_get_image_height(png, info));
    if (!allocate(width, height, png_get_channels(png, info), depth, image, error)) return false;
    // png_read_row writes this many bytes into each image row without knowing the row's real size.
    if (png_get_rowbytes(png, info) != image->rowBytes()) {
        std::snprintf(error->text, sizeof error->text, "unexpected row size");
        return false;
    }
    // An interlaced file takes several passes, each filling in more pixels of the same rows, so
    // every pass must visit every row.
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < height; ++y) png_read_row(png, image->row(y), nullptr);
    png_read_end(png, nullptr);
    return true;
}

bool encode(png_structp png, png_infop info, std::FILE* file, const HostImage& image) {
    if (setjmp(png_jmpbuf(png))) return false;
    // Indexed by channels - 1, so channels must be 1 to 4: an image with 3 channels takes entry 2,
    // RGB.
    static const int kColourTypes[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                       PNG_COLOR_TYPE_RGB_ALPHA};
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height),
                 image.depth == PixelDepth::Short ? 16 : 8, kColourTypes[image.channels - 1],
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    if (image.depth == PixelDepth::Short) png_set_swap(png);
    for (int y = 0; y < image.height; ++y) png_write_row(png, const_cast<png_bytep>(image.row(y)));
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

bool ReadPng(const std::string& path, HostImage* image, std::string* error) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        *error = "cannot open the file";
        return false;
    }
    unsigned char signature[8] = {};
    if (std::fread(signature, 1, 8, file) != 8 || png_sig_cmp(signature, 0, 8)) {
        std::fclose(file);
        *error = "not a PNG file";
        return false;
    }
    // libpng expects to read the signature itself, so the eight bytes tested above are given back.
    std::rewind(file);
    // The preset text is reported when a create call returns null without going through onError.
    PngError pngError = {"libpng error"};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &pngError, onError, onWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    const bool ok = info && decode(png, info, file, image, &pngError);
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    std::fclose(file);
    if (!ok) *error = pngError.text;
    return ok;
}

bool WritePng(const std::string& path, const HostImage& image, std::string* error) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        *error = "cannot create the file";
        return false;
    }
    PngError pngError = {"libpng error"};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &pngError, onError, onWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = info && encode(png, info, file, image);
    png_destroy_write_struct(&png, info ? &info : nullptr);
    // fclose comes first so that the file is closed even after a failed encode. Its result counts
    // because buffered bytes may only be written, and fail, at this point.
    ok = std::fclose(file) == 0 && ok;
    if (!ok) *error = pngError.text;
    return ok;
}

}  // namespace ofxhost
