/*
 * Fills in the bitmap header and settles which pixel block to use, reusing the given one when it
 * is large enough.
 */
#include "Mave/Main/image/EasyDIB.h"

#include <cstdlib>
#include <cstring>

#include "Mave/Main/image/BlockBytes.h"

EasyDIB::EasyDIB(int width, int height, void* block) : width(width), height(height), lastRow(height - 1) {
    // Pads rows to 4 bytes: width 5 gives 18, rounded down to 16, for 15 bytes of pixels.
    const int64_t rowBytes = (3 * int64_t{width} + 3) & ~int64_t{3};
    const int64_t bytes = rowBytes * height;
    stride = static_cast<int32_t>(rowBytes);
    memset(&header, 0, sizeof header);
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    if (width < 0 || height < 0 || bytes > INT32_MAX) {
        free(block);
        return;
    }
    if (block && UsableBlockBytes(block) >= static_cast<size_t>(bytes)) {
        pixels = static_cast<uint8_t*>(block);
        return;
    }
    free(block);
    // Asking for at least 1 byte keeps null meaning failure.
    pixels = static_cast<uint8_t*>(malloc(bytes > 0 ? bytes : 1));
}

EasyDIB::~EasyDIB() { free(pixels); }

void* EasyDIB::Detach() {
    void* block = pixels;
    pixels = nullptr;
    return block;
}
