#pragma once
// How preprocessor stages build and hand over their result images. A stage that works on a rectangle
// makes a buffer of the rectangle's size and shows it in a frame of the source's full size (zero outside),
// so a frame keeps its geometry while later stages touch only the rectangle.

#include "Mave/Main/numerics/QvRect.h"

class ImgBuffer;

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
