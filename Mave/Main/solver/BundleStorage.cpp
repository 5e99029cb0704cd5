#include "Mave/Main/solver/BundleStorage.h"

#include <immintrin.h>

#include <cstdint>
#include <cstdlib>
#include <new>

#include "Mave/Main/numerics/UsableBytes.h"

namespace {

constexpr size_t kPageBytes = 4096;
constexpr double kBlockInverseTolerance = -1e-10;

size_t PageBytes(size_t bytes) { return (bytes + kPageBytes - 1) / kPageBytes * kPageBytes; }

}  // namespace

bool TryResizeAligned(Matrix& m, int64_t r, int64_t c) {
    // Sizes whose byte count does not fit 64 bits cannot be had.
    const bool fits = r >= 0 && c >= 0 && (c == 0 || r <= (INT64_MAX - int64_t(kPageBytes)) / 8 / c);
    const int64_t count = fits ? r * c : -1;
    const size_t held = m.data ? UsableBytes(m.data) : 0;
    const bool aligned = reinterpret_cast<uintptr_t>(m.data) % kPageBytes == 0;
    if (fits && m.data && aligned && held >= static_cast<size_t>(count) * sizeof(double)) {
        m.rows = r;
        m.cols = c;
        m.size = count;
        return true;
    }
    free(m.data);
    m.data = nullptr;
    m.rows = m.cols = m.size = 0;
    if (!fits) return false;
    const size_t bytes = PageBytes(static_cast<size_t>(count) * sizeof(double));
    // A block that grows takes twice what it held, so that the bundles of a growing solve seldom reallocate
    // and fault in their pages anew; pages past the elements in use are never touched.
    void* block = held > 0 && held < SIZE_MAX / 4 && 2 * held > bytes
                      ? aligned_alloc(kPageBytes, PageBytes(2 * held))
                      : nullptr;
    if (!block) block = aligned_alloc(kPageBytes, bytes > 0 ? bytes : kPageBytes);
    if (!block) return false;
    m.data = static_cast<double*>(block);
    m.rows = r;
    m.cols = c;
    m.size = count;
    return true;
}

void ResizeAligned(Matrix& m, int64_t r, int64_t c) {
    if (!TryResizeAligned(m, r, c)) throw std::bad_alloc();
}

void StreamZero(double* p, int64_t count) {
    int64_t i = 0;
    // Streaming stores need 32-byte alignment; the head runs scalar.
    for (; i < count && (reinterpret_cast<uintptr_t>(p + i) & 31) != 0; ++i) p[i] = 0;
    const __m256d zero = _mm256_setzero_pd();
    for (; i + 4 <= count; i += 4) _mm256_stream_pd(p + i, zero);
    for (; i < count; ++i) p[i] = 0;
    _mm_sfence();
}

void InvertFrameBlock(Matrix& inverse, const Matrix& diag, Matrix* work) {
    inverse.MInvDecomp(diag, work[0], work[1], work[2], work[3], kBlockInverseTolerance);
}
