/*
 * Writes small image files in PNG, TIFF and OpenEXR from samples in memory, and then spoils them
 * on request. The writers take interleaved samples, row after row with no padding, and return
 * false on failure; the vector must hold width * height * channels values, which nobody checks.
 * ClaimSize rewrites the size stated in a finished file's header while its pixel data stays as it
 * was, and Truncate changes the file's length, so both run after a writer has closed the file.
 */
#include "SequenceFiles.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>
#include <png.h>
#include <tiffio.h>
#include <unistd.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>

namespace sequencefiles {
namespace {

// Indexed by channels - 1, so channels must be 1 to 4; 2 means gray with alpha.
const int kPngColourTypes[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                               PNG_COLOR_TYPE_RGB_ALPHA};

bool Encode(png_structp png, png_infop info, std::FILE* file, int width, int height, int channels, int bits,
            const uint8_t* samples) {
    // libpng reports an error by jumping back to this point, where setjmp then returns nonzero.
    // The jump skips destructors, so this function owns nothing: the file and both structs are
    // WritePng's to release.
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, bits, kPngColourTypes[channels - 1], PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // PNG stores 16-bit samples high byte first, while these are in the memory order of a
    // little-endian machine. The swap is set after the header is written and before the first row.
    if (bits == 16) png_set_swap(png);
    // For 640 pixels of one 16-bit channel this is 640 * 1 * 2 = 1280 bytes.
    const size_t rowBytes = static_cast<size_t>(width) * channels * (bits / 8);
    for (int y = 0; y < height; ++y) png_write_row(png, const_cast<png_bytep>(samples + y * rowBytes));
    png_write_end(png, nullptr);
    return true;
}

bool WritePng(const std::string& path, int width, int height, int channels, int bits,
              const uint8_t* samples) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = info && Encode(png, info, file, width, height, channels, bits, samples);
    png_destroy_write_struct(&png, info ? &info : nullptr);
    // The close stands first so that it happens even when encoding failed, and so that data which
    // cannot be flushed counts as a failure too.
    return std::fclose(file) == 0 && ok;
}

// Channels are named by position, so a one-channel image is stored as R alone.
const char* const kExrNames[] = {"R", "G", "B", "A"};

// 640 (0x280) becomes the bytes 00 00 02 80; PutLittleEndian gives 80 02 00 00.
void PutBigEndian(uint32_t value, char* at) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<char>(value >> (24 - 8 * i));
}

void PutLittleEndian(int32_t value, char* at) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<char>(static_cast<uint32_t>(value) >> (8 * i));
}

// Starts from the last, highest byte: 80 02 reads as 0x0280 = 640. The cast to unsigned char stops
// bytes from 0x80 up being sign-extended. The caller makes sure that at + size lies within bytes.
uint32_t LittleEndianAt(const std::string& bytes, size_t at, int size) {
    uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// Sets the width, height and rows per strip of the first directory of a little-endian TIFF file (as
// libtiff writes them here); false when the file is not one or a value does not fit its field.
bool ClaimTiffSize(std::string& bytes, int width, int height) {
    if (bytes.size() < 8 || bytes.compare(0, 2, "II") != 0) return false;
    const size_t directory = LittleEndianAt(bytes, 4, 4);
    if (directory + 2 > bytes.size()) return false;
    const uint32_t entries = LittleEndianAt(bytes, directory, 2);
    // The directory is a two-byte count followed by entries of 12 bytes; the second condition
    // stops at the end of the data when the count promises more.
    for (uint32_t e = 0; e < entries && directory + 2 + 12 * (e + 1) <= bytes.size(); ++e) {
        const size_t entry = directory + 2 + 12 * e;
        const uint32_t tag = LittleEndianAt(bytes, entry, 2), type = LittleEndianAt(bytes, entry + 2, 2);
        // Rows per strip follows the height, so the file claims one strip for the whole image. -1
        // marks the tags to leave alone.
        const int value = tag == TIFFTAG_IMAGEWIDTH                                   ? width
                          : tag == TIFFTAG_IMAGELENGTH || tag == TIFFTAG_ROWSPERSTRIP ? height
                                                                                      : -1;
        if (value < 0) continue;
        if (type == TIFF_SHORT && value > 0xFFFF) return false;
        // A SHORT fills only the first two bytes of the four-byte value field, so the other two
        // are kept. A size of 70000 does not fit and has already been refused.
        const uint32_t field = type == TIFF_SHORT
                                   ? (LittleEndianAt(bytes, entry + 8, 4) & 0xFFFF0000u) | value
                                   : static_cast<uint32_t>(value);
        PutLittleEndian(static_cast<int32_t>(field), &bytes[entry + 8]);
    }
    return true;
}

}  // namespace

bool WritePng8(const std::string& path, int width, int height, int channels,
               const std::vector<uint8_t>& samples) {
    return WritePng(path, width, height, channels, 8, samples.data());
}

bool WritePng16(const std::string& path, int width, int height, int channels,
                const std::vector<uint16_t>& samples) {
    return WritePng(path, width, height, channels, 16, reinterpret_cast<const uint8_t*>(samples.data()));
}

bool WriteTiff16(const std::string& path, int width, int height, int channels,
                 const std::vector<uint16_t>& samples) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif) return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(channels));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(16));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, channels >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // The photometric tag accounts for one or three samples; the one left over has to be declared
    // as alpha, here not multiplied into the colour.
    if (channels == 2 || channels == 4) {
        const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    bool ok = true;
    for (int y = 0; y < height && ok; ++y)
        ok = TIFFWriteScanline(
                 tif, const_cast<uint16_t*>(samples.data() + static_cast<size_t>(y) * width * channels), y,
                 0) >= 0;
    TIFFClose(tif);
    return ok;
}

bool WriteExrFloat(const std::string& path, int width, int height, int channels,
                   const std::vector<float>& samples) {
    // OpenEXR reports errors by throwing; they become false here, like the other writers'
    // failures.
    try {
        Imf::Header header(width, height);
        for (int c = 0; c < channels; ++c) header.channels().insert(kExrNames[c], Imf::Channel(Imf::FLOAT));
        Imf::OutputFile file(path.c_str(), header);
        Imf::FrameBuffer buffer;
        char* base = reinterpret_cast<char*>(const_cast<float*>(samples.data()));
        // Each slice starts at its channel's first float and steps over the others. For RGB at
        // width 640, G starts at byte 4, with 12 bytes between pixels and 7680 between rows.
        for (int c = 0; c < channels; ++c)
            buffer.insert(kExrNames[c],
                          Imf::Slice(Imf::FLOAT, base + c * sizeof(float), sizeof(float) * channels,
                                     sizeof(float) * channels * width));
        file.setFrameBuffer(buffer);
        file.writePixels(height);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// The last four characters of path choose the format, so it needs at least that many; a name with
// neither ending is taken as OpenEXR. Each refusal returns before the file is reopened for
// writing, which leaves it unchanged.
bool ClaimSize(const std::string& path, int width, int height) {
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const bool png = path.compare(path.size() - 4, 4, ".png") == 0;
    const bool tiff = path.compare(path.size() - 4, 4, ".tif") == 0;
    // PNG: the IHDR chunk's data at 16 (width, height big-endian) and its CRC of type and data at 29.
    // OpenEXR: the dataWindow attribute's box (min x, min y, max x, max y) after its name, type and size.
    const char kWindow[] = "dataWindow\0box2i\0\x10\0\0\0";
    // The length is given because the pattern holds zero bytes, at the first of which a plain C
    // string would end.
    const size_t window = bytes.find(std::string(kWindow, sizeof kWindow - 1));
    if (tiff) {
        if (!ClaimTiffSize(bytes, width, height)) return false;
    } else if (png && bytes.size() >= 33 && bytes.compare(12, 4, "IHDR") == 0) {
        PutBigEndian(static_cast<uint32_t>(width), &bytes[16]);
        PutBigEndian(static_cast<uint32_t>(height), &bytes[20]);
        // Computed after both sizes are in place, over the 4 bytes of type and 13 of data; with a
        // stale CRC a reader could reject the header before looking at the size.
        PutBigEndian(static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(&bytes[12]), 17)),
                     &bytes[29]);
    } else if (!png && window != std::string::npos) {
        const size_t box = window + sizeof kWindow - 1;
        // The box's maximum is inclusive and its minimum is 0 as WriteExrFloat writes it, so 640
        // by 360 is stored as 639 and 359.
        PutLittleEndian(width - 1, &bytes[box + 8]);
        PutLittleEndian(height - 1, &bytes[box + 12]);
        bytes.append(8 * static_cast<size_t>(height), '\0');  // room for the longer offset table
    } else {
        return false;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// A failure is only printed, and the caller is not told. An n beyond the present length extends
// the file with zeros.
void Truncate(const std::string& path, long n) {
    if (truncate(path.c_str(), n) != 0) std::perror(path.c_str());
}

}  // namespace sequencefiles
