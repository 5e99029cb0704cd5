/*
 * Fills a patch rectangle by calling ZWarpRow for its rows, either through the thread pool or on
 * the calling thread, with one task class serving both. Arguments are checked before an image is
 * allocated, so a refused call has nothing to free. The map is built once per call, and rows need
 * no lock because each writes only the output row of its own index.
 */
#include "Mave/Main/planar/ZWarper.h"

#include "Mave/Base/ParallelServer.h"

namespace {

constexpr int kChunkRows = 2;

// Warps rect's rows, each into the row of the same index.
class ZPWarperTask : public ParallelTask {
  public:
    // The map and rectangle are copied, but source and out are only pointed to and must outlive
    // the task.
    ZPWarperTask(const ZWarpMap& map, const ResampleData* source, ZPImage* out, const QvRect& rect)
        : map_(map), source_(source), out_(out), rect_(rect) {}
    void Run(int first, int count, int) override {
        for (int r = first; r < first + count; ++r)
            ZWarpRow(map_, source_, out_, r, r, rect_.left, rect_.right);
    }

  private:
    ZWarpMap map_;
    const ResampleData* source_;
    ZPImage* out_;
    QvRect rect_;
};

// out, or a new w x h image for source's warp with both levels 1; null when memory runs out.
ZPImage* ImageFor(ZPImage* out, const ResampleData* source, int w, int h) {
    if (out) return out;
    ZPImage* made = NewZPImage(w, h, ZWarpPlanes(source->channels));
    if (made) made->clipLevel = made->whiteLevel = 1.0f;
    return made;
}

}  // namespace

ZPImage* ZParWarper(ZPImage* out, ResampleData const* source, Vector const corners[4], int perspective, int w,
                    int h, QvRect const& rect) {
    if (!ZCanWarp(source, corners, out)) return nullptr;
    // A rectangle a single pixel wide or high counts as empty here, whereas ZSerWarper warps it.
    const bool empty = rect.left >= rect.right || rect.top >= rect.bottom;
    if (!empty && !ZWarpRectFits(rect, w, h, out)) return nullptr;
    out = ImageFor(out, source, w, h);
    if (!out || empty) return out;
    ZWarpTakeLevels(out, source);
    ZPWarperTask task(ZMakeWarpMap(source, corners, perspective, w, h), source, out, rect);
    // Both ends are inclusive: rows 10 to 14 make a count of 5.
    RunParallelTask(&task, rect.top, rect.bottom - rect.top + 1, kChunkRows);
    return out;
}

ZPImage* ZSerWarper(ZPImage* out, ResampleData const* source, Vector const corners[4], int perspective, int w,
                    int h, QvRect const& rect) {
    if (!ZCanWarp(source, corners, out)) return nullptr;
    const bool hasRows = rect.top <= rect.bottom;
    if (hasRows && !ZWarpRectFits(rect, w, h, out)) return nullptr;
    out = ImageFor(out, source, w, h);
    if (!out) return nullptr;
    ZWarpTakeLevels(out, source);
    if (hasRows) {
        ZPWarperTask task(ZMakeWarpMap(source, corners, perspective, w, h), source, out, rect);
        task.Run(rect.top, rect.bottom - rect.top + 1, 0);
    }
    return out;
}
