#pragma once
// The 40-byte header of a device-independent bitmap.

#include "Rin/RinTypes.h"

struct tagBITMAPINFOHEADER {
    DWORD biSize;  // 40
    int32_t biWidth;
    int32_t biHeight;  // positive: rows run bottom-up
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
typedef tagBITMAPINFOHEADER BITMAPINFOHEADER;

static_assert(sizeof(BITMAPINFOHEADER) == 40, "bitmap header layout");
