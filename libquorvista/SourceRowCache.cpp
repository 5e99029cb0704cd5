#include "libquorvista/SourceRowCache.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace QuorvistaLib {

void SourceRowCache::Free::operator()(float* p) const { std::free(p); }

SourceRowCache::SourceRowCache(int width, int height) {
    if (width <= 0 || height <= 0 || int64_t(width) * height > kMaxPixels) return;
    // Left uninitialised: the pages are touched only as rows are filled. A large plate goes into large
    // pages where the system offers them: a 4K float plate takes 70 MB, whose small-page faults would
    // cost as much as computing its rows.
    constexpr size_t kLargePage = size_t(2) << 20;
    const size_t needed = sizeof(float) * size_t(width) * height * 2;
    const bool large = needed >= 2 * kLargePage;
    const size_t alignment = large ? kLargePage : 64;
    const size_t bytes = (needed + alignment - 1) / alignment * alignment;
    positions_.reset(static_cast<float*>(std::aligned_alloc(alignment, bytes)));
#ifdef MADV_HUGEPAGE
    if (positions_ && large) madvise(positions_.get(), bytes, MADV_HUGEPAGE);
#endif
    states_.reset(new (std::nothrow) std::atomic<uint8_t>[size_t(height)]);
    if (!positions_ || !states_) {
        positions_.reset();
        states_.reset();
        return;
    }
    for (int y = 0; y < height; ++y) states_[y].store(kEmpty, std::memory_order_relaxed);
    width_ = width;
    height_ = height;
}

const float* SourceRowCache::row(int y) const {
    if (y < 0 || y >= height_ || states_[y].load(std::memory_order_acquire) != kReady) return nullptr;
    return positions_.get() + size_t(y) * width_ * 2;
}

float* SourceRowCache::claim(int y) {
    if (y < 0 || y >= height_) return nullptr;
    uint8_t expected = kEmpty;
    if (!states_[y].compare_exchange_strong(expected, kFilling, std::memory_order_relaxed)) return nullptr;
    return positions_.get() + size_t(y) * width_ * 2;
}

void SourceRowCache::publish(int y) { states_[y].store(kReady, std::memory_order_release); }

}  // namespace QuorvistaLib
