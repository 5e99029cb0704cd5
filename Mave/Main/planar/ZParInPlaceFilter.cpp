/*
 * Filters an image in two passes that share one base task: rows go from the image into the scratch
 * image with the horizontal kernel, then back with the vertical one. The base class walks rows and
 * planes and clears the spare columns, while each derived class computes one plane row.
 */
#include "Mave/Main/planar/ZParInPlaceFilter.h"

#include <algorithm>

#include "Mave/Base/ParallelServer.h"

namespace {

constexpr int kChunkRows = 4;

float* RowOf(ZPImage* image, int y, int plane) {
    return image->data + static_cast<int64_t>(y) * image->rowPitch +
           static_cast<int64_t>(plane) * image->stride;
}

// A pass of the filter: every plane of each row of destination from source; spare columns 0.
class ZPIPRPass : public ParallelTask {
  public:
    ZPIPRPass(ZPImage* source, const float* kernel, int half, ZPImage* destination)
        : source_(source), kernel_(kernel), half_(half), destination_(destination) {}
    // Each call writes just its own destination rows and reads the source alone, so chunks can run
    // in any order as long as source and destination do not overlap.
    void Run(int first, int count, int) override {
        for (int y = first; y < first + count; ++y)
            for (int c = 0; c < source_->channels; ++c) {
                float* out = RowOf(destination_, y, c);
                FilterRow(y, c, out);
                std::fill(out + source_->width, out + destination_->stride, 0.0f);
            }
    }

  protected:
    virtual void FilterRow(int y, int c, float* out) const = 0;

    ZPImage* source_;
    const float* kernel_;
    int half_;
    ZPImage* destination_;
};

// The horizontal pass, from the image into the scratch rows.
class ZHPIPRTask : public ZPIPRPass {
  public:
    using ZPIPRPass::ZPIPRPass;

  private:
    // Clamping the tap positions repeats the edge sample: at x = 0 the pair for l = 2 is in[0] +
    // in[2].
    void FilterRow(int y, int c, float* out) const override {
        const int width = source_->width;
        const float* in = RowOf(source_, y, c);
        for (int x = 0; x < width; ++x) {
            float sum = kernel_[0] * in[x];
            for (int l = 1; l <= half_; ++l)
                sum += kernel_[l] * (in[std::max(x - l, 0)] + in[std::min(x + l, width - 1)]);
            out[x] = sum;
        }
    }
};

// The vertical pass, from the scratch rows back into the image.
class ZVPIPRTask : public ZPIPRPass {
  public:
    // The image comes first here as the destination, whereas the base constructor takes the source
    // first.
    ZVPIPRTask(ZPImage* destination, const float* kernel, int half, ZPImage* source)
        : ZPIPRPass(source, kernel, half, destination), lastRow_(source->height - 1) {}

  private:
    // The output row serves as the accumulator, and whole source rows are added to it one tap
    // distance at a time, so memory is read along rows instead of down columns.
    void FilterRow(int y, int c, float* out) const override {
        const int width = source_->width;
        const float* centre = RowOf(source_, y, c);
        for (int x = 0; x < width; ++x) out[x] = kernel_[0] * centre[x];
        for (int l = 1; l <= half_; ++l) {
            const float* above = RowOf(source_, std::max(y - l, 0), c);
            const float* below = RowOf(source_, std::min(y + l, lastRow_), c);
            for (int x = 0; x < width; ++x) out[x] += kernel_[l] * (above[x] + below[x]);
        }
    }

    int lastRow_;
};

}  // namespace

void ZParInPlaceFilter(ZPImage* image, float* hKernel, int hHalf, float* vKernel, int vHalf,
                       ZPImage* scratch) {
    if (!image || !scratch || !image->data || !scratch->data || image->width <= 0 || image->height <= 0)
        return;
    if (!hKernel || !vKernel || hHalf < 0 || vHalf < 0) return;
    if (scratch->width != image->width || scratch->height != image->height ||
        scratch->channels != image->channels || scratch->stride != image->stride ||
        scratch->rowPitch != image->rowPitch)
        return;
    ZHPIPRTask horizontal(image, hKernel, hHalf, scratch);
    // The vertical pass reads scratch rows up to vHalf away from its own, so this pass must be
    // complete before that one starts.
    RunParallelTask(&horizontal, 0, image->height, kChunkRows);
    ZVPIPRTask vertical(image, vKernel, vHalf, scratch);
    RunParallelTask(&vertical, 0, image->height, kChunkRows);
}
