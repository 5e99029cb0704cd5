#pragma once
// Helpers of the half-float tests: the processor paths to run under, and the bits of a half or float.

#include <Imath/half.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "Mave/Base/CpuFeatures.h"

// Sets the F16C (and AVX2) bits of cpu_features for the test's life and restores them after.
class FeatureScope {
  public:
    explicit FeatureScope(bool f16c) : saved(Probed()) {
        cpu_features = f16c ? saved : saved & ~(kCpuF16c | kCpuAvx2);
    }
    ~FeatureScope() { cpu_features = saved; }
    FeatureScope(const FeatureScope&) = delete;
    FeatureScope& operator=(const FeatureScope&) = delete;

    static bool HasF16c() { return (Probed() & kCpuF16c) != 0; }

  private:
    static uint32_t Probed() {
        CheckCPUFeatures();
        return cpu_features;
    }

    uint32_t saved;
};

inline uint32_t FloatBits(float f) {
    uint32_t bits;
    memcpy(&bits, &f, sizeof bits);
    return bits;
}

inline float BitsFloat(uint32_t bits) {
    float f;
    memcpy(&f, &bits, sizeof f);
    return f;
}

inline half HalfOfBits(int bits) {
    half h;
    h.setBits(static_cast<uint16_t>(bits));
    return h;
}
