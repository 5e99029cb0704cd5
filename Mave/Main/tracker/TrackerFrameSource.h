#pragma once
// Where the searches read the prepared frames of one shot. Rectangles are right and bottom exclusive and
// lie inside the frame (the searches check them). Implementations may be called from several threads.

#include "Mave/Main/image/SubImage.h"
#include "Mave/Main/numerics/QvRect.h"

class ImgBuffer;

class TrackerFrameSource {
  public:
    virtual ~TrackerFrameSource() = default;
    // An 8-bit copy (blue, green, red bytes) of rect of the frame, rows of the width rounded up to 4
    // pixels; the caller frees it (ReleaseLowImage). Null when the frame cannot be had.
    virtual LowImage* GetLowImage(int frame, const QvRect& rect) = 0;
    // rect of the frame magnified by magnification (4 or 8; any other value: the plain rectangle) with
    // the resampling kernel filter; magnified pixel X shows frame x = X / magnification. reuse, when
    // given, is filled and returned, or released on failure. Null when the frame cannot be had.
    virtual SubImage* GetRezImage(int frame, const QvRect& rect, int magnification, int filter,
                                  SubImage* reuse) = 0;
    // The prepared frame with one reference taken for the caller (ImgBuffer::Release); null when the
    // frame cannot be had.
    virtual ImgBuffer* BorrowImage(int frame) = 0;
};
