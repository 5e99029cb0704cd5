#pragma once
// Source positions of whole output rows, kept with a lens map so that later renders of the same set-up
// skip the lens evaluation. Rows are filled lazily by whichever render thread first computes a full row;
// a row is published once and never changed, so readers need no lock.

#include <atomic>
#include <cstdint>
#include <memory>

namespace QuorvistaLib {

class SourceRowCache {
  public:
    // A cache of rows 0..height-1, columns 0..width-1. It stays empty (every lookup misses) when the size
    // is not positive, exceeds kMaxPixels, or the memory cannot be had.
    SourceRowCache(int width, int height);
    ~SourceRowCache();
    SourceRowCache(const SourceRowCache&) = delete;
    SourceRowCache& operator=(const SourceRowCache&) = delete;

    static constexpr int64_t kMaxPixels = int64_t(1) << 26;

    int width() const { return width_; }

    // The published row y (2 * width floats, column then row of each pixel), or null.
    const float* row(int y) const;

    // Stores a computed row y (2 * width floats) unless another thread has claimed it; the copy bypasses
    // the processor caches, since the row is read again only by a later frame.
    void store(int y, const float* positions);

    // Claims row y for the caller to compute in place: its storage (2 * width floats), or null when y is
    // outside the cache or another thread has claimed it. The claimer publishes the row once it is filled.
    float* claim(int y);
    void publish(int y);

  private:
    enum : uint8_t { kEmpty, kFilling, kReady };

    // Position storage; the storage of a released cache is kept for the next cache that fits in it, so
    // a new set-up of the same plate does not fault in and clear its pages again.
    struct Block {
        float* data = nullptr;
        size_t bytes = 0;
    };
    static Block acquire(size_t bytes);
    static void release(Block block);

    int width_ = 0;
    int height_ = 0;
    Block block_;
    std::unique_ptr<std::atomic<uint8_t>[]> states_;
};

}  // namespace QuorvistaLib
