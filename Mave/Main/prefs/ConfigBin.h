#pragma once
// The built-in configuration as a blob, generated at build time from ConfigBin.txt by configbin_gen.
// Layout: the magic "gfcs", then records in little-endian order, each section FourCC (4 bytes), key
// FourCC (4), number (8, IEEE double) and text length n (4), then n bytes of text with its final zero
// byte; n is 0 for number records. ConfigDB::LoadBlob reads it.

#include <cstddef>

extern const unsigned char config_bin[];
extern const std::size_t config_bin_size;
