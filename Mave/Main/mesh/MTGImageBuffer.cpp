// Visibility lists and row run buffers of texture extraction.

#include "Mave/Main/mesh/MTGImageBuffer.h"

#include <algorithm>

#include "Mave/Base/ParallelServer.h"

// Keeps each pixel's links sorted by distance, and turns facets' column spans into work items that
// can be processed independently. A raster pass runs in a fixed order: Prepare empties the rows,
// threads add spans through AddLocked, then Index sorts the rows and builds the work list that
// ForBlock reads. Index must follow the last added run, because the block index holds positions in
// the sorted runs.
void MTGImagePixel::AddLink(int mesh, int facet, float tu, float tv, float distance) {
    const auto at = std::upper_bound(links.begin(), links.end(), distance,
                                     [](float d, const MTGLink& l) { return d < l.distance; }) -
                    links.begin();
    if (links.size() == links.capacity()) links.reserve(links.size() + 6);
    links.insert(links.begin() + at, MTGLink{mesh, facet, tu, tv, distance});
}

MTGImageBuffer::MTGImageBuffer(int width, int height)
    : width(width), height(height), pixelCount(width * height), pixels(static_cast<size_t>(width) * height) {}

void MTGImageBuffer::Reset() {
    blockingCount = 0;
    for (MTGImagePixel& p : pixels) p.links.clear();
}

void MTGLineBuf::AddRun(int x0, int x1, int facet) {
    while (x0 < x1) {
        // With x0 = 50 and x1 = 130 the pieces are [50, 64), [64, 128) and [128, 130).
        const int end = std::min(x1, (x0 | 63) + 1);
        runs.push_back(MakeRunWord(x0, end, facet));
        x0 = end;
    }
}

void MTGLineBuf::GenIndex() {
    // Runs arrive in the order the facet pass's threads add them: equal runs of different facets are
    // put in facet order, so that what the passes do with them does not depend on the threads.
    std::sort(runs.begin(), runs.end(), [](uint64_t a, uint64_t b) {
        if (RunStart(a) != RunStart(b)) return RunStart(a) < RunStart(b);
        return RunEnd(a) != RunEnd(b) ? RunEnd(a) < RunEnd(b) : RunFacet(a) < RunFacet(b);
    });
    index.clear();
    // Starting at -1 lets column 0 open a block. Sorted starts 5, 40 and 70 give index entries 0
    // and 2: 5 sets the limit to 63, and 70 passes it.
    int limit = -1;
    for (size_t k = 0; k < runs.size(); ++k)
        if (RunStart(runs[k]) > limit) {
            index.push_back(static_cast<int>(k));
            limit = RunStart(runs[k]) | 63;
        }
}

int MTGChunk(int n) {
    const int t = std::max(1, ParallelServer::numThreads());
    // Rounds up to about eight chunks per thread: 1000 items on 4 threads give chunks of 32.
    return std::max(1, (n + 8 * t - 1) / (8 * t));
}

namespace {

class GenIndexTask : public ParallelTask {
  public:
    explicit GenIndexTask(std::vector<MTGLineBuf>& lines) : lines_(lines) {}
    void Run(int first, int count, int /*thread*/) override {
        for (int r = first; r < first + count; ++r) lines_[static_cast<size_t>(r)].GenIndex();
    }

  private:
    std::vector<MTGLineBuf>& lines_;
};

}  // namespace

void MTGRaster::Prepare(int rows) {
    if (static_cast<int>(lines.size()) < rows) lines.resize(static_cast<size_t>(rows));
    for (MTGLineBuf& l : lines) l.Clear();
    if (lockCount < rows) {
        locks = std::make_unique<MTGRowLock[]>(static_cast<size_t>(rows));
        lockCount = rows;
    }
    work.clear();
}

void MTGRaster::AddLocked(int row, int x0, int x1, int facet) {
    // Facets on different threads can reach the same row, and appending may reallocate its runs.
    locks[row].Lock();
    lines[static_cast<size_t>(row)].AddRun(x0, x1, facet);
    locks[row].Unlock();
}

void MTGRaster::Index(int rows) {
    GenIndexTask task(lines);
    if (rows > 0) RunParallelTask(&task, 0, rows, MTGChunk(rows));
    work.clear();
    for (int r = 0; r < rows; ++r)
        for (size_t b = 0; b < lines[static_cast<size_t>(r)].index.size(); ++b)
            work.emplace_back(r, static_cast<int>(b));
}
