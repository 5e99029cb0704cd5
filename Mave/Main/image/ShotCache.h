#pragma once
// The image source of one shot: prepared frames, 16-bit and 8-bit copies of rectangles, the
// region of interest and the image size. It joins the shot's reader (through the disk frame
// cache), the shot's separate-alpha finder and a FrameCompany that prepares frames on worker
// threads within the RAM cache. Rectangles are in frame pixels, right and bottom exclusive, and are
// not clipped: callers keep them inside the frame.
//
// BorrowImage, GetSubImage, GetLowImage, GetShotROI and GetDim may run on several threads at once;
// construction, Open and destruction run on the thread that reloads the shots while no other
// thread uses the cache.

#include <cstdint>
#include <memory>

#include "Mave/Base/RString.h"
#include "Mave/Main/facets/DRect.h"
#include "Mave/Main/facets/SceneIndex.h"
#include "Mave/Main/image/AlphaSequenceLoader.h"
#include "Mave/Main/image/FrameCompany.h"
#include "Mave/Main/image/SubImage.h"
#include "Mave/Main/numerics/QvRect.h"

class ImgBuffer;
class Reader;
class ShotAccess;

class ShotCache {
  public:
    // Reads the shot's identity (shot field 105); touches no file.
    ShotCache(ShotAccess* scene, ShInt shot);
    // Stops the fetcher, then releases the reader.
    ~ShotCache();
    ShotCache(const ShotCache&) = delete;
    ShotCache& operator=(const ShotCache&) = delete;

    // Opens the shot on fileName with the explicit alphaFileName (empty: derived): a new reader
    // (possibly none), the alpha finder, the disk cache and a new fetcher over the shot's frame
    // count; the previous fetcher is stopped and then its reader released.
    void Open(const RString& fileName, const RString& alphaFileName);
    // 1 when a reader is present, marked with the shot's current file name and its file unchanged.
    int HasReader() const;
    // The prepared frame with a new reference for the caller; a 1920 x 1080 placeholder in the
    // "Empty images" colour when none can be had. Never null.
    ImgBuffer* BorrowImage(int frame, int preparationOption) const;
    // A 16-bit copy of the rectangle of the prepared frame (null: the whole frame), de-interlaced
    // after the shot's interlace mode; null when memory runs out. The caller frees it
    // (ReleaseSubImage).
    SubImage* GetSubImage(int frame, const QvRect* rect) const;
    // The same in 8-bit blue, green, red bytes, into reuse (its pixels and stride, none of its fields
    // changed; at least as large as the rectangle) or a new record; null when memory runs out.
    LowImage* GetLowImage(int frame, const QvRect* rect, LowImage* reuse) const;
    // The prepared frame's region of interest as the centres of its first and last pixels, in
    // coordinates running from -1 to 1 across the image.
    void GetShotROI(int frame, DRect& result) const;
    // (height << 32) | width of the shot's images: the lowest cached frame's, else a borrowed first
    // frame's; 1920 x 1080 before Open.
    uint64_t GetDim() const;

    // Magnified copies of a rectangle of the prepared frame, in 16-bit Pixels. The rectangle is in
    // magnified coordinates, right and bottom exclusive: magnified pixel X shows frame x = X / M, so
    // pixel M i lies on frame pixel i. A frameWidth of 0 or less takes the frame size from GetDim.
    // reuse, when given, is filled and returned (its block kept when large enough, its old pixels
    // lost), else a new record is made. Null when the rectangle is empty or memory runs out; reuse is
    // then released. The record must lie inside the member's range; safe from several threads.
    //
    // Bilinear in quarters (M = 4) or eighths (M = 8); magnification must equal M. Range:
    // 0 <= X <= M (W - 1), 0 <= Y <= M (H - 1). The result buffer is the magnified span of the frame
    // pixels the rectangle needs; the record describes the rectangle inside it (offset), and its
    // frame-size fields give that buffer's size.
    SubImage* GetRezImage4(int frame, const QvRect& rect, int magnification, int frameWidth, int frameHeight,
                           SubImage* reuse) const;
    SubImage* GetRezImage8(int frame, const QvRect& rect, int magnification, int frameWidth, int frameHeight,
                           SubImage* reuse) const;
    // Resampled with the tabulated Lanczos-2, Mitchell-Netravali (B = C = 1/3) and Lanczos-3
    // kernels; M = 8 for a magnification of 8, else 4. Range: 0 <= X < M W, 0 <= Y < M H, the edge
    // pixels repeating beyond the frame. The record holds exactly the rectangle (offset 0).
    SubImage* GetRezImageL2(int frame, const QvRect& rect, int magnification, int frameWidth, int frameHeight,
                            SubImage* reuse) const;
    SubImage* GetRezImageM2(int frame, const QvRect& rect, int magnification, int frameWidth, int frameHeight,
                            SubImage* reuse) const;
    SubImage* GetRezImageL3(int frame, const QvRect& rect, int magnification, int frameWidth, int frameHeight,
                            SubImage* reuse) const;

    ShotAccess* scene;
    ShInt shot;
    uint64_t shotIdentity;
    RString fileName;
    RString alphaFileName;
    std::unique_ptr<FrameCompany> fetcher;
    Reader* reader = nullptr;
    AlphaSequenceLoader alphaLoader;

    // Frames an image of the footage gives: 2 for interlace modes 1 and 2 (two fields an image), else 1.
    int FieldFactor() const;
};
