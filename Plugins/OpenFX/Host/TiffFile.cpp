// TIFF through libtiff: strips, contiguous samples, gray or RGB with an optional alpha, 8-bit, 16-bit
// or float samples.
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "Plugins/OpenFX/Host/ImageFile.h"

namespace ofxhost {
namespace {

// Per thread, so that files handled at the same time on different threads do not mix their
// messages.
thread_local std::string tTiffError;

// Keeps at most 255 characters of the message; a later error on the same thread replaces it.
void onError(const char*, const char* format, va_list ap) {
    char text[256];
    std::vsnprintf(text, sizeof text, format, ap);
    tTiffError = text;
}

void onWarning(const char*, const char*, va_list) {}

// libtiff's handlers are process-wide: ours keep the last message of each thread and print nothing.
void installHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetErrorHandler(onError);
        TIFFSetWarningHandler(onWarning);
    });
}

// Checks the tags from size to layout before allocating, then decodes row by row straight into the
// image. After a decoding error the rows read so far stay in the image, so the caller must go by
// the result.
bool readOpen(TIFF* tif, HostImage* image, std::string* error) {
    uint32_t width = 0, height = 0;
    uint16_t samples = 1, bits = 1, format = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG, photometric = 0;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height)) {
        *error = "no image size";
        return false;
    }
    // The Defaulted calls supply the TIFF standard's value for an absent tag. A file without a bit
    // depth therefore counts as 1-bit and is refused below.
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    // This tag has no default. If it is absent the value stays 0, which means white-is-zero and
    // passes neither the gray nor the RGB test.
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    PixelDepth depth;
    if (bits == 8 && format == SAMPLEFORMAT_UINT)
        depth = PixelDepth::Byte;
    else if (bits == 16 && format == SAMPLEFORMAT_UINT)
        depth = PixelDepth::Short;
    else if (bits == 32 && format == SAMPLEFORMAT_IEEEFP)
        depth = PixelDepth::Float;
    else {
        *error =
            "unsupported samples (" + std::to_string(bits) + " bits, format " + std::to_string(format) + ")";
        return false;
    }
    const bool gray = photometric == PHOTOMETRIC_MINISBLACK && (samples == 1 || samples == 2);
    const bool rgb = photometric == PHOTOMETRIC_RGB && (samples == 3 || samples == 4);
    // With a single sample, separate planes and contiguous samples are laid out alike, so the
    // planar setting matters only from two samples up.
    if (!(gray || rgb) || (planar != PLANARCONFIG_CONTIG && samples > 1) || TIFFIsTiled(tif)) {
        *error = "unsupported layout (only stripped gray or RGB images with contiguous samples)";
        return false;
    }
    // The sides are compared as unsigned numbers before the cast to int, where 4294967295 would
    // turn into -1.
    if (width > uint32_t(kMaxImageSide) || height > uint32_t(kMaxImageSide) ||
        !AllocateImage(int(width), int(height), samples, depth, image, error)) {
        if (error->empty()) *error = "image too large";
        return false;
    }
    // TIFFReadScanline fills as many bytes as libtiff computes for a row, for example 600 for 100
    // pixels of three 16-bit samples. The image's rows must have exactly that size, or the read
    // would run past them or leave a gap.
    if (TIFFScanlineSize64(tif) != uint64_t(image->rowBytes())) {
        *error = "unexpected row size";
        return false;
    }
    for (uint32_t y = 0; y < height; ++y)
        if (TIFFReadScanline(tif, image->row(int(y)), y, 0) < 0) {
            *error = tTiffError.empty() ? "damaged image data" : tTiffError;
            return false;
        }
    return true;
}

// One or two channels are written as gray and more as RGB, with the last of two or four channels
// as alpha. The tags must be set before the first row is written.
bool writeOpen(TIFF* tif, const HostImage& image) {
    const bool alpha = image.channels == 2 || image.channels == 4;
    const uint16_t bits = uint16_t(BytesPerChannel(image.depth) * 8);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(image.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(image.height));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(image.channels));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT,
                 uint16_t(image.depth == PixelDepth::Float ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
                 uint16_t(image.channels <= 2 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    TIFFSetField(tif, TIFFTAG_ORIENTATION, uint16_t(ORIENTATION_TOPLEFT));
    TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_ADOBE_DEFLATE));
    // The default strip height is worked out from the row size, so width, channels and bit depth
    // have to be set by now.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    // A channel beyond those of the colour model has to be declared. This marks it as alpha by
    // which the colours are not multiplied.
    if (alpha) {
        const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, uint16_t(1), &extra);
    }
    for (int y = 0; y < image.height; ++y)
        if (TIFFWriteScanline(tif, const_cast<unsigned char*>(image.row(y)), uint32_t(y), 0) < 0)
            return false;
    return true;
}

}  // namespace

bool ReadTiff(const std::string& path, HostImage* image, std::string* error) {
    installHandlers();
    // Otherwise a message left by an earlier file on this thread could be reported for this one.
    tTiffError.clear();
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif) {
        *error = tTiffError.empty() ? "not a TIFF file" : tTiffError;
        return false;
    }
    // The result is kept so that the file is closed on success and failure alike.
    const bool ok = readOpen(tif, image, error);
    TIFFClose(tif);
    return ok;
}

bool WriteTiff(const std::string& path, const HostImage& image, std::string* error) {
    installHandlers();
    tTiffError.clear();
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif) {
        *error = tTiffError.empty() ? "cannot create the file" : tTiffError;
        return false;
    }
    // TIFFClose returns nothing, so the flush comes first to let a failure to write the remaining
    // data or the directory reach the caller.
    const bool ok = writeOpen(tif, image) && TIFFFlush(tif) == 1;
    TIFFClose(tif);
    if (!ok) *error = tTiffError.empty() ? "write failed" : tTiffError;
    return ok;
}

}  // namespace ofxhost
