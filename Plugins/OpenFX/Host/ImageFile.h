// Image files the command-line host reads and writes, chosen by extension: PNG (.png; 8 and 16 bit),
// TIFF (.tif, .tiff; 8 bit, 16 bit and float) and OpenEXR (.exr; half and float). Images keep the
// file's channels (gray, gray and alpha, RGB or RGBA) and its top-to-bottom row order.
#pragma once

#include <string>

#include "Plugins/OpenFX/Host/HostImage.h"

namespace ofxhost {

enum class FileFormat { Png, Tiff, Exr };

// The format of a path by its extension (any case); false for other extensions.
bool FileFormatOf(const std::string& path, FileFormat* format);

// False with a one-line message (naming the path) for a missing, unreadable, damaged or unsupported
// file, or an image outside the host's limits. Safe from several threads.
bool ReadImageFile(const std::string& path, HostImage* image, std::string* error);
// False with a one-line message when the format does not hold the image's depth or the file cannot be
// written. The image goes to a temporary file renamed into place (ReplaceFile): a failed write leaves
// what was at the path untouched.
bool WriteImageFile(const std::string& path, const HostImage& image, std::string* error);

// The single formats, for ImageFile.cpp.
bool ReadPng(const std::string& path, HostImage* image, std::string* error);
bool WritePng(const std::string& path, const HostImage& image, std::string* error);
bool ReadTiff(const std::string& path, HostImage* image, std::string* error);
bool WriteTiff(const std::string& path, const HostImage& image, std::string* error);
bool ReadExr(const std::string& path, HostImage* image, std::string* error);
bool WriteExr(const std::string& path, const HostImage& image, std::string* error);

}  // namespace ofxhost
