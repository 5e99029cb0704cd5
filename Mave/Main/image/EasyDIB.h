#pragma once
// The holder of a 24-bit bottom-up device-independent bitmap: header, pixel block, size and row
// stride ((3 * width + 3) rounded down to a multiple of 4 bytes). One thread at a time.

#include <cstdint>

#include "Rin/BitmapInfo.h"

class EasyDIB {
  public:
    // Uses block when the allocator reports it at least stride * height bytes large; otherwise
    // frees a given block and allocates one with malloc. pixels is null when memory runs out or the
    // size is negative or beyond 2^31 - 1 bytes.
    EasyDIB(int width, int height, void* block);
    EasyDIB(const EasyDIB&) = delete;
    EasyDIB& operator=(const EasyDIB&) = delete;
    // Frees the block unless it was handed over.
    ~EasyDIB();

    // Gives the block to the caller, who frees it with free.
    void* Detach();

    BITMAPINFOHEADER header;
    uint8_t* pixels = nullptr;
    int32_t width;
    int32_t height;
    int32_t lastRow;  // height - 1
    int32_t stride;   // bytes
};
