#pragma once
// The per-pixel visibility lists of a texture extraction run, and the row run buffers its rasteriser
// fills. Every source pixel holds the facets of the blocking meshes covering it, nearest first; every
// raster row holds runs of columns of one facet, split at multiples of 64 columns so that one
// (row, 64-column block) pair is one independent work item.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "Mave/Base/SpinLock.h"

struct MTGLink {
    int mesh;   // run index of the covering mesh
    int facet;  // index in that mesh's facet list at this frame
    float tu, tv;
    float distance;  // along the pixel's ray
};

struct MTGImagePixel {
    std::vector<MTGLink> links;  // nearest first
    // Inserts after every link of equal or smaller distance.
    void AddLink(int mesh, int facet, float tu, float tv, float distance);
};

struct MTGImageBuffer {
    MTGImageBuffer(int width, int height);
    // Blocking count 0 and every list emptied; capacity kept.
    void Reset();
    MTGImagePixel& At(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
    const MTGImagePixel& At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }

    int width;
    int height;
    int pixelCount;
    int blockingCount = 0;  // meshes that wrote a run at the current frame
    std::vector<MTGImagePixel> pixels;
};

// Start column in bits 0-15, end column (exclusive) in bits 16-31, facet in bits 32-63.
inline uint64_t MakeRunWord(int x0, int x1, int facet) {
    return static_cast<uint64_t>(x0 & 0xFFFF) | static_cast<uint64_t>(x1 & 0xFFFF) << 16 |
           static_cast<uint64_t>(static_cast<uint32_t>(facet)) << 32;
}
inline int RunStart(uint64_t w) { return static_cast<int>(w & 0xFFFF); }
inline int RunEnd(uint64_t w) { return static_cast<int>((w >> 16) & 0xFFFF); }
inline int RunFacet(uint64_t w) { return static_cast<int>(static_cast<uint32_t>(w >> 32)); }

struct MTGLineBuf {
    std::vector<uint64_t> runs;
    std::vector<int> index;  // first run of each 64-column block group
    // Splits [x0, x1) at every multiple of 64 and appends one run per piece.
    void AddRun(int x0, int x1, int facet);
    // Sorts the runs by start, then end, then facet, and rebuilds the block index.
    void GenIndex();
    void Clear() {
        runs.clear();
        index.clear();
    }
};

// A row's lock on its own cache line.
struct alignas(64) MTGRowLock {
    MySpinLock word = 0;
    void Lock() { myAcquireLock(word); }
    void Unlock() { myReleaseLock(word); }
};

// The rows' run buffers, locks and (row, block) work list shared by the two raster passes of a mesh.
struct MTGRaster {
    // Creates rows line buffers the first time, else empties them.
    void Prepare(int rows);
    // Adds [x0, x1) on row under the row's lock.
    void AddLocked(int row, int x0, int x1, int facet);
    // Sorts every row among the first rows on the pool and lists the (row, block) pairs.
    void Index(int rows);
    // The runs of pair item: from the block's first run while the start stays in its 64-column block.
    template <typename F>
    void ForBlock(int item, F&& f) const {
        const int row = work[item].first, b = work[item].second;
        const MTGLineBuf& line = lines[row];
        const size_t start = static_cast<size_t>(line.index[b]);
        const int limit = RunStart(line.runs[start]) | 63;
        for (size_t k = start; k < line.runs.size() && RunStart(line.runs[k]) <= limit; ++k)
            for (int x = RunStart(line.runs[k]); x < RunEnd(line.runs[k]); ++x)
                f(x, row, RunFacet(line.runs[k]));
    }

    std::vector<MTGLineBuf> lines;
    std::unique_ptr<MTGRowLock[]> locks;
    int lockCount = 0;
    std::vector<std::pair<int, int>> work;
};

// The chunk of a pass over n items: (n + 8T - 1) / (8T) for T pool threads, at least 1.
int MTGChunk(int n);
