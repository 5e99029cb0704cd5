#pragma once
// Image files as the tools' sequence reader decodes them: PNG (8 and 16 bit), TIFF (stripped, contiguous,
// 8 bit, 16 bit or float) and OpenEXR (half or float, read as float), gray or RGB with an optional alpha.
// Samples stay interleaved in the file's channel order, rows from the top. The rows' storage grows as
// rows arrive, so a header that claims more than its file holds costs only the rows the file really gives.

#include <cstdint>
#include <cstdio>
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
    // Makes bytes hold the first rows rows (those added zero); false when memory runs out.
    bool GrowRows(int rows);
};

// The size every frame of a sequence has; 0 by 0 takes any size within the limits.
struct FrameSize {
    int width = 0;
    int height = 0;
};

// What a decode reads: the header alone (the image's size, channels and depth, no rows), or the image.
enum class DecodeScope { Header, Image };

// Sets image's size to width x height x channels of depth, as a file's header gives them, with no rows
// yet; false with a message when the size is not the expected one or outside the limits above.
bool SizeDecodedImage(int width, int height, int channels, DecodedDepth depth, const FrameSize& expected,
                      DecodedImage* image, std::string* error);

// Decodes the file at path by its extension (.png, .tif, .tiff, .exr in any case), read only when it is
// a regular file, and only of the expected size. False with a one-line message naming path for a
// missing, special, unreadable, damaged, unsupported or other-sized file. Safe from several threads.
bool DecodeImageFile(const std::string& path, const FrameSize& expected, DecodedImage* image,
                     std::string* error);
// The same for the header alone: image gets its size, channels and depth and no rows.
bool DecodeImageHeader(const std::string& path, DecodedImage* image, std::string* error);

// The single formats, on a file open for reading at its start (path names it in messages). The caller
// closes the file.
bool DecodePng(std::FILE* file, const FrameSize& expected, DecodeScope scope, DecodedImage* image,
               std::string* error);
bool DecodeTiff(std::FILE* file, const std::string& path, const FrameSize& expected, DecodeScope scope,
                DecodedImage* image, std::string* error);
bool DecodeExr(std::FILE* file, const std::string& path, const FrameSize& expected, DecodeScope scope,
               DecodedImage* image, std::string* error);
