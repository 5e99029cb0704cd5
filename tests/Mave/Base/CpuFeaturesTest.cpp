#include <gtest/gtest.h>

#include "Mave/Base/CpuFeatures.h"

namespace {

TEST(CpuFeatures, ProbedOnceAndKept) {
    CheckCPUFeatures();
    EXPECT_TRUE(checked_cpu);
    // The build itself needs AVX.
    EXPECT_NE(cpu_features & kCpuAvx, 0u);
    EXPECT_EQ(cpu_features & ~0xFFFu, 0u);
    const uint32_t probed = cpu_features;
    cpu_features &= ~kCpuAvx2;  // a test may take the plain paths
    CheckCPUFeatures();
    EXPECT_EQ(cpu_features, probed & ~kCpuAvx2);
    cpu_features = probed;
}

}  // namespace
