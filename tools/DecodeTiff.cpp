// TIFF through libtiff, with per-file message handlers so that concurrent reads keep their own messages.
#include <tiffio.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>

#include "tools/DecodedImage.h"

namespace {

// A single allocation above 2^31 bytes makes libtiff report an error instead of trying it.
constexpr tmsize_t kMaxTiffAllocation = tmsize_t{1} << 31;

// Keeps the file's first error message in the string the handler was given.
int KeepFirstError(TIFF*, void* text, const char*, const char* format, va_list args) {
    auto* kept = static_cast<std::string*>(text);
    // Later errors are often consequences of the first, so only an empty string is filled.
    if (kept->empty()) {
        char line[200];
        std::vsnprintf(line, sizeof line, format, args);
        *kept = line;
    }
    // A nonzero result tells libtiff the message is handled, so its global handler is not called
    // as well.
    return 1;
}

int IgnoreWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The depth of bits-wide samples of the format; false for a sample kind the reader does not take.
bool SampleDepth(uint16_t bits, uint16_t format, DecodedDepth* depth) {
    // Width and format must match as a pair: 32-bit floats are taken, 32-bit integers and 16-bit
    // floats are not.
    const struct {
        uint16_t bits, format;
        DecodedDepth depth;
    } kKinds[] = {{8, SAMPLEFORMAT_UINT, DecodedDepth::Byte},
                  {16, SAMPLEFORMAT_UINT, DecodedDepth::Word},
                  {32, SAMPLEFORMAT_IEEEFP, DecodedDepth::Float}};
    for (const auto& kind : kKinds)
        if (kind.bits == bits && kind.format == format) {
            *depth = kind.depth;
            return true;
        }
    return false;
}

// Rows grow as the strips give them: a header may claim more than its file holds.
bool ReadStrips(TIFF* tif, const FrameSize& expected, DecodeScope scope, DecodedImage* image,
                std::string* error, const std::string& libraryError) {
    uint32_t width = 0, height = 0;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height)) {
        *error = "TIFF without an image size";
        return false;
    }
    // libtiff stores these values through untyped variable arguments, so each variable must have
    // exactly the tag's type, 16 bits here and 32 bits for the sides above.
    uint16_t samples = 1, bits = 1, format = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG, photometric = 0;
    // The defaulted getter supplies the standard's value for an absent tag; a file without a
    // sample format counts as unsigned integers.
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    // This tag has no default. When it is absent, photometric stays 0, which is min-is-white, and
    // the layout check refuses the file.
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    DecodedDepth depth;
    if (!SampleDepth(bits, format, &depth)) {
        *error = "TIFF samples of " + std::to_string(bits) + " bits in format " + std::to_string(format) +
                 " are not supported";
        return false;
    }
    // The second sample of a gray file and the fourth of an RGB file are taken as alpha. Palette
    // and min-is-white files match neither case.
    const bool layoutOk = (photometric == PHOTOMETRIC_MINISBLACK && samples >= 1 && samples <= 2) ||
                          (photometric == PHOTOMETRIC_RGB && samples >= 3 && samples <= 4);
    // Separate planes matter only with several samples; with one sample both arrangements store
    // the same rows.
    if (!layoutOk || TIFFIsTiled(tif) || (samples > 1 && planar != PLANARCONFIG_CONTIG)) {
        *error = "only stripped gray or RGB TIFF images with interleaved samples are supported";
        return false;
    }
    // Compared while still unsigned: a width of 4294967295 would turn into -1 in the conversion to
    // int below.
    if (width > static_cast<uint32_t>(kMaxDecodedSide) || height > static_cast<uint32_t>(kMaxDecodedSide)) {
        *error = "TIFF image of " + std::to_string(width) + "x" + std::to_string(height) + " is too large";
        return false;
    }
    if (!SizeDecodedImage(static_cast<int>(width), static_cast<int>(height), samples, depth, expected, image,
                          error))
        return false;
    // TIFFReadScanline writes a full line of libtiff's size, so it must equal the row size by
    // which the storage grows.
    if (TIFFScanlineSize64(tif) != static_cast<uint64_t>(image->RowBytes())) {
        *error = "unexpected TIFF row size";
        return false;
    }
    if (scope == DecodeScope::Header) return true;
    // Rows are read in rising order because compressed strips decode from their start; going back
    // would decode a strip again.
    for (int y = 0; y < image->height; ++y) {
        if (!image->GrowRows(y + 1)) {
            *error = "out of memory";
            return false;
        }
        // The address is computed after GrowRows, which may have moved the storage.
        if (TIFFReadScanline(tif, image->bytes.data() + y * image->RowBytes(), static_cast<uint32_t>(y), 0) <
            0) {
            *error = libraryError.empty() ? "damaged TIFF data" : libraryError;
            return false;
        }
    }
    return true;
}

}  // namespace

bool DecodeTiff(std::FILE* file, const std::string& path, const FrameSize& expected, DecodeScope scope,
                DecodedImage* image, std::string* error) {
    // The error handler keeps this string's address, so it has to live until TIFFClose. ReadStrips
    // gets the same string by reference and sees messages that arrive while it reads.
    std::string libraryError;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) {
        *error = "out of memory";
        return false;
    }
    TIFFOpenOptionsSetErrorHandlerExtR(options, KeepFirstError, &libraryError);
    TIFFOpenOptionsSetWarningHandlerExtR(options, IgnoreWarning, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxTiffAllocation);
    // libtiff closes the descriptor it is given; the caller's file keeps its own.
    const int fd = dup(fileno(file));
    TIFF* tif = fd >= 0 ? TIFFFdOpenExt(fd, path.c_str(), "r", options) : nullptr;
    // The opened file has its own copy of the settings, so the options can go whether or not the
    // open succeeded.
    TIFFOpenOptionsFree(options);
    if (!tif) {
        // A failed open leaves the descriptor to its caller; after a successful one TIFFClose
        // closes it.
        if (fd >= 0) close(fd);
        *error = libraryError.empty() ? "cannot open the file" : libraryError;
        return false;
    }
    const bool ok = ReadStrips(tif, expected, scope, image, error, libraryError);
    TIFFClose(tif);
    return ok;
}
