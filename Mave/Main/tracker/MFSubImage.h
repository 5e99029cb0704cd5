#pragma once
// Magnified float images for the light-invariant fine stage.

#include "Mave/Main/numerics/QvRect.h"

struct MFImage;

// The part of rect (in pixels of the frame magnified by f = 2, 4 or 8; any other f: not magnified) that
// source, with the kernel of filter (1 Lanczos-2, 2 Lanczos-3, 3 Mitchell-2, other bilinear), can supply
// with the whole kernel inside its buffer. Magnified pixel X shows source column X / f; the first and
// last output columns and rows lie on source pixels, every output made by the kernel alike. The window is
// rect clipped to the output's extent. A source smaller than the kernel is magnified bilinearly. Null when
// nothing can be made or memory runs out. Rows are made on the worker pool, or inline when it is busy.
MFImage* GetMFSubImage(const MFImage* source, int f, int filter, const QvRect& rect);

// The shift of magnification f (1, 2, 3 for 2, 4, 8; else 0) and the source pixels that kernel filter
// reaches beyond the one it interpolates from.
int MagnificationShift(int f);
int KernelMargin(int filter);
