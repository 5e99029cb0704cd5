#pragma once
// The frame shared by the colour stages that transform an image row by row over a rectangle: the result
// image (in place, or a new buffer of the rectangle's size shown in the full frame), the spread of the
// rows over the worker pool, the alpha rows and the hand-over of the result.

#include <vector>

#include "Mave/Main/image/ImgBuffer.h"
#include "Mave/Main/numerics/QvRect.h"

class ParallelTask;

class RowStage {
  public:
    // Works in place (after EnsureOwned) when rect, cut to the image, has the image's size and
    // inputShared is 0; otherwise makes a buffer after the image of the rectangle's size, with an alpha
    // plane when the image has one.
    RowStage(ImgBuffer* image, int inputShared, const QvRect& rect);
    RowStage(const RowStage&) = delete;
    RowStage& operator=(const RowStage&) = delete;

    // True when the rectangle covers no pixel: there is then nothing to run and no new image.
    bool Empty() const { return width_ <= 0 || rows_ <= 0; }
    int Width() const { return width_; }
    int Rows() const { return rows_; }
    // Worker slices the row buffers need: ParallelServer::numThreads, at least 1.
    int Threads() const { return threads_; }

    // Row `row` of the rectangle, read from the source and written to the result.
    void Get(int row, FPixel* out) const { source_->GetPix(rect_.left, rect_.top + row, width_, out); }
    void Get(int row, Pixel* out) const { source_->GetPix(rect_.left, rect_.top + row, width_, out); }
    void Get(int row, BGR8* out) const {
        source_->GetPix(rect_.left, rect_.top + row, width_, reinterpret_cast<unsigned char*>(out));
    }
    void Set(int row, const FPixel* in) const { target_->SetPix(x0_, y0_ + row, width_, in); }
    void Set(int row, const Pixel* in) const { target_->SetPix(x0_, y0_ + row, width_, in); }
    void Set(int row, const BGR8* in) const {
        target_->SetPix(x0_, y0_ + row, width_, reinterpret_cast<const unsigned char*>(in));
    }

    // The task body: rows first to first + count - 1 read into thread's slice of rows (Threads() x
    // Width() pixels), changed by each(row, Width()) and written, then their alpha copied.
    template <class P, class F>
    void Transform(int first, int count, int thread, std::vector<P>& rows, const F& each) {
        P* row = rows.data() + static_cast<size_t>(thread) * width_;
        for (int y = first; y < first + count; ++y) {
            Get(y, row);
            each(row, width_);
            Set(y, row);
        }
        CopyAlpha(first, count, thread);
    }

    // Copies the alpha of rows first to first + count - 1 into a new result, through the slice of
    // thread; nothing when working in place or without alpha.
    void CopyAlpha(int first, int count, int thread);

    // Runs task over the rows: on task_server with chunks of max(32, ceil(rows / (16 threads))) when
    // parallel is nonzero and the pool has workers, else on the calling thread as Run(0, rows, 0).
    void RunRows(ParallelTask* task, int parallel) const;

    // The result image, after the ownership rule when it is new (the source freed unless inputShared;
    // inputShared cleared). The source itself for an empty rectangle.
    ImgBuffer* Finish(int& inputShared);

  private:
    ImgBuffer* source_;
    ImgBuffer* made_ = nullptr;  // the new buffer, null in place
    ImgBuffer* target_;          // where rows are written: made_ or the source
    QvRect rect_;
    int width_, rows_, threads_;
    int x0_ = 0, y0_ = 0;  // the rectangle's corner in target_
    std::vector<unsigned char> alphaRows_;
};
