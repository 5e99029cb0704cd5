#include "tools/TexturePng.h"

#include <png.h>

#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>

namespace {

uint16_t Sample(float value) {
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

bool WriteRows(std::FILE* file, int width, int height, const std::vector<FRGBA>& texels) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    std::vector<png_byte> row(static_cast<size_t>(width) * 8);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_init_io(png, file);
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

std::string TextureFileName(const std::string& name, int mesh) {
    std::string safe;
    for (const char c : name) {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '_';
        safe += kept ? c : '_';
    }
    if (safe.empty()) safe = "mesh_" + std::to_string(mesh);
    return safe + ".png";
}

bool WriteTexturePng(const std::string& path, int width, int height, const std::vector<FRGBA>& texels,
                     std::string* error) {
    if (width <= 0 || height <= 0 || texels.size() != static_cast<size_t>(width) * static_cast<size_t>(height)) {
        *error = path + ": the texture holds no " + std::to_string(width) + "x" + std::to_string(height) + " texels";
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        *error = path + ": cannot be created";
        return false;
    }
    const bool written = WriteRows(file, width, height, texels);
    if (std::fclose(file) != 0 || !written) {
        std::remove(path.c_str());
        *error = path + ": could not be written";
        return false;
    }
    return true;
}
