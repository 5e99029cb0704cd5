// Depth buffer of the visibility grid: triangle scan conversion into per-worker row bins and the merge.

#include "Mave/Main/hierarchy/JeoFragBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "Mave/Main/numerics/Vector3f.h"

namespace {

constexpr int kMaxSide = 32767;
constexpr int kMinBins = 16;
constexpr int kMinChunkGrowth = 256;

// The smallest power of two that is at least kMinBins and at least twice the workers.
int BinCountFor(int workers) {
    // The count must be a power of two so that binMask_ can replace a modulo: 12 workers need at
    // least 24 bins and get 32.
    int bins = kMinBins;
    while (bins < 2 * workers) bins *= 2;
    return bins;
}

bool IsFinite(const Vector3f& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// Whether p comes before q in scan order: by row, then by column.
bool ScansBefore(const Vector3f& p, const Vector3f& q) { return p.y < q.y || (p.y == q.y && p.x < q.x); }

// An edge from p to q with q.y > p.y.
struct Edge {
    const Vector3f* p;
    const Vector3f* q;
};

// The point of edge at row r: column and depth interpolated in double.
Vector3f EdgeAt(const Edge& edge, double r) {
    const Vector3f& p = *edge.p;
    const Vector3f& q = *edge.q;
    const double t = (r - p.y) / (static_cast<double>(q.y) - p.y);
    return {static_cast<float>(p.x + t * (static_cast<double>(q.x) - p.x)), static_cast<float>(r),
            static_cast<float>(p.z + t * (static_cast<double>(q.z) - p.z))};
}

void DepthTest(JeoFragPixel& pixel, float depth, int id0, int id1) {
    // The strict test keeps the earlier fragment on equal depth, and a NaN depth never passes it.
    if (depth < pixel.depth) {
        pixel.id0 = id0;
        pixel.id1 = id1;
        pixel.depth = depth;
    }
}

void MergeFragment(const JeoFragment& frag, JeoFragPixel* row) {
    // Depth is carried forward by adding step, two pixels per pass. A count of 5 takes two passes
    // and leaves one pixel for the test after the loop.
    JeoFragPixel* pixel = row + frag.first;
    float depth = frag.depth;
    int left = frag.count;
    for (; left >= 2; left -= 2, pixel += 2) {
        DepthTest(pixel[0], depth, frag.id0, frag.id1);
        depth += frag.step;
        DepthTest(pixel[1], depth, frag.id0, frag.id1);
        depth += frag.step;
    }
    if (left > 0) DepthTest(pixel[0], depth, frag.id0, frag.id1);
}

}  // namespace

// The initialisers build on one another, so the members must stay declared in the order
// workerCount_, binCount_, binMask_, bins_. calloc leaves each bin with zero counts and a null
// chunk table, which NewFragment can hand to realloc.
JeoFragBuffer::JeoFragBuffer(int width, int height)
    : workerCount_(task_server ? std::max(ParallelServer::numThreads(), 1) : 1),
      binCount_(BinCountFor(workerCount_)),
      binMask_(binCount_ - 1),
      bins_(static_cast<JeoFragBin*>(
          calloc(static_cast<size_t>(workerCount_) * binCount_, sizeof(JeoFragBin)))) {
    const bool sized = width >= 1 && width <= kMaxSide && height >= 1 && height <= kMaxSide;
    if (sized && bins_)
        pixels_ =
            static_cast<JeoFragPixel*>(malloc(sizeof(JeoFragPixel) * static_cast<size_t>(width) * height));
    // The sides stay 0 unless the pixels exist, and with height 0 Triangle and AddFrag reject
    // everything.
    if (pixels_) {
        width_ = width;
        height_ = height;
    }
}

JeoFragBuffer::~JeoFragBuffer() {
    if (bins_) {
        for (int i = 0; i < workerCount_ * binCount_; ++i) {
            for (int c = 0; c < bins_[i].chunkCount; ++c) free(bins_[i].chunks[c]);
            free(bins_[i].chunks);
        }
    }
    free(bins_);
    free(pixels_);
}

void JeoFragBuffer::Triangle(const Vector3f& a, const Vector3f& b, const Vector3f& c, int id0, int id1,
                             int worker) {
    if (!IsFinite(a) || !IsFinite(b) || !IsFinite(c)) return;
    const Vector3f* v[3] = {&a, &b, &c};
    // Three compare-and-swap steps sort the vertices by row and, within a row, by column. The flat
    // cases below rely on the column order to tell left from right.
    if (ScansBefore(*v[1], *v[0])) std::swap(v[0], v[1]);
    if (ScansBefore(*v[2], *v[1])) std::swap(v[1], v[2]);
    if (ScansBefore(*v[1], *v[0])) std::swap(v[0], v[1]);
    const Vector3f& top = *v[0];
    const Vector3f& mid = *v[1];
    const Vector3f& bottom = *v[2];
    if (bottom.y < 0 || top.y >= height_) return;

    if (top.y == bottom.y) {
        // A flat triangle between two rows meets no pixel centre: at row 2.5 it draws nothing, at
        // row 2 it draws its three edges.
        if (top.y != std::floor(top.y)) return;
        AddFrag(top, mid, id0, id1, worker);
        AddFrag(top, bottom, id0, id1, worker);
        AddFrag(mid, bottom, id0, id1, worker);
        return;
    }

    // Left and right edges of the rows above the middle vertex and of those from it on.
    const Edge topMid{&top, &mid}, topBottom{&top, &bottom}, midBottom{&mid, &bottom};
    Edge upper[2], lower[2];
    // Top and mid share a row and top is the left one, so the edge from top to bottom bounds the
    // left side.
    if (top.y == mid.y) {
        upper[0] = lower[0] = topBottom;
        upper[1] = lower[1] = midBottom;
    } else if (mid.y == bottom.y) {
        upper[0] = lower[0] = topMid;
        upper[1] = lower[1] = topBottom;
    } else {
        // Column of the long edge at mid's row, which decides the side mid lies on. For top (0,
        // 0), mid (5, 2) and bottom (0, 4) it is 0, so the long edge is the left one throughout
        // and the two short edges form the right side.
        const double longX = top.x + (static_cast<double>(mid.y) - top.y) *
                                         (static_cast<double>(bottom.x) - top.x) /
                                         (static_cast<double>(bottom.y) - top.y);
        const bool midOnLeft = mid.x <= longX;
        upper[midOnLeft ? 0 : 1] = topMid;
        lower[midOnLeft ? 0 : 1] = midBottom;
        upper[midOnLeft ? 1 : 0] = lower[midOnLeft ? 1 : 0] = topBottom;
    }

    // Spans of rows off the grid would be dropped one by one; walk only the rows on it.
    const double endRow = std::min(static_cast<double>(bottom.y), static_cast<double>(height_));
    // The bottom row is excluded, so triangles that meet along a whole row do not both draw it.
    // From 1.2 to 4 the rows are 2 and 3.
    for (double r = std::max(std::ceil(static_cast<double>(top.y)), 0.0); r < endRow; ++r) {
        // A row exactly at mid takes the lower pair. Together with the excluded bottom row, this
        // keeps horizontal edges away from the division in EdgeAt.
        const Edge* edges = r < mid.y ? upper : lower;
        AddFrag(EdgeAt(edges[0], r), EdgeAt(edges[1], r), id0, id1, worker);
    }
}

void JeoFragBuffer::AddFrag(const Vector3f& left, const Vector3f& right, int id0, int id1, int worker) {
    if (worker < 0 || worker >= workerCount_) return;
    if (!std::isfinite(left.x) || !std::isfinite(right.x)) return;
    const double row = std::round(static_cast<double>(left.y));
    // Written as a negated range so that a NaN row is rejected too.
    if (!(row >= 0 && row < height_)) return;
    // Only columns whose centre lies in the span count: 1.2 to 4.7 gives 2 to 4, while 1.2 to 1.8
    // gives first 2 and last 1 and is dropped. Clamping to the grid also keeps the 16-bit casts
    // below in range.
    const double first = std::max(std::ceil(static_cast<double>(left.x)), 0.0);
    const double last = std::min(std::floor(static_cast<double>(right.x)), static_cast<double>(width_ - 1));
    if (last < first) return;

    // A span that covers a pixel runs left to right; one of no length covers its own column only.
    const double length = static_cast<double>(right.x) - left.x;
    const double rise = static_cast<double>(right.z) - left.z;
    const auto depthAt = [&](double x) {
        return length > 0 ? left.z + rise * (x - left.x) / length : left.z;
    };

    // With 16 bins, row 37 falls in bin index 5, which for worker 1 is slot 21. Only that worker
    // appends there, so no lock is needed.
    JeoFragment* frag = NewFragment(bins_[worker * binCount_ + (static_cast<int>(row) & binMask_)]);
    if (!frag) return;
    frag->depth = static_cast<float>(depthAt(first));
    // Depths are taken at the first and last covered centres, so clipping does not shift them. A
    // span from column 0 at depth 10 to column 4 at depth 18 gets step 2.
    frag->step = last > first ? static_cast<float>((depthAt(last) - depthAt(first)) / (last - first)) : 0.0f;
    frag->id0 = id0;
    frag->id1 = id1;
    frag->first = static_cast<uint16_t>(first);
    frag->row = static_cast<uint16_t>(row);
    frag->count = static_cast<uint16_t>(last - first + 1);
}

JeoFragment* JeoFragBuffer::NewFragment(JeoFragBin& bin) {
    // True only when every chunk the bin owns is full. After Render has reset fragCount, the kept
    // chunks are refilled before another is allocated.
    if (bin.fragCount == bin.chunkCount * kJeoFragChunk) {
        if (bin.chunkCount == bin.chunkCapacity) {
            // The table grows by three eighths but by at least 256 entries: 0 to 256, 256 to 512,
            // 1024 to 1408.
            const int capacity = bin.chunkCapacity + std::max(3 * bin.chunkCapacity / 8, kMinChunkGrowth);
            auto* chunks = static_cast<JeoFragment**>(realloc(bin.chunks, sizeof(JeoFragment*) * capacity));
            // A failed realloc leaves the old table valid, so the bin keeps its pointer and loses
            // no fragments.
            if (!chunks) return nullptr;
            bin.chunks = chunks;
            bin.chunkCapacity = capacity;
        }
        auto* chunk = static_cast<JeoFragment*>(malloc(sizeof(JeoFragment) * kJeoFragChunk));
        if (!chunk) return nullptr;
        bin.chunks[bin.chunkCount++] = chunk;
    }
    const int k = bin.fragCount++;
    return &bin.chunks[k / kJeoFragChunk][k % kJeoFragChunk];
}

void JeoFragBuffer::Render() {
    if (!pixels_) return;
    ParallelJeoFragRenderTask task(this);
    RunParallelTask(&task, 0, binCount_, 1);
    // Reset only after the merge has read the counts. No worker may add fragments while Render
    // runs, since the bins are read and emptied without locks.
    for (int i = 0; i < workerCount_ * binCount_; ++i) bins_[i].fragCount = 0;
}

void JeoFragBuffer::MergeBin(int binIndex) {
    if (!pixels_ || binIndex < 0 || binIndex >= binCount_) return;
    for (int t = 0; t < workerCount_; ++t) {
        const JeoFragBin& bin = bins_[t * binCount_ + binIndex];
        // Walks chunk by chunk, the last one possibly partial: 20000 fragments are read as 16384
        // and then 3616.
        for (int k = 0; k < bin.fragCount; k += kJeoFragChunk) {
            const JeoFragment* chunk = bin.chunks[k / kJeoFragChunk];
            const int n = std::min(bin.fragCount - k, kJeoFragChunk);
            for (int i = 0; i < n; ++i) MergeFragment(chunk[i], pixels_ + chunk[i].row * width_);
        }
    }
}

void ParallelJeoFragRenderTask::Run(int first, int count, int /*thread*/) {
    for (int b = first; b < first + count; ++b) buffer_->MergeBin(b);
}
