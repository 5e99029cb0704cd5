#include "Mave/Base/CpuFeatures.h"

#include <cpuid.h>

#include <mutex>

uint32_t cpu_features = 0;
bool checked_cpu = false;

namespace {

std::once_flag probe_once;

uint32_t Bit(unsigned int word, int bit, uint32_t feature) { return (word >> bit) & 1u ? feature : 0; }

constexpr uint32_t kCpuAvx512 = kCpuAvx512F | kCpuAvx512Dq | kCpuAvx512Bw | kCpuAvx512Vl;

// Whether the system saves the AVX-512 registers (XCR0: SSE, AVX, opmask and both upper ZMM halves);
// without it AVX-512 instructions fault even where CPUID lists them. osxsave is CPUID 1 ECX bit 27.
bool SystemKeepsAvx512(unsigned int ecx1) {
    if (!((ecx1 >> 27) & 1u)) return false;
    unsigned int low = 0, high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (low & 0xE6u) == 0xE6u;
}

void Probe() {
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0, ecx1 = 0;
    uint32_t features = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
        ecx1 = ecx;
        features |= Bit(ecx, 19, kCpuSse41) | Bit(ecx, 20, kCpuSse42) | Bit(ecx, 0, kCpuSse3) |
                    Bit(ecx, 9, kCpuSsse3) | Bit(ecx, 29, kCpuF16c) | Bit(ecx, 28, kCpuAvx) |
                    Bit(ecx, 12, kCpuFma);
    }
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) {
        features |= Bit(ebx, 5, kCpuAvx2) | Bit(ebx, 16, kCpuAvx512F) | Bit(ebx, 17, kCpuAvx512Dq) |
                    Bit(ebx, 30, kCpuAvx512Bw) | Bit(ebx, 31, kCpuAvx512Vl);
    }
    if (!SystemKeepsAvx512(ecx1)) features &= ~kCpuAvx512;
    cpu_features = features;
    checked_cpu = true;
}

}  // namespace

void CheckCPUFeatures() { std::call_once(probe_once, Probe); }
