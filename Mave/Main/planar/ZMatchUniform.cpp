#include "Mave/Main/planar/ZMatchUniform.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>

#include "Mave/Base/ParallelServer.h"

namespace {

constexpr int kRowChunk = 4;

// One thread's sums: four lanes of weighted differences for each colour plane, four of weight.
struct alignas(64) UniformLanes {
    double diff[3][4];
    double weight[4];
};
static_assert(sizeof(UniformLanes) == 128, "one accumulator block is 16 doubles");

// What both passes need: the images, their colour planes and the column spans of each pass.
struct UniformJob {
    ZPImage* image;
    const ZPImage* ref;
    int colourPlanes;
    int x0;         // first column, a multiple of 4
    int sumEnd;     // end of the blocks of 8 of the average pass, at most the stride
    int offsetEnd;  // end of the blocks of 4 of the offset pass
};

// Where row y of plane p starts in an image's data.
int64_t PlaneRow(const ZPImage* image, int y, int p) {
    return int64_t{y} * image->rowPitch + int64_t{p} * image->stride;
}

// Adds the sums of rows first .. first + count - 1 to lanes; column x goes to lane (x - x0) mod 4.
void SumRows(const UniformJob& job, int first, int count, UniformLanes* lanes) {
    UniformLanes sums{};
    for (int y = first; y < first + count; ++y) {
        const float* image = job.image->data + PlaneRow(job.image, y, 0);
        const float* ref = job.ref->data + PlaneRow(job.ref, y, 0);
        const int64_t stride = job.ref->stride;
        for (int x = job.x0; x < job.sumEnd; x += 4)
            for (int l = 0; l < 4; ++l) {
                const double w = double{image[x + l]} * ref[x + l];
                sums.weight[l] += w;
                for (int p = 1; p <= job.colourPlanes; ++p)
                    sums.diff[p - 1][l] += w * (double{image[p * stride + x + l]} - ref[p * stride + x + l]);
            }
    }
    for (int l = 0; l < 4; ++l) {
        lanes->weight[l] += sums.weight[l];
        for (int p = 0; p < 3; ++p) lanes->diff[p][l] += sums.diff[p][l];
    }
}

// The average pass: each chunk of kRowChunk rows from top is summed into a block of its own, so the sums
// do not depend on the threads.
class ZUniformAvgTask : public ParallelTask {
  public:
    ZUniformAvgTask(const UniformJob& job, int top, UniformLanes* lanes) : job_(job), top_(top), lanes_(lanes) {}
    void Run(int first, int count, int) override {
        const int end = first + count;
        for (int y = first; y < end; y += kRowChunk)
            SumRows(job_, y, std::min(kRowChunk, end - y), lanes_ + (y - top_) / kRowChunk);
    }

  private:
    UniformJob job_;
    int top_;
    UniformLanes* lanes_;
};

// The offset pass: subtracts offsets[p] from colour plane p of each row.
class ZUniformOffsetTask : public ParallelTask {
  public:
    ZUniformOffsetTask(const UniformJob& job, const float* offsets) : job_(job), offsets_(offsets) {}
    void Run(int first, int count, int) override {
        for (int y = first; y < first + count; ++y)
            for (int p = 0; p < job_.colourPlanes; ++p) {
                float* row = job_.image->data + PlaneRow(job_.image, y, p + 1);
                for (int x = job_.x0; x < job_.offsetEnd; ++x) row[x] -= offsets_[p];
            }
    }

  private:
    UniformJob job_;
    const float* offsets_;
};

void RunRows(ParallelTask* task, const QvRect& rect, bool pooled) {
    const int rows = rect.bottom - rect.top + 1;
    if (pooled)
        RunParallelTask(task, rect.top, rows, kRowChunk);
    else
        task->Run(rect.top, rows, 0);
}

bool Contains(const ZPImage* image, const QvRect& rect) {
    return rect.left >= 0 && rect.top >= 0 && rect.right < image->width && rect.bottom < image->height;
}

bool SameLayout(const ZPImage* image, const ZPImage* ref) {
    return (ref->channels == 2 || ref->channels == 4) && image->channels == ref->channels &&
           image->stride == ref->stride && image->rowPitch == ref->rowPitch;
}

}  // namespace

bool ZMatchUniform(ZPImage* image, ZPImage const* reference, QvRect const& rectangle, int parallel) {
    if (!image || !reference || !SameLayout(image, reference)) return false;
    const QvRect& r = rectangle;
    if (r.left >= r.right || r.top >= r.bottom) return true;
    if (!Contains(image, r) || !Contains(reference, r)) return false;

    const int x0 = r.left & ~3;
    const int sumBlocks = (r.right - x0) / 8 + 1, offsetBlocks = (r.right - x0) / 4 + 1;
    const UniformJob job{image,
                         reference,
                         reference->channels - 1,
                         x0,
                         std::min(x0 + 8 * sumBlocks, reference->stride),
                         x0 + 4 * offsetBlocks};

    const bool pooled = parallel != 0;
    const int blocks = (r.bottom - r.top) / kRowChunk + 1;
    std::unique_ptr<UniformLanes[]> lanes(new (std::nothrow) UniformLanes[blocks]());
    if (!lanes) return false;
    ZUniformAvgTask average(job, r.top, lanes.get());
    RunRows(&average, r, pooled);

    UniformLanes total{};
    for (int b = 0; b < blocks; ++b)
        for (int l = 0; l < 4; ++l) {
            total.weight[l] += lanes[b].weight[l];
            for (int p = 0; p < 3; ++p) total.diff[p][l] += lanes[b].diff[p][l];
        }
    double weight = 0.0, diff[3] = {};
    for (int l = 0; l < 4; ++l) {
        weight += total.weight[l];
        for (int p = 0; p < 3; ++p) diff[p] += total.diff[p][l];
    }
    if (weight == 0.0) return true;  // every offset is 0
    float offsets[3];
    for (int p = 0; p < 3; ++p) offsets[p] = static_cast<float>(diff[p] / weight);
    ZUniformOffsetTask offset(job, offsets);
    RunRows(&offset, r, pooled);
    return true;
}
