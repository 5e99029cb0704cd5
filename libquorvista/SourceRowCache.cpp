#include "libquorvista/SourceRowCache.h"

#include <immintrin.h>
#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace QuorvistaLib {
namespace {

constexpr size_t kLargePage = size_t(2) << 20;

std::mutex spareMutex;
float* spareData = nullptr;  // the one kept block, or null
size_t spareBytes = 0;

}  // namespace

SourceRowCache::Block SourceRowCache::acquire(size_t needed) {
    {
        std::lock_guard<std::mutex> lock(spareMutex);
        // A kept block serves a cache that needs at least half of it.
        if (spareData && spareBytes >= needed && spareBytes / 2 <= needed) {
            Block block{spareData, spareBytes};
            spareData = nullptr;
            spareBytes = 0;
            return block;
        }
    }
    // Left uninitialised: the pages are touched only as rows are filled. A large plate goes into large
    // pages where the system offers them: a 4K float plate takes 70 MB, whose small-page faults would
    // cost as much as computing its rows.
    const bool large = needed >= 2 * kLargePage;
    const size_t alignment = large ? kLargePage : 64;
    const size_t bytes = (needed + alignment - 1) / alignment * alignment;
    Block block{static_cast<float*>(std::aligned_alloc(alignment, bytes)), bytes};
#ifdef MADV_HUGEPAGE
    if (block.data && large) madvise(block.data, bytes, MADV_HUGEPAGE);
#endif
    return block;
}

void SourceRowCache::release(Block block) {
    if (!block.data) return;
    float* dropped = block.data;
    {
        std::lock_guard<std::mutex> lock(spareMutex);
        if (block.bytes >= 2 * kLargePage) {
            dropped = spareData;
            spareData = block.data;
            spareBytes = block.bytes;
        }
    }
    std::free(dropped);
}

SourceRowCache::SourceRowCache(int width, int height) {
    if (width <= 0 || height <= 0 || int64_t(width) * height > kMaxPixels) return;
    states_.reset(new (std::nothrow) std::atomic<uint8_t>[size_t(height)]);
    if (!states_) return;
    block_ = acquire(sizeof(float) * size_t(width) * height * 2);
    if (!block_.data) {
        states_.reset();
        return;
    }
    for (int y = 0; y < height; ++y) states_[y].store(kEmpty, std::memory_order_relaxed);
    width_ = width;
    height_ = height;
}

SourceRowCache::~SourceRowCache() { release(block_); }

const float* SourceRowCache::row(int y) const {
    if (y < 0 || y >= height_ || states_[y].load(std::memory_order_acquire) != kReady) return nullptr;
    return block_.data + size_t(y) * width_ * 2;
}

float* SourceRowCache::claim(int y) {
    if (y < 0 || y >= height_) return nullptr;
    uint8_t expected = kEmpty;
    if (!states_[y].compare_exchange_strong(expected, kFilling, std::memory_order_relaxed)) return nullptr;
    return block_.data + size_t(y) * width_ * 2;
}

void SourceRowCache::publish(int y) { states_[y].store(kReady, std::memory_order_release); }

void SourceRowCache::store(int y, const float* positions) {
    float* to = claim(y);
    if (!to) return;
    const size_t count = size_t(width_) * 2;
    size_t i = 0;
    for (; i < count && reinterpret_cast<uintptr_t>(to + i) % 32 != 0; ++i) to[i] = positions[i];
    for (; i + 8 <= count; i += 8) _mm256_stream_ps(to + i, _mm256_loadu_ps(positions + i));
    for (; i < count; ++i) to[i] = positions[i];
    _mm_sfence();  // the streamed stores land before the row is published
    publish(y);
}

}  // namespace QuorvistaLib
