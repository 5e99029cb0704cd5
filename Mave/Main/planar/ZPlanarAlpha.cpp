/*
 * Turns a frame's alpha plane into a mask of weights between 0 and 1, optionally inverted, and
 * merges such a mask into an existing image. The rows are converted in parallel; each task writes
 * its own rows of the mask and reads alpha through its thread's scratch row.
 */
#include "Mave/Main/planar/ZPlanarAlpha.h"

#include <algorithm>
#include <vector>

#include "Mave/Base/ParallelServer.h"
#include "Mave/Main/image/ImgBuffer.h"
#include "Mave/Main/planar/ZMaskOps.h"

namespace {

constexpr int kChunkRows = 4;

// Converts rows of alpha into weights, each thread through its own byte row.
class ZPAlphaTask : public ParallelTask {
  public:
    ZPAlphaTask(const ImgBuffer* frame, int invert, ZPImage* mask)
        : frame_(frame),
          invert_(invert),
          mask_(mask),
          rowBytes_((mask->width + 63) & ~63),
          bytes_(static_cast<size_t>(std::max(1, ParallelServer::numThreads())) *
                 static_cast<size_t>(rowBytes_)) {}

    void Run(int first, int count, int thread) override {
        unsigned char* alpha = bytes_.data() + static_cast<size_t>(thread) * static_cast<size_t>(rowBytes_);
        // The part of each row that lies in the frame.
        const int x0 = std::max(0, -mask_->originX);
        const int x1 = std::min(mask_->width, frame_->Wid() - mask_->originX);
        for (int j = first; j < first + count; ++j) {
            float* row = mask_->data + static_cast<int64_t>(j) * mask_->rowPitch;
            // Clears the spare columns too, and leaves rows or ends outside the frame at 0.
            std::fill(row, row + mask_->stride, 0.0f);
            const int y = j + mask_->originY;
            if (y < 0 || y >= frame_->Hei() || x1 <= x0) continue;
            frame_->GetAlpha(x0 + mask_->originX, y, x1 - x0, alpha);
            for (int k = x0; k < x1; ++k) {
                const int a = alpha[k - x0];
                row[k] = static_cast<float>(invert_ ? 255 - a : a) / 255.0f;
            }
        }
    }

  private:
    const ImgBuffer* frame_;
    int invert_;
    ZPImage* mask_;
    int rowBytes_;
    std::vector<unsigned char> bytes_;
};

}  // namespace

ZPImage* ZPlanarAlpha(ImgBuffer* frame, const QvRect& rect, int mode) {
    if (!frame || frame->HasAlpha() != 1) return nullptr;
    ZPImage* mask = ZNewMask(rect, frame->Wid(), frame->Hei(), 0.0f);
    if (!mask) return nullptr;
    ZPAlphaTask task(frame, mode == 2, mask);
    RunParallelTask(&task, 0, mask->height, kChunkRows);
    return mask;
}

ZPImage* ZPlanarAlphaMerge(ZPImage* image, ImgBuffer* frame, const QvRect& rect, int mode) {
    if (!image || !frame) return image;
    // The mask is owned here and deleted after the merge; callers must go on with the returned
    // image.
    ZPImage* mask = ZPlanarAlpha(frame, rect, mode);
    image = ZMaskMerge(image, mask);
    delete mask;
    return image;
}
