#pragma once
// Image files written by the tests: 8-bit and 16-bit PNG, 16-bit TIFF and float OpenEXR, gray or RGB, with
// or without alpha, from samples in the file's channel order (rows from the top).

#include <cstdint>
#include <string>
#include <vector>

namespace sequencefiles {

// channels 1 gray, 2 gray and alpha, 3 RGB, 4 RGBA; samples width x height x channels.
bool WritePng8(const std::string& path, int width, int height, int channels,
               const std::vector<uint8_t>& samples);
bool WritePng16(const std::string& path, int width, int height, int channels,
                const std::vector<uint16_t>& samples);
bool WriteTiff16(const std::string& path, int width, int height, int channels,
                 const std::vector<uint16_t>& samples);
// R, G, B (and A) as float channels.
bool WriteExrFloat(const std::string& path, int width, int height, int channels,
                   const std::vector<float>& samples);

// Rewrites the header of the PNG, TIFF (.tif, one strip) or OpenEXR file at path (by its extension) to
// claim width x height, leaving its pixel data as it is; false when the header is not found.
bool ClaimSize(const std::string& path, int width, int height);

// The first n bytes of the file at path written back over it.
void Truncate(const std::string& path, long n);

}  // namespace sequencefiles
