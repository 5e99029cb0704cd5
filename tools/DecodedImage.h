#pragma once
// Image files as the tools' sequence reader decodes them: PNG (8 and 16 bit), TIFF (stripped, contiguous,
// 8 bit, 16 bit or float) and OpenEXR (half or float, read as float), gray or RGB with an optional alpha.
// Samples stay interleaved in the file's channel order, rows from the top.

#include <cstdint>
#include <string>
#include <vector>

// Largest side and pixel count the tools accept, so that a frame's buffers stay below 2^31 bytes.
constexpr int kMaxDecodedSide = 65536;
constexpr int64_t kMaxDecodedPixels = int64_t{1} << 27;

enum class DecodedDepth { Byte, Word, Float };

struct DecodedImage {
    int width = 0;
    int height = 0;
    int channels = 0;  // 1 gray, 2 gray and alpha, 3 RGB, 4 RGB and alpha
    DecodedDepth depth = DecodedDepth::Byte;
    std::vector<uint8_t> bytes;  // width x height x channels samples of the depth, native byte order

    int SampleBytes() const { return depth == DecodedDepth::Byte ? 1 : depth == DecodedDepth::Word ? 2 : 4; }
    int64_t RowBytes() const { return int64_t{width} * channels * SampleBytes(); }
    bool HasAlpha() const { return channels == 2 || channels == 4; }
};

// Sizes image for width x height x channels of depth; false with a message when the size is outside the
// limits above or memory runs out.
bool SizeDecodedImage(int width, int height, int channels, DecodedDepth depth, DecodedImage* image,
                      std::string* error);

// Decodes the file at path by its extension (.png, .tif, .tiff, .exr in any case). False with a one-line
// message for a missing, unreadable, damaged or unsupported file. Safe from several threads.
bool DecodeImageFile(const std::string& path, DecodedImage* image, std::string* error);

// The single formats.
bool DecodePng(const std::string& path, DecodedImage* image, std::string* error);
bool DecodeTiff(const std::string& path, DecodedImage* image, std::string* error);
bool DecodeExr(const std::string& path, DecodedImage* image, std::string* error);
