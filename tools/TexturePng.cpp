/*
 * Turns float texels into a PNG and picks file names for such textures. WriteTexturePng checks the
 * size and lets ReplaceFile supply the descriptor; WriteRows then encodes row by row, and libpng
 * hands the bytes back to WriteBytes. A PngSink travels through all the callbacks and carries the
 * first failure's reason out to the caller's message.
 */
#include "tools/TexturePng.h"

#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstring>

#include "tools/FileReplace.h"

namespace {

uint16_t Sample(float value) {
    // Written as a negation so that NaN also becomes 0. Together with the next test it keeps lrint
    // within 0 to 65535; 0.5 gives 32767.5, which rounds to 32768 in the default rounding mode.
    if (!(value > 0)) return 0;
    if (value >= 1) return 65535;
    return static_cast<uint16_t>(std::lrint(value * 65535.0));
}

// 16-bit samples in the file's big-endian order.
void PutSample(png_byte* at, float value) {
    const uint16_t s = Sample(value);
    at[0] = static_cast<png_byte>(s >> 8);
    at[1] = static_cast<png_byte>(s & 0xFF);
}

// Where libpng's bytes go, and what it or the file said when the write failed.
struct PngSink {
    int fd;
    std::string why;
    std::string warning;
};

void WriteBytes(png_structp png, png_bytep data, size_t length) {
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    while (length > 0) {
        const ssize_t n = write(sink->fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes is treated as an I/O error, or the loop could go on forever.
        if (n <= 0) {
            // The reason is stored before png_error, which does not return, so that Failed keeps
            // it instead of libpng's message.
            sink->why = std::strerror(n < 0 ? errno : EIO);
            png_error(png, "write failed");
        }
        data += n;
        // A write may take only part: after 5000 of 8192 bytes, the loop goes on with 3192.
        length -= static_cast<size_t>(n);
    }
}

// Nothing is buffered here, but a null callback would make libpng flush the sink as if it were a
// FILE.
void FlushBytes(png_structp) {}

// libpng's errors and warnings end up in the message instead of on stderr.
void Failed(png_structp png, png_const_charp message) {
    auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
    if (sink->why.empty()) sink->why = std::string("the PNG encoder failed: ") + message;
    // libpng requires that an error handler not return; this lands at the setjmp in WriteRows.
    png_longjmp(png, 1);
}

void Warned(png_structp png, png_const_charp message) {
    auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
    if (sink->warning.empty()) sink->warning = message;
}

bool WriteRows(PngSink* sink, int width, int height, const std::vector<FRGBA>& texels) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, sink, Failed, Warned);
    if (!png) {
        sink->why = "the PNG encoder could not start";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // Made before the setjmp, so it outlives a jump back and is freed on return. Each texel takes
    // 8 bytes, four samples of two.
    std::vector<png_byte> row(static_cast<size_t>(width) * 8);
    // setjmp gives 0 at first; any later libpng error comes back here with 1 and takes the cleanup
    // branch.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        if (sink->why.empty()) sink->why = "the PNG encoder could not start";
        if (!sink->warning.empty()) sink->why += " (" + sink->warning + ")";
        return false;
    }
    png_set_write_fn(png, sink, WriteBytes, FlushBytes);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 16,
                 PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const FRGBA& t = texels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
            png_byte* at = &row[static_cast<size_t>(x) * 8];
            PutSample(at, t.r);
            PutSample(at + 2, t.g);
            PutSample(at + 4, t.b);
            PutSample(at + 6, t.a);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

std::string TextureFileName(const std::string& name, int mesh, std::set<std::string>* taken) {
    std::string stem;
    for (const char c : name) {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          c == '-' || c == '_';
        // Works byte by byte, so a letter of two UTF-8 bytes becomes two underscores.
        stem += kept ? c : '_';
    }
    if (stem.empty()) stem = "mesh_" + std::to_string(mesh);
    while (taken->count(stem + ".png") != 0) stem += "_" + std::to_string(mesh);
    // Mesh 3 named wall gets wall_3.png when wall.png is taken, and wall_3_3.png when that is
    // taken too.
    taken->insert(stem + ".png");
    return stem + ".png";
}

bool WriteTexturePng(const std::string& path, int width, int height, const std::vector<FRGBA>& texels,
                     std::string* error) {
    // The signs are tested first because a negative size would turn into a huge size_t.
    if (width <= 0 || height <= 0 ||
        texels.size() != static_cast<size_t>(width) * static_cast<size_t>(height)) {
        *error = "cannot write " + path + ": the texture holds no " + std::to_string(width) + "x" +
                 std::to_string(height) + " texels";
        return false;
    }
    return ReplaceFile(
        path,
        [&](int fd, std::string* why) {
            PngSink sink{fd, std::string(), std::string()};
            if (WriteRows(&sink, width, height, texels)) return true;
            *why = sink.why;
            return false;
        },
        error);
}
