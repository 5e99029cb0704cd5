/*
 * Scores how far two weighted images differ inside a rectangle. Comparable guards the layout and
 * bounds, the task fills one RowSums for each row, and ZParMaskFOM adds these up on the calling
 * thread and normalises them.
 */
#include "Mave/Main/planar/ZParMaskFOM.h"

#include <cmath>
#include <vector>

#include "Mave/Base/ParallelServer.h"

namespace {

constexpr int kChunkRows = 4;
constexpr int kBlock = 8;
constexpr double kNoComparison = 1000.0;

// One row's result, with a separate error sum for each column position within a block of 8.
struct RowSums {
    double error[kBlock];
    double weight;
};

class ZParMaskFOMTask : public ParallelTask {
  public:
    ZParMaskFOMTask(const ZPImage* a, const ZPImage* b, const QvRect& rect, std::vector<RowSums>& sums)
        : a_(a), b_(b), rect_(rect), sums_(sums) {}

    void Run(int first, int count, int) override {
        // For left 10 and right 21 the columns run from 8 to 23. The widened end can pass the
        // image width but not the plane row, because the stride is a multiple of 16.
        const int x0 = rect_.left & ~(kBlock - 1), x1 = rect_.right | (kBlock - 1);
        const int planes = a_->channels, stride = a_->stride;
        for (int y = first; y < first + count; ++y) {
            const float* ra = a_->data + static_cast<int64_t>(y) * a_->rowPitch;
            const float* rb = b_->data + static_cast<int64_t>(y) * b_->rowPitch;
            // Each row has its own element, so threads need no lock; the vector must already hold
            // all rows and outlive the task.
            RowSums& s = sums_[static_cast<size_t>(y - rect_.top)];
            s = RowSums{};
            float weight = 0.0f;
            for (int x = x0; x <= x1; x += kBlock) {
                for (int i = 0; i < kBlock; ++i) {
                    const float w = ra[x + i] * rb[x + i];
                    weight += w;
                    float e = 0.0f;
                    for (int p = 1; p < planes; ++p)
                        e += std::fabs(w * (ra[p * stride + x + i] - rb[p * stride + x + i]));
                    s.error[i] += e;
                }
            }
            s.weight = weight;
        }
    }

  private:
    const ZPImage* a_;
    const ZPImage* b_;
    QvRect rect_;
    std::vector<RowSums>& sums_;
};

bool Comparable(const ZPImage* a, const ZPImage* b, const QvRect& rect) {
    if (!a || !b || !a->data || !b->data) return false;
    if (a->channels != b->channels || (a->channels != 2 && a->channels != 4)) return false;
    if (a->width != b->width || a->height != b->height || a->stride != b->stride ||
        a->rowPitch != b->rowPitch)
        return false;
    return rect.left >= 0 && rect.top >= 0 && rect.right < a->width && rect.bottom < a->height;
}

}  // namespace

double ZParMaskFOM(const ZPImage* a, const ZPImage* b, const QvRect& rect, double* weight) {
    if (weight) *weight = 0;
    // The bounds are closed, yet left equal to right counts as empty, so a rectangle one column
    // wide is not compared.
    if (rect.left >= rect.right || rect.top >= rect.bottom || !Comparable(a, b, rect)) return kNoComparison;
    std::vector<RowSums> sums(static_cast<size_t>(rect.bottom - rect.top + 1));
    ZParMaskFOMTask task(a, b, rect, sums);
    RunParallelTask(&task, rect.top, rect.bottom - rect.top + 1, kChunkRows);
    double error = 0, total = 0;
    for (const RowSums& s : sums) {
        for (double e : s.error) error += e;
        total += s.weight;
    }
    if (weight) *weight = total;
    if (total == 0) return kNoComparison;
    // With 4 planes and a single pixel of weight 1 whose planes differ by 3, 0 and 6, this is 9 /
    // (3 * 1) = 3.
    return error / ((a->channels - 1) * total);
}
