/*
 * Moves rows of an image through a colour change and settles which buffer holds the result. The
 * constructor clips the rectangle and picks the target, RunRows spreads row ranges counted from
 * the rectangle's top, and Finish comes last, once the rows are written.
 */
#include "Mave/Main/preproc/RowStage.h"

#include <algorithm>

#include "Mave/Base/ParallelServer.h"
#include "Mave/Main/image/ImgFactories.h"
#include "Mave/Main/preproc/StageBuffers.h"

RowStage::RowStage(ImgBuffer* image, int inputShared, const QvRect& rect)
    : source_(image),
      target_(image),
      rect_(ClipToImage(rect, image)),
      width_(rect_.right - rect_.left),
      rows_(rect_.bottom - rect_.top),
      threads_(std::max(1, ParallelServer::numThreads())) {
    if (Empty()) return;
    // After clipping, a rectangle as large as the image must start at (0, 0), so source and target
    // rows coincide.
    if (width_ == image->Wid() && rows_ == image->Hei() && !inputShared) {
        image->EnsureOwned();
        x0_ = rect_.left;
        y0_ = rect_.top;
        return;
    }
    made_ = target_ = MakeMatchingBuffer(width_, rows_, image);
    if (image->HasAlpha() == 1) {
        made_->SetAlphaMode(1);
        alphaRows_.resize(static_cast<size_t>(threads_) * width_);
    }
}

void RowStage::CopyAlpha(int first, int count, int thread) {
    if (alphaRows_.empty()) return;
    // Each thread index has its own width_ bytes, so ranges running at once never share scratch
    // space.
    unsigned char* row = alphaRows_.data() + static_cast<size_t>(thread) * width_;
    for (int y = first; y < first + count; ++y) {
        source_->GetAlpha(rect_.left, rect_.top + y, width_, row);
        made_->SetAlpha(0, y, width_, row);
    }
}

void RowStage::RunRows(ParallelTask* task, int parallel) const {
    if (parallel && task_server && ParallelServer::numThreads() > 0) {
        const int perWorker = 16 * threads_;
        // For 1080 rows and 4 threads, perWorker is 64 and the quotient 17, so chunks are 32 rows.
        RunParallelTask(task, 0, rows_, std::max(32, (rows_ + perWorker - 1) / perWorker));
    } else {
        task->Run(0, rows_, 0);
    }
}

ImgBuffer* RowStage::Finish(int& inputShared) {
    // An empty rectangle and in-place work both end here, with inputShared left as it was.
    if (!made_) return source_;
    return HandOver(source_, inputShared,
                    PlaceInFrame(made_, source_->Wid(), source_->Hei(), rect_.left, rect_.top));
}
