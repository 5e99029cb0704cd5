/*
 * Precomputes the resampling weights for the image warp so that no kernel has to be evaluated per
 * pixel. ZBuildZSampleFilters takes a mutex and has EnsureTable build each missing table through
 * BuildTable, which samples a one-dimensional kernel along both axes and normalises the products.
 * Finished tables are published through atomic pointers and are never freed.
 */
#include "Mave/Main/lens/WarpFilterTables.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

std::atomic<const float*> zflanc2_filter{nullptr};
std::atomic<const float*> zflanc3_filter{nullptr};
std::atomic<const float*> zfmitch2_filter{nullptr};
std::atomic<bool> did_this{false};

namespace {

constexpr double kPi = 3.14159265358979323846;

double Lanczos(double d, double support) {
    // The formula would divide zero by zero at d = 0, where its limit is 1. Callers pass
    // distances, so d is not negative.
    if (d == 0) return 1;
    if (d >= support) return 0;
    return support * std::sin(kPi * d) * std::sin(kPi * d / support) / (kPi * kPi * d * d);
}

double Lanczos2(double d) { return Lanczos(d, 2); }
double Lanczos3(double d) { return Lanczos(d, 3); }

// Mitchell-Netravali with B = C = 1/3.
double Mitchell(double d) {
    // Both pieces give 1/18 at d = 1, and the second reaches 0 at d = 2, so the kernel has no
    // jumps.
    if (d < 1) return (7 * d * d * d - 12 * d * d + 16.0 / 3) / 6;
    if (d < 2) return (-7.0 / 3 * d * d * d + 12 * d * d - 20 * d + 32.0 / 3) / 6;
    return 0;
}

// A zero-filled, 32-byte aligned table of 64 x 64 entries of taps x taps normalised weights, or null.
float* BuildTable(double (*kernel)(double), int taps, int floatsPerEntry) {
    // aligned_alloc needs a size that is a multiple of the alignment. Padding six-tap entries from
    // 36 to 40 floats makes each 160 bytes, so every entry also starts on a 32-byte boundary.
    const size_t bytes = sizeof(float) * floatsPerEntry * kWarpPhases * kWarpPhases;
    float* table = static_cast<float*>(std::aligned_alloc(32, bytes));
    if (!table) return nullptr;
    std::memset(table, 0, bytes);
    // Gives -1 for four taps and -2 for six. At phase 16 of 64 with four taps, the distances are
    // 1.25, 0.25, 0.75 and 1.75.
    const int firstOffset = -(taps / 2 - 1);
    double wy[6], wx[6];
    for (int py = 0; py < kWarpPhases; ++py) {
        for (int px = 0; px < kWarpPhases; ++px) {
            double sum = 0;
            for (int t = 0; t < taps; ++t) {
                wy[t] = kernel(std::fabs(py / 64.0 - (firstOffset + t)));
                wx[t] = kernel(std::fabs(px / 64.0 - (firstOffset + t)));
            }
            for (int r = 0; r < taps; ++r)
                for (int c = 0; c < taps; ++c) sum += wy[r] * wx[c];
            float* entry = table + (py * kWarpPhases + px) * floatsPerEntry;
            // Sampled Lanczos weights do not add up to exactly 1; without the division, flat areas
            // would change brightness with the phase.
            for (int r = 0; r < taps; ++r)
                for (int c = 0; c < taps; ++c) entry[r * taps + c] = static_cast<float>(wy[r] * wx[c] / sum);
        }
    }
    return table;
}

// Builds one table unless it exists; false when it could not be allocated.
bool EnsureTable(std::atomic<const float*>& global, double (*kernel)(double), int taps, int floatsPerEntry) {
    // Relaxed is enough because the caller holds build_mutex. The test lets a retry keep tables
    // that were already built.
    if (global.load(std::memory_order_relaxed)) return true;
    const float* table = BuildTable(kernel, taps, floatsPerEntry);
    // Release order makes the weights visible to a reader that loads the pointer with acquire.
    global.store(table, std::memory_order_release);
    return table != nullptr;
}

std::mutex build_mutex;

}  // namespace

void ZBuildZSampleFilters() {
    if (did_this.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> lock(build_mutex);
    if (did_this.load(std::memory_order_relaxed)) return;
    // Stops at the first failure, leaving did_this false so that the next call resumes with the
    // missing tables.
    if (EnsureTable(zflanc2_filter, Lanczos2, 4, kLanczos2Floats) &&
        EnsureTable(zflanc3_filter, Lanczos3, 6, kLanczos3Floats) &&
        EnsureTable(zfmitch2_filter, Mitchell, 4, kMitchellFloats))
        did_this.store(true, std::memory_order_release);
}
