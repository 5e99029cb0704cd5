#pragma once
// Processor feature bits, probed once with CPUID.

#include <cstdint>

constexpr uint32_t kCpuSse41 = 0x1;
constexpr uint32_t kCpuSse42 = 0x2;
constexpr uint32_t kCpuSse3 = 0x4;
constexpr uint32_t kCpuSsse3 = 0x8;
constexpr uint32_t kCpuF16c = 0x10;
constexpr uint32_t kCpuAvx = 0x20;
constexpr uint32_t kCpuAvx2 = 0x40;
constexpr uint32_t kCpuFma = 0x80;
constexpr uint32_t kCpuAvx512F = 0x100;
constexpr uint32_t kCpuAvx512Dq = 0x200;
constexpr uint32_t kCpuAvx512Bw = 0x400;
constexpr uint32_t kCpuAvx512Vl = 0x800;

// The feature bits; 0 until CheckCPUFeatures ran. Read-only afterwards (tests may clear bits to
// take the plain paths).
extern uint32_t cpu_features;
// True once the probe ran.
extern bool checked_cpu;

// Fills cpu_features on its first call; later calls return at once. Safe from several threads.
void CheckCPUFeatures();
