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

    static constexpr int64_t kMaxPixels = int64_t(1) << 26;

    int width() const { return width_; }

    // The published row y (2 * width floats, column then row of each pixel), or null.
    const float* row(int y) const;

    // Claims row y for filling: its storage when no one has claimed it yet, else null. The claimer fills
    // all 2 * width floats and then calls publish(y).
    float* claim(int y);
    void publish(int y);

private:
    enum : uint8_t { kEmpty, kFilling, kReady };

    int width_ = 0;
    int height_ = 0;
    struct Free {
        void operator()(float* p) const;
    };
    std::unique_ptr<float, Free> positions_;
    std::unique_ptr<std::atomic<uint8_t>[]> states_;
};

}  // namespace QuorvistaLib
