#pragma once
// How preprocessor stages build and hand over their result images. A stage that works on a rectangle
// makes a buffer of the rectangle's size and shows it in a frame of the source's full size (zero outside),
// so a frame keeps its geometry while later stages touch only the rectangle.

#include <cstdint>

#include "Mave/Main/image/ImgBuffer.h"
#include "Mave/Main/numerics/QvRect.h"

// inner itself when it has width x height, else an ImgCapsule of that size owning inner at (x, y).
ImgBuffer* PlaceInFrame(ImgBuffer* inner, int width, int height, int x, int y);

// When source has an alpha plane (HasAlpha 1): gives dest an alpha plane and copies the alpha of rect
// (source coordinates) into dest from (0, 0). Nothing otherwise.
void CopyAlphaRows(ImgBuffer* source, const QvRect& rect, ImgBuffer* dest);

// The ownership rule of stages that replace the image: frees old unless inputShared (the caller's
// buffer), leaves inputShared at 0 and returns made.
ImgBuffer* HandOver(ImgBuffer* old, int& inputShared, ImgBuffer* made);

// rect cut to the image's (0, 0, width, height); an empty result has right <= left or bottom <= top.
QvRect ClipToImage(const QvRect& rect, const ImgBuffer* image);

// The whole image as a rectangle.
QvRect WholeImage(const ImgBuffer* image);

// Colour rows in the three exchange formats (BGR8 as 8-bit colour rows), and single-channel rows.
inline void GetRow(const ImgBuffer* b, int x, int y, int n, BGR8* out) {
    b->GetPix(x, y, n, reinterpret_cast<unsigned char*>(out));
}
inline void GetRow(const ImgBuffer* b, int x, int y, int n, Pixel* out) { b->GetPix(x, y, n, out); }
inline void GetRow(const ImgBuffer* b, int x, int y, int n, FPixel* out) { b->GetPix(x, y, n, out); }
inline void SetRow(ImgBuffer* b, int x, int y, int n, const BGR8* in) {
    b->SetPix(x, y, n, reinterpret_cast<const unsigned char*>(in));
}
inline void SetRow(ImgBuffer* b, int x, int y, int n, const Pixel* in) { b->SetPix(x, y, n, in); }
inline void SetRow(ImgBuffer* b, int x, int y, int n, const FPixel* in) { b->SetPix(x, y, n, in); }
inline void GetRow(const ImgBuffer* b, int x, int y, int n, uint8_t* out) { b->GetMonoPix(x, y, n, out); }
inline void GetRow(const ImgBuffer* b, int x, int y, int n, uint16_t* out) { b->GetMonoPix(x, y, n, out); }
inline void GetRow(const ImgBuffer* b, int x, int y, int n, float* out) { b->GetMonoPix(x, y, n, out); }
inline void SetRow(ImgBuffer* b, int x, int y, int n, const uint8_t* in) { b->SetMonoPix(x, y, n, in); }
inline void SetRow(ImgBuffer* b, int x, int y, int n, const uint16_t* in) { b->SetMonoPix(x, y, n, in); }
inline void SetRow(ImgBuffer* b, int x, int y, int n, const float* in) { b->SetMonoPix(x, y, n, in); }
