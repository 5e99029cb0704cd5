// libpng reports errors by longjmp: the function holding setjmp keeps no object with a destructor, and the
// image it fills belongs to the caller.
#include <png.h>
#include <sys/stat.h>

#include <csetjmp>
#include <cstdio>

#include "tools/DecodedImage.h"

namespace {

// Deflate codes a match of at most 258 bytes in no fewer than 2 bits: the image data of a PNG inflate to
// at most this many bytes for each byte of the file.
constexpr int64_t kMostInflatedPerByte = 258 * 8 / 2;

// A plain array has no destructor, so png_longjmp can leave OnPngError without skipping any
// cleanup. Messages are cut to 199 characters.
struct PngFailure {
    char text[200];
};

// libpng requires that its error handler does not return; the jump lands at the setjmp in ReadRows
// with the message already stored.
void OnPngError(png_structp png, png_const_charp message) {
    auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
    std::snprintf(failure->text, sizeof failure->text, "%s", message ? message : "damaged PNG data");
    png_longjmp(png, 1);
}

// An empty handler replaces libpng's default one, which would print warnings to stderr.
void OnPngWarning(png_structp, png_const_charp) {}

bool ReadRows(png_structp png, png_infop info, std::FILE* file, const FrameSize& expected, DecodeScope scope,
              DecodedImage* image, PngFailure* failure, std::string* sizeError) {
    // The first pass gets 0 and goes on. An error in a later libpng call comes back here with a
    // nonzero value and ends the read.
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    // Set before png_read_info, so that libpng itself refuses larger sides while it reads the
    // header.
    png_set_user_limits(png, kMaxDecodedSide, kMaxDecodedSide);
    png_read_info(png, info);
    struct stat st;
    const int64_t fileBytes = fstat(fileno(file), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
    // Taken before the expansion below, because the file holds the packed rows: 100 one-bit gray
    // pixels are 13 bytes here and 100 bytes once expanded.
    const int64_t storedBytes =
        static_cast<int64_t>(png_get_rowbytes(png, info)) * png_get_image_height(png, info);
    // Expansion turns palettes into RGB, small gray samples into 8 bits and transparency entries
    // into alpha, so only depths of 8 and 16 remain.
    png_set_expand(png);
    if (png_get_bit_depth(png, info) == 16) png_set_swap(png);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // After png_read_update_info the getters describe the expanded rows, which are what the image
    // has to hold.
    const DecodedDepth depth = png_get_bit_depth(png, info) == 16 ? DecodedDepth::Word : DecodedDepth::Byte;
    if (!SizeDecodedImage(static_cast<int>(png_get_image_width(png, info)),
                          static_cast<int>(png_get_image_height(png, info)), png_get_channels(png, info),
                          depth, expected, image, sizeError))
        return false;
    // png_read_row writes a whole row of libpng's size, so a different size would run past the
    // row's place in bytes.
    if (static_cast<int64_t>(png_get_rowbytes(png, info)) != image->RowBytes()) {
        std::snprintf(failure->text, sizeof failure->text, "unexpected PNG row size");
        return false;
    }
    // The factor is 1032. A file of 1000 bytes can give at most 1,032,000 bytes, so a header
    // claiming 2000 x 2000 8-bit gray, 4,000,000 bytes, is refused before its rows are allocated.
    if (storedBytes > kMostInflatedPerByte * fileBytes) {
        std::snprintf(failure->text, sizeof failure->text,
                      "a PNG file of %lld bytes cannot hold the %dx%d image its header claims",
                      static_cast<long long>(fileBytes), image->width, image->height);
        return false;
    }
    if (scope == DecodeScope::Header) return true;
    if (!image->GrowRows(image->height)) {
        std::snprintf(failure->text, sizeof failure->text, "out of memory");
        return false;
    }
    // An interlaced file takes several passes that fill in the same rows, so all rows are
    // allocated first and keep their contents between passes.
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < image->height; ++y)
            png_read_row(png, image->bytes.data() + y * image->RowBytes(), nullptr);
    png_read_end(png, nullptr);
    return true;
}

}  // namespace

bool DecodePng(std::FILE* file, const FrameSize& expected, DecodeScope scope, DecodedImage* image,
               std::string* error) {
    png_byte signature[8] = {};
    if (std::fread(signature, 1, sizeof signature, file) != sizeof signature ||
        png_sig_cmp(signature, 0, sizeof signature) != 0) {
        *error = "not a PNG file";
        return false;
    }
    // libpng expects to read the signature itself, so the file goes back to its start.
    std::rewind(file);
    PngFailure failure = {"damaged PNG data"};
    std::string sizeError;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure, OnPngError, OnPngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    const bool ok = info && ReadRows(png, info, file, expected, scope, image, &failure, &sizeError);
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    // sizeError is filled only by SizeDecodedImage; in the other cases the reason, or the initial
    // text, is in failure.
    if (!ok) *error = sizeError.empty() ? failure.text : sizeError;
    return ok;
}
