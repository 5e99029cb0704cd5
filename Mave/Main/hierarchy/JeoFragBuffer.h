#pragma once
// The depth buffer of the hierarchy tracker's visibility grid. Faces are scan-converted into horizontal
// spans (fragments) that each worker appends to bins of its own, binned by row; Render then merges every
// fragment into the pixels with a nearest-depth test, one bin index per work item. Row r belongs to bin
// index r & (bin count - 1), so no two work items write the same pixel and nothing is locked.
// Grid coordinates: pixel (column, row) has its centre at (column, row); depth grows away from the
// camera. Sides are 1 to 32767 pixels (fragments keep columns, rows and lengths in 16 bits).

#include <cstdint>

#include "Mave/Base/ParallelServer.h"

struct Vector3f;

// One grid pixel: the ids of the nearest face drawn there and its depth. The owner fills the pixels
// before drawing (ids -1, -1 and depth 1e20 for the visibility grid).
struct JeoFragPixel {
    int id0;
    int id1;
    float depth;
};

// One span of one row: pixels first to first + count - 1, depth at the first pixel and its step per pixel.
struct JeoFragment {
    float depth;
    float step;
    int id0;
    int id1;
    uint16_t first;
    uint16_t row;
    uint16_t count;
};

// The fragments of one worker for one bin index: fragment k lives in chunk k / kJeoFragChunk at slot
// k % kJeoFragChunk. Chunks and the chunk table are kept when the bin is emptied.
struct JeoFragBin {
    JeoFragment** chunks;
    int chunkCount;
    int chunkCapacity;
    int fragCount;
};

constexpr int kJeoFragChunk = 16384;

class JeoFragBuffer {
  public:
    // A grid of width times height pixels, not initialised, with empty bins for every worker of
    // task_server (one without a pool). A side outside 1 to 32767, or memory running out, gives a
    // 0 x 0 grid that draws nothing: the owner reads Width and Height.
    JeoFragBuffer(int width, int height);
    ~JeoFragBuffer();
    JeoFragBuffer(const JeoFragBuffer&) = delete;
    JeoFragBuffer& operator=(const JeoFragBuffer&) = delete;

    int Width() const { return width_; }
    int Height() const { return height_; }
    int WorkerCount() const { return workerCount_; }
    int BinCount() const { return binCount_; }
    // Row-major, Width() * Height() pixels.
    JeoFragPixel* Pixels() { return pixels_; }
    const JeoFragPixel* Pixels() const { return pixels_; }
    // Bin index b of worker t, for t * BinCount() + b.
    const JeoFragBin& Bin(int index) const { return bins_[index]; }

    // Scan-converts triangle a, b, c, whose vertices are (column, row, depth) in grid pixels, into
    // fragments of worker with ids id0, id1: every row r with top <= r < bottom gets the span between
    // the triangle's edges at r (a triangle on one whole row gets the spans along its three edges).
    // Safe from several threads with distinct workers.
    void Triangle(const Vector3f& a, const Vector3f& b, const Vector3f& c, int id0, int id1, int worker);
    // Adds the span of row left.y (nearest integer) covering the columns from left.x to right.x with
    // depth interpolated linearly from left.z to right.z; right.y is not used. Spans off the grid, spans
    // covering no pixel centre, non-finite positions, a worker outside 0 to WorkerCount() - 1 and
    // memory running out add nothing. Safe from several threads with distinct workers.
    void AddFrag(const Vector3f& left, const Vector3f& right, int id0, int id1, int worker);
    // Merges every fragment into the pixels (worker 0 first, then in the order added; a pixel takes
    // a fragment strictly nearer than what it holds) and empties the bins. Runs on task_server.
    void Render();
    // Merges the fragments of bin index binIndex of every worker; the merge of one work item.
    void MergeBin(int binIndex);

  private:
    // A slot for one more fragment of bin; null when memory runs out.
    JeoFragment* NewFragment(JeoFragBin& bin);

    int workerCount_;
    JeoFragPixel* pixels_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    int binCount_;
    int binMask_;
    JeoFragBin* bins_;
};

// Merges bin indices first to first + count - 1 of buffer.
class ParallelJeoFragRenderTask : public ParallelTask {
  public:
    explicit ParallelJeoFragRenderTask(JeoFragBuffer* buffer) : buffer_(buffer) {}
    void Run(int first, int count, int thread) override;

  private:
    JeoFragBuffer* buffer_;
};
