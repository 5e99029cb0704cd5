/*
 * Routes image reads and writes to the codec chosen by the path's extension. Both entry points
 * settle the format first, so an unknown extension fails before the disk is touched. The codecs
 * report only a reason, which reading wraps in a message naming the path, while writing runs its
 * codec inside ReplaceFile. Nothing is kept between calls.
 */
#include "Plugins/OpenFX/Host/ImageFile.h"

#include <cctype>
#include <cstdio>

#include "Plugins/OpenFX/Host/FileReplace.h"

namespace ofxhost {
namespace {

const char* formatName(FileFormat format) {
    switch (format) {
        case FileFormat::Png:
            return "PNG";
        case FileFormat::Tiff:
            return "TIFF";
        case FileFormat::Exr:
            break;
    }
    return "OpenEXR";
}

// Which depths each format can store without conversion: PNG takes the integer depths, TIFF all
// but half, OpenEXR only half and float. A Float image headed for a .png path is therefore refused
// rather than quantised.
bool holdsDepth(FileFormat format, PixelDepth depth) {
    switch (format) {
        case FileFormat::Png:
            return depth == PixelDepth::Byte || depth == PixelDepth::Short;
        case FileFormat::Tiff:
            return depth != PixelDepth::Half;
        case FileFormat::Exr:
            break;
    }
    return depth == PixelDepth::Half || depth == PixelDepth::Float;
}

const char* depthText(PixelDepth depth) {
    switch (depth) {
        case PixelDepth::Byte:
            return "8-bit";
        case PixelDepth::Short:
            return "16-bit";
        case PixelDepth::Half:
            return "half-float";
        case PixelDepth::Float:
            break;
    }
    return "float";
}

}  // namespace

bool FileFormatOf(const std::string& path, FileFormat* format) {
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of('/');
    // A dot before the last slash belongs to a directory: in "shots.v2/plate" the dot is at 5 and
    // the slash at 8, so there is no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    std::string ext = path.substr(dot + 1);
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char holding a non-ASCII byte can have.
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "png")
        *format = FileFormat::Png;
    else if (ext == "tif" || ext == "tiff")
        *format = FileFormat::Tiff;
    else if (ext == "exr")
        *format = FileFormat::Exr;
    else
        return false;
    return true;
}

bool ReadImageFile(const std::string& path, HostImage* image, std::string* error) {
    FileFormat format;
    if (!FileFormatOf(path, &format)) {
        *error = "'" + path + "': unknown image type (use .png, .tif, .tiff or .exr)";
        return false;
    }
    // Opening the file here gives a missing or forbidden path its own "cannot open" message. The
    // codec gets the path, not this handle.
    std::FILE* probe = std::fopen(path.c_str(), "rb");
    if (!probe) {
        *error = "cannot open '" + path + "'";
        return false;
    }
    std::fclose(probe);
    std::string why;
    const bool ok = format == FileFormat::Png    ? ReadPng(path, image, &why)
                    : format == FileFormat::Tiff ? ReadTiff(path, image, &why)
                                                 : ReadExr(path, image, &why);
    if (!ok) *error = "cannot read '" + path + "': " + why;
    return ok;
}

bool WriteImageFile(const std::string& path, const HostImage& image, std::string* error) {
    FileFormat format;
    if (!FileFormatOf(path, &format)) {
        *error = "'" + path + "': unknown image type (use .png, .tif, .tiff or .exr)";
        return false;
    }
    // Checked before ReplaceFile, so a refused depth never starts a replacement.
    if (!holdsDepth(format, image.depth)) {
        *error = std::string("cannot write a ") + depthText(image.depth) + " image as " + formatName(format) +
                 " ('" + path + "')";
        return false;
    }
    return ReplaceFile(
        path,
        [&](const std::string& temp, std::string* why) {
            // The format comes from the final path, so the temporary name needs no matching
            // extension.
            return format == FileFormat::Png    ? WritePng(temp, image, why)
                   : format == FileFormat::Tiff ? WriteTiff(temp, image, why)
                                                : WriteExr(temp, image, why);
        },
        error);
}

}  // namespace ofxhost
